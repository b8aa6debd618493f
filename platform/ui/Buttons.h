#pragma once
// Toolbar button, menu item and the search button.

#include "ui/Events.h"
#include "ui/TForm.h"
#include "ui/psUiExport.h"

#include <QAction>
#include <QPointer>
#include <QToolButton>

namespace ps {

class TDataSource;

// Toolbar button. It never takes the focus: a click leaves the focus (and a grid's open
// cell editor) where it was, so the command acts on the control that has it. A button of a
// command (ui/Commands.h) shows its action: caption, hint and enabled state are the action's,
// and a click runs the action instead of OnClick.
class PS_UI_EXPORT TSpeedButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TSpeedButton(const QString& caption = {}, QWidget* parent = nullptr,
                        const QString& name = {});
  TNotifyEvent OnClick;
  QString Caption() const { return text(); }
  void SetCaption(const QString& caption);
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& hint);
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool enabled);
  // Runs OnClick (or the action) as a click would (does nothing while disabled).
  void Click();
};

// Menu item. Triggering it runs OnClick.
class PS_UI_EXPORT TMenuItem : public QAction {
  Q_OBJECT
 public:
  explicit TMenuItem(const QString& caption = {}, QObject* parent = nullptr,
                     const QString& name = {});
  TNotifyEvent OnClick;
  QString Caption() const { return text(); }
  void SetCaption(const QString& caption) { setText(caption); }
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked);
  bool Enabled() const { return isEnabled(); }
  void SetEnabled(bool enabled) { setEnabled(enabled); }
  void Click();
};

// Search button beside an edit. A click runs OnBeforePesq (which may veto), then
// Dialogs().Pesquisar(DataSource, Title, false, true), then OnAfterPesq when a row was
// picked. When OnClick is bound it replaces that built-in search. Reached with Tab (a mouse
// click leaves the focus where it is); Space or Enter press it. Hint "Pesquisar".
class PS_UI_EXPORT TBtnPesquisa : public QToolButton, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TBtnPesquisa(QWidget* parent = nullptr, const QString& name = {});
  TBeforePesqEvent OnBeforePesq;
  TNotifyEvent OnAfterPesq;
  TNotifyEvent OnClick;

  QWidget* Associate() const { return associate_; }
  void SetAssociate(QWidget* control) { associate_ = control; }
  QString Title;
  TDataSource* DataSource = nullptr;
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& hint);
  void Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Run();
  QPointer<QWidget> associate_;
};

}  // namespace ps

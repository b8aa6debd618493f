#pragma once
// Data-aware navigator and field display.

#include "data/TClientDataSet.h"
#include "ui/Events.h"
#include "ui/TForm.h"
#include "ui/psUiExport.h"

#include <QLabel>
#include <QWidget>

#include <memory>

class QToolButton;

namespace ps {

enum class TNavigateBtn {
  nbFirst,
  nbPrior,
  nbNext,
  nbLast,
  nbInsert,
  nbDelete,
  nbEdit,
  nbPost,
  nbCancel,
  nbRefresh
};

// Buttons that move and edit the dataset of a data source. The buttons take no focus; the
// navigator itself is reached with Tab and answers Home, Page Up/Up, Page Down/Down, End.
// Each button is enabled by the dataset's state. Deleting asks "Excluir registro?" first
// (ConfirmDelete). Errors are shown; the silent abort is silent.
class PS_UI_EXPORT TDBNavigator : public QWidget, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TDBNavigator(QWidget* parent = nullptr, const QString& name = {});
  ~TDBNavigator() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  // Buttons shown; the four moves by default.
  void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
  bool ConfirmDelete = true;
  // Runs a button's action as a click would.
  void BtnClick(TNavigateBtn button);
  QToolButton* Button(TNavigateBtn button) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class Link;
  void UpdateButtons();
  std::unique_ptr<Link> link_;
  QList<QToolButton*> buttons_;
};

// Shows DataField of the current record of DataSource (its display text).
class PS_UI_EXPORT TDBText : public QLabel {
  Q_OBJECT
 public:
  explicit TDBText(QWidget* parent = nullptr, const QString& name = {});
  ~TDBText() override;
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  QString DataField() const { return dataField_; }
  void SetDataField(const QString& fieldName);  // empty: shows nothing
  void Refresh();

 private:
  class Link;
  std::unique_ptr<Link> link_;
  QString dataField_;
};

}  // namespace ps

#pragma once
// Standard controls: containers (panel, group box, scroll box, splitter), label, edit,
// masked edit, radio button. Each carries OnEnter/OnExit through its form (ui/TForm.h).

#include "ui/Events.h"
#include "ui/TForm.h"
#include "ui/psUiExport.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>

namespace ps {

class PS_UI_EXPORT TPanel : public QFrame, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TPanel(QWidget* parent = nullptr, const QString& name = {});
};

class PS_UI_EXPORT TGroupBox : public QGroupBox, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TGroupBox(const QString& caption = {}, QWidget* parent = nullptr,
                     const QString& name = {});
  QString Caption() const { return title(); }
  void SetCaption(const QString& caption) { setTitle(caption); }
};

// Scroll box: put the controls on Content(). It takes no focus itself.
class PS_UI_EXPORT TScrollBox : public QScrollArea, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TScrollBox(QWidget* parent = nullptr, const QString& name = {});
  QWidget* Content() const { return widget(); }
};

// Splitter between two aligned controls: add both to it (addWidget).
class PS_UI_EXPORT TSplitter : public QSplitter {
  Q_OBJECT
 public:
  explicit TSplitter(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr,
                     const QString& name = {});
};

class PS_UI_EXPORT TLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLabel(const QString& caption = {}, QWidget* parent = nullptr, const QString& name = {});
  QString Caption() const { return text(); }
  void SetCaption(const QString& caption);
  // The control the label names: it becomes the label's buddy and takes the caption as its
  // accessible name when it has none.
  void SetFocusControl(QWidget* control);
  void SetBold(bool bold);
};

class PS_UI_EXPORT TEdit : public QLineEdit, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent = nullptr, const QString& name = {});
  TNotifyEvent OnChange;  // every change of the text, typed or set

  virtual QString Text() const { return text(); }
  virtual void SetText(const QString& text) { setText(text); }
  int MaxLength() const { return maxLength(); }
  void SetMaxLength(int length) { setMaxLength(length > 0 ? length : 32767); }
  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool readOnly) { setReadOnly(readOnly); }
  QString Hint() const { return toolTip(); }
  void SetHint(const QString& hint) { setToolTip(hint); }
  void SetColor(const QColor& color);
  // Entering by keyboard or from code selects the whole text, so typing replaces it.
  bool AutoSelect = true;

 protected:
  virtual void Changed();
  void focusInEvent(QFocusEvent* event) override;
};

// Edit with a "mask;save-literals;blank" edit mask (common/MaskUtils.h). Text() is the value
// to store (without the literals when the mask says so; empty when nothing is typed);
// EditText() is what the user sees, literals and blank characters included.
class PS_UI_EXPORT TMaskEdit : public TEdit {
  Q_OBJECT
 public:
  explicit TMaskEdit(QWidget* parent = nullptr, const QString& name = {});
  QString EditMask() const { return editMask_; }
  void SetEditMask(const QString& editMask);
  QString Text() const override;
  void SetText(const QString& text) override;
  QString EditText() const;

 private:
  QString editMask_;
};

class PS_UI_EXPORT TRadioButton : public QRadioButton, public TFocusEvents {
  Q_OBJECT
 public:
  explicit TRadioButton(const QString& caption = {}, QWidget* parent = nullptr,
                        const QString& name = {});
  TNotifyEvent OnClick;  // clicked by mouse or keyboard (not when set by code)
  bool Checked() const { return isChecked(); }
  void SetChecked(bool checked) { setChecked(checked); }
};

}  // namespace ps

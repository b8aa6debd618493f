// The standard controls.

#include "ui/StdCtrls.h"

#include "common/MaskUtils.h"
#include "ui/Guard.h"
#include "ui/UiUtils.h"

#include <QFocusEvent>

namespace ps {

// Wraps Qt widgets in a common set of constructors, captions and notify events. Text changes and
// radio clicks start as Qt signals and reach OnChange and OnClick inside GuardCall. TMaskEdit
// overrides Text and SetText so that callers deal in stored values while the line edit holds the
// masked form; its edit mask drives the conversion both ways.
TPanel::TPanel(QWidget* parent, const QString& name) : QFrame(parent), TFocusEvents(this, true) {
  SetNameIfAny(this, name);
}

TGroupBox::TGroupBox(const QString& caption, QWidget* parent, const QString& name)
    : QGroupBox(caption, parent), TFocusEvents(this, true) {
  SetNameIfAny(this, name);
}

TScrollBox::TScrollBox(QWidget* parent, const QString& name)
    : QScrollArea(parent), TFocusEvents(this, true) {
  SetNameIfAny(this, name);
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  // A holder of controls, no stop of its own: Tab goes on to the first control inside.
  setFocusPolicy(Qt::NoFocus);
  // The scroll area takes ownership of this widget, and Content() returns it, so controls can be
  // added as soon as the box exists.
  setWidget(new QWidget);
}

TSplitter::TSplitter(Qt::Orientation orientation, QWidget* parent, const QString& name)
    : QSplitter(orientation, parent) {
  SetNameIfAny(this, name);
  setHandleWidth(3);
  setChildrenCollapsible(false);
}

TLabel::TLabel(const QString& caption, QWidget* parent, const QString& name)
    : QLabel(caption, parent) {
  SetNameIfAny(this, name);
}

void TLabel::SetCaption(const QString& caption) {
  setText(caption);
}

void TLabel::SetFocusControl(QWidget* control) {
  setBuddy(control);
  if (control && control->accessibleName().isEmpty()) {
    QString name = text();
    // The ampersand only marks the shortcut letter: "&Name" is announced as "Name".
    name.remove(QLatin1Char('&'));
    control->setAccessibleName(name);
  }
}

void TLabel::SetBold(bool bold) {
  QFont f = font();
  f.setBold(bold);
  setFont(f);
}

TEdit::TEdit(QWidget* parent, const QString& name) : QLineEdit(parent), TFocusEvents(this, false) {
  SetNameIfAny(this, name);
  connect(this, &QLineEdit::textChanged, this, [this] { Changed(); });
}

void TEdit::Changed() {
  GuardCall([&] {
    if (OnChange) OnChange(this);
  });
}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (AutoSelect && event->reason() != Qt::MouseFocusReason &&
      event->reason() != Qt::PopupFocusReason)
    selectAll();
}

void TEdit::SetColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, color);
  setPalette(p);
}

TMaskEdit::TMaskEdit(QWidget* parent, const QString& name) : TEdit(parent, name) {}

void TMaskEdit::SetEditMask(const QString& editMask) {
  // Read before editMask_ changes, because Text() strips literals by the mask still in force. Read
  // afterwards, the old text would be taken apart by the new mask.
  QString value = Text();
  editMask_ = editMask;
  setInputMask(ToQtInputMask(editMask));
  SetText(value);
}

QString TMaskEdit::Text() const {
  if (editMask_.isEmpty()) return text();
  // A mask with nothing typed still displays its literals, so blankness is tested first and gives
  // an empty value.
  if (MaskTextIsBlank(editMask_, displayText())) return {};
  return MaskTextToValue(editMask_, displayText());
}

void TMaskEdit::SetText(const QString& text) {
  setText(editMask_.isEmpty() ? text : FormatMaskText(editMask_, text));
}

QString TMaskEdit::EditText() const {
  return displayText();
}

TRadioButton::TRadioButton(const QString& caption, QWidget* parent, const QString& name)
    : QRadioButton(caption, parent), TFocusEvents(this, false) {
  SetNameIfAny(this, name);
  connect(this, &QAbstractButton::clicked, this, [this] {
    GuardCall([&] {
      if (OnClick) OnClick(this);
    });
  });
}

}  // namespace ps

// The date edit.

#include "ui/TDateEditPlus.h"

#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "ui/Guard.h"

#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>

#include <cmath>
#include <tuple>

namespace ps {

// Keeps a typed date as masked text and converts it to an OLE day count on demand, so the text
// holds the day and only the time of day is stored apart, in time_. SetDate() and StepDate() write
// through the text; Changed() then refreshes the weekday label and text colour and raises
// OnDateChange if the value differs. Zero stands for blank and -1 for unreadable text, so a usable
// date must be above zero. Layout() places the label and arrows inside the edit and reserves their
// width as text margin.
TDateEditPlus::TDateEditPlus(QWidget* parent, const QString& name) : TMaskEdit(parent, name) {
  for (int qtDay : {7, 1, 2, 3, 4, 5, 6}) NomeSemana << NomeSemanaQt(qtDay);
  SetEditMask(DateMask());
  dia_ = new QLabel(this);
  dia_->setObjectName(QStringLiteral("lblDia"));
  dia_->hide();
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  for (auto [button, arrow, delta, caption] : {std::tuple{up_, Qt::UpArrow, 1, "Aumentar"},
                                               std::tuple{down_, Qt::DownArrow, -1, "Diminuir"}}) {
    button->setArrowType(arrow);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setAccessibleName(QString::fromUtf8(caption));
    button->hide();
    connect(button, &QToolButton::clicked, this,
            [this, d = delta] { GuardCall([&] { StepDate(d); }); });
  }
  up_->setObjectName(QStringLiteral("btnAumentar"));
  down_->setObjectName(QStringLiteral("btnDiminuir"));
}

double TDateEditPlus::GetDate() const {
  if (IsBlankDateText(displayText())) return 0;
  std::optional<QDate> date = ParseDateBR(displayText());
  if (!date) return -1;
  return DateToOle(*date) + (SaveTime ? time_ : 0);
}

void TDateEditPlus::SetDate(double date) {
  if (date == 0 || std::isnan(date)) {
    time_ = 0;
    clear();
    return;
  }
  // Stored before the text is set, so a GetDate() run by that change already sees the new time;
  // 45366.25 leaves 0.25 here.
  time_ = date - std::floor(date);
  setText(FormatDateBR(date));
}

double TDateEditPlus::GetPrimDia() const {
  double d = GetDate();
  if (d <= 0) return d;
  QDate date = OleToDate(d);
  return DateToOle(QDate(date.year(), date.month(), 1));
}

double TDateEditPlus::GetUltDia() const {
  double d = GetDate();
  if (d <= 0) return d;
  QDate date = OleToDate(d);
  return DateToOle(QDate(date.year(), date.month(), date.daysInMonth()));
}

void TDateEditPlus::CheckValidDate() {
  if (Text().isEmpty() || GetDate() >= 0) return;
  if (isVisible() && isEnabled()) setFocus(Qt::OtherFocusReason);
  MensErro(QStringLiteral("'") + EditText() + QStringLiteral("' não é uma data válida."), true);
}

void TDateEditPlus::SetShowDia(bool show) {
  showDia_ = show;
  UpdateLook();
  Layout();
}

void TDateEditPlus::SetUpDown(bool upDown) {
  upDown_ = upDown;
  Layout();
}

void TDateEditPlus::SetValidColor(const QColor& color) {
  validColor_ = color;
  UpdateLook();
}

void TDateEditPlus::StepDate(int delta) {
  if (isReadOnly() || !isEnabled()) return;
  double current = GetDate();
  if (current < 0) return;  // unreadable text stays for the user to fix
  QDate date = current == 0 ? QDate::currentDate() : OleToDate(current);
  int pos = cursorPosition();
  // In dd/mm/yyyy, positions 0 to 2 are the day, 3 to 5 the month and the rest the year; a cursor
  // just before a slash still belongs to the part on its left.
  int part = pos <= 2 ? 0 : (pos <= 5 ? 1 : 2);
  if (current != 0) {
    if (part == 0)
      date = date.addDays(delta);
    else if (part == 1)
      date = date.addMonths(delta);
    else
      date = date.addYears(delta);
  }
  // Zero and below are GetDate()'s markers for blank and unreadable, so a step may not land there.
  if (!date.isValid() || DateToOle(date) <= 0) return;
  SetDate(DateToOle(date) + time_);
  // Setting the text moves the cursor; putting it back lets repeated steps change the same part.
  setCursorPosition(pos);
}

void TDateEditPlus::keyPressEvent(QKeyEvent* event) {
  if (upDown_ && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
      event->modifiers() == Qt::NoModifier) {
    GuardCall([&] { StepDate(event->key() == Qt::Key_Up ? 1 : -1); });
    event->accept();
    return;
  }
  TMaskEdit::keyPressEvent(event);
}

void TDateEditPlus::resizeEvent(QResizeEvent* event) {
  TMaskEdit::resizeEvent(event);
  Layout();
}

void TDateEditPlus::Changed() {
  UpdateLook();
  TMaskEdit::Changed();
  double date = GetDate();
  if (date == lastDate_) return;
  // Updated before the handler runs, so a handler that causes another change to the same value
  // gets no second event. Successive unreadable texts all give -1 and count as one change.
  lastDate_ = date;
  GuardCall([&] {
    if (OnDateChange) OnDateChange(this);
  });
}

void TDateEditPlus::UpdateLook() {
  double date = GetDate();
  if (dia_) {
    QString name;
    // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0, matching the
    // Sunday-first list.
    if (date > 0) name = NomeSemana.value(OleToDate(date).dayOfWeek() % 7);
    dia_->setText(name);
    dia_->setVisible(showDia_);
  }
  if (validColor_.isValid()) {
    // Disabled, the date greys like any other text.
    QPalette p = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      p.setColor(group, QPalette::Text,
                 date > 0 ? validColor_ : QPalette().color(group, QPalette::Text));
    setPalette(p);
  }
}

void TDateEditPlus::Layout() {
  // The buttons are still null while the constructor sets the mask.
  if (!up_) return;
  int h = height();
  int right = 0;
  up_->setVisible(upDown_);
  down_->setVisible(upDown_);
  if (upDown_) {
    int bw = qMax(12, h * 2 / 3);
    up_->setGeometry(width() - bw - 1, 1, bw, h / 2 - 1);
    down_->setGeometry(width() - bw - 1, h / 2, bw, h - h / 2 - 1);
    right += bw + 1;
  }
  if (showDia_) {
    int dw = dia_->fontMetrics().horizontalAdvance(QStringLiteral("Segunda")) + 6;
    dia_->setGeometry(width() - right - dw, 0, dw, h);
    right += dw;
  }
  setTextMargins(0, 0, right, 0);
}

}  // namespace ps

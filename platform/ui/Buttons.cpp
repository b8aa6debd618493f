// The clickable controls: toolbar button, menu item, search button.

#include "ui/Buttons.h"

#include "common/Dialogs.h"
#include "ui/Guard.h"
#include "ui/UiUtils.h"

#include <QKeyEvent>

namespace ps {

// Turns Qt clicks into the OnClick events of three controls, running the handlers through
// GuardCall so that an exception ends there instead of unwinding into Qt. Click() goes through
// Qt's own click or trigger, so a press made by the program takes the same path as the user's.
// While a toolbar button shows an action, its setters write to that action instead of to the
// button. The search button's Run either hands over to OnClick or opens the search between its two
// events.
TSpeedButton::TSpeedButton(const QString& caption, QWidget* parent, const QString& name)
    : QToolButton(parent) {
  SetNameIfAny(this, name);
  setFocusPolicy(Qt::NoFocus);
  setAutoRaise(true);
  SetCaption(caption);
  connect(this, &QToolButton::clicked, this, [this] {
    GuardCall([&] {
      // With a default action Qt triggers that action on the click, and the action runs its own
      // handler; calling OnClick as well would run two commands for one press.
      if (OnClick && !defaultAction()) OnClick(this);
    });
  });
}

void TSpeedButton::SetCaption(const QString& caption) {
  // The action's own text stays the menu item's.
  if (QAction* action = defaultAction())
    action->setIconText(caption);
  else
    setText(caption);
  QString name = caption;
  setAccessibleName(name.remove(QLatin1Char('&')));
}

void TSpeedButton::SetHint(const QString& hint) {
  // The button takes its tool tip from the action whenever the action changes.
  if (QAction* action = defaultAction())
    action->setToolTip(hint);
  else
    setToolTip(hint);
}

void TSpeedButton::SetEnabled(bool enabled) {
  if (QAction* action = defaultAction())
    action->setEnabled(enabled);
  else
    setEnabled(enabled);
}

void TSpeedButton::Click() {
  if (isEnabled()) click();
}

TMenuItem::TMenuItem(const QString& caption, QObject* parent, const QString& name)
    : QAction(caption, parent) {
  SetNameIfAny(this, name);
  connect(this, &QAction::triggered, this, [this] {
    GuardCall([&] {
      if (OnClick) OnClick(this);
    });
  });
}

void TMenuItem::SetChecked(bool checked) {
  // Qt ignores setChecked on an action that is not checkable, so this has to come first.
  setCheckable(true);
  setChecked(checked);
}

void TMenuItem::Click() {
  if (isEnabled()) trigger();
}

TBtnPesquisa::TBtnPesquisa(QWidget* parent, const QString& name)
    : QToolButton(parent), TFocusEvents(this, false) {
  SetNameIfAny(this, name);
  setFocusPolicy(Qt::TabFocus);
  setText(QStringLiteral("..."));
  SetHint(QStringLiteral("Pesquisar"));
  connect(this, &QToolButton::clicked, this, [this] { GuardCall([&] { Run(); }); });
}

void TBtnPesquisa::SetHint(const QString& hint) {
  setToolTip(hint);
  setAccessibleName(hint);
}

void TBtnPesquisa::Click() {
  if (isEnabled()) click();
}

void TBtnPesquisa::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Click();
    event->accept();
    return;
  }
  QToolButton::keyPressEvent(event);
}

void TBtnPesquisa::Run() {
  if (OnClick) {
    OnClick(this);
    return;
  }
  bool veto = false;
  if (OnBeforePesq) OnBeforePesq(this, veto);
  // DataSource is tested after OnBeforePesq, so that handler may still assign it.
  if (veto || !DataSource) return;
  if (Dialogs().Pesquisar(*DataSource, Title, false, true) && OnAfterPesq) OnAfterPesq(this);
}

}  // namespace ps

#pragma once
// Event types of the controls. Handlers are plain std::function members taking the sender;
// screens bind them to their member functions with Method(this, &TfrmX::Handler).

#include <QChar>
#include <QObject>

#include <functional>
#include <utility>

namespace ps {

using TShiftState = unsigned;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TNotifyEvent = std::function<void(QObject* sender)>;
// Setting key to 0 swallows it.
using TKeyEvent = std::function<void(QObject* sender, int& key, TShiftState shift)>;
// Setting key to QChar() (0) swallows it.
using TKeyPressEvent = std::function<void(QObject* sender, QChar& key)>;
using TCloseEvent = std::function<void(QObject* sender, TCloseAction& action)>;
// Setting veto to true stops the search before it opens.
using TBeforePesqEvent = std::function<void(QObject* sender, bool& veto)>;

// Adapts a member function to an event: btn->OnClick = Method(this, &TfrmX::btnClick);
template <class C, class R, class... Args>
auto Method(C* object, R (C::*member)(Args...)) {
  return [object, member](Args... args) -> R {
    return (object->*member)(std::forward<Args>(args)...);
  };
}

}  // namespace ps

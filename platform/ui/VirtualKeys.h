#pragma once
// Virtual-key codes as the key handlers of the screens test them, and their mapping from
// Qt key events.

#include "ui/Events.h"
#include "ui/psUiExport.h"

#include <Qt>

class QKeyEvent;

namespace ps {

constexpr int VK_BACK = 8;
constexpr int VK_TAB = 9;
constexpr int VK_RETURN = 13;
constexpr int VK_SHIFT = 16;
constexpr int VK_CONTROL = 17;
constexpr int VK_MENU = 18;
constexpr int VK_ESCAPE = 27;
constexpr int VK_SPACE = 32;
constexpr int VK_PRIOR = 33;
constexpr int VK_NEXT = 34;
constexpr int VK_END = 35;
constexpr int VK_HOME = 36;
constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;
constexpr int VK_INSERT = 45;
constexpr int VK_DELETE = 46;
constexpr int VK_MULTIPLY = 106;
constexpr int VK_ADD = 107;
constexpr int VK_SUBTRACT = 109;
constexpr int VK_DECIMAL = 110;
constexpr int VK_DIVIDE = 111;
constexpr int VK_F1 = 112;  // VK_F1 + n - 1 for Fn, up to F12
constexpr int VK_F2 = 113;
constexpr int VK_F12 = 123;
constexpr int VK_OEM_MINUS = 189;
// Letters and digits are their upper-case character codes ('A' = 65, '0' = 48).

// The virtual key of a Qt key (0 when it has none).
PS_UI_EXPORT int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The Qt key of a virtual key (Qt::Key_unknown when it has none).
PS_UI_EXPORT Qt::Key QtKeyFromVirtualKey(int vk);
PS_UI_EXPORT TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers);

}  // namespace ps

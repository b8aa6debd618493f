// Virtual-key codes and their mapping from Qt key events.

#include "ui/VirtualKeys.h"

#include <QKeyEvent>

#include <array>
#include <utility>

namespace ps {
namespace {

// Searched from the top in both directions, so order matters where a code appears twice: VK_TAB
// maps back to Key_Tab and VK_RETURN to Key_Return, the earlier pairs.
constexpr std::array<std::pair<int, int>, 23> kKeys{{
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},      {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},   {Qt::Key_Delete, VK_DELETE}, {Qt::Key_Asterisk, VK_MULTIPLY},
    {Qt::Key_Plus, VK_ADD},        {Qt::Key_Slash, VK_DIVIDE},
}};

}  // namespace

int VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers) {
  for (const auto& [qt, vk] : kKeys)
    if (qt == qtKey) return vk;
  // Letters and digits run consecutively on both sides, so an offset is enough: Key_C is Key_A + 2
  // and gives 'A' + 2 = 67.
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return VK_F1 + (qtKey - Qt::Key_F1);
  // Minus is kept out of the table because its code depends on the keypad modifier.
  if (qtKey == Qt::Key_Minus)
    return modifiers.testFlag(Qt::KeypadModifier) ? VK_SUBTRACT : VK_OEM_MINUS;
  // A period off the keypad falls through to 0.
  if (qtKey == Qt::Key_Period && modifiers.testFlag(Qt::KeypadModifier)) return VK_DECIMAL;
  return 0;
}

Qt::Key QtKeyFromVirtualKey(int vk) {
  for (const auto& [qt, v] : kKeys)
    if (v == vk) return static_cast<Qt::Key>(qt);
  if (vk >= 'A' && vk <= 'Z') return static_cast<Qt::Key>(Qt::Key_A + (vk - 'A'));
  if (vk >= '0' && vk <= '9') return static_cast<Qt::Key>(Qt::Key_0 + (vk - '0'));
  if (vk >= VK_F1 && vk <= VK_F12) return static_cast<Qt::Key>(Qt::Key_F1 + (vk - VK_F1));
  // Both minus codes lead to the same Qt key; which of the two it was can't be told from the
  // result.
  if (vk == VK_SUBTRACT || vk == VK_OEM_MINUS) return Qt::Key_Minus;
  return Qt::Key_unknown;
}

// Other modifiers, such as the keypad's, are dropped; Shift and Ctrl together give ssShift |
// ssCtrl.
TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers) {
  TShiftState s = 0;
  if (modifiers.testFlag(Qt::ShiftModifier)) s |= ssShift;
  if (modifiers.testFlag(Qt::AltModifier)) s |= ssAlt;
  if (modifiers.testFlag(Qt::ControlModifier)) s |= ssCtrl;
  return s;
}

}  // namespace ps

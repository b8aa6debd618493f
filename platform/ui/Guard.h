#pragma once
// The one guard at every entry point from Qt into our code (slots, event overrides, model
// setData): no exception ever crosses Qt code.

#include "ui/psUiExport.h"

#include <functional>

namespace ps {

// Runs action. EAbort is swallowed silently; any other exception is shown through
// Dialogs().ShowError (EPsError::message(), or the what() text). Returns true when action
// finished without an exception.
PS_UI_EXPORT bool GuardCall(const std::function<void()>& action) noexcept;

}  // namespace ps

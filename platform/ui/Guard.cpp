// The guard at every entry from Qt into our code.

#include "ui/Guard.h"

#include "common/Dialogs.h"
#include "common/Exceptions.h"

#include <QString>

namespace ps {
namespace {

void Show(const QString& text) noexcept {
  try {
    Dialogs().ShowError(text);
  } catch (...) {
    // The error box itself failed; nothing sensible is left to report it with.
  }
}

}  // namespace

bool GuardCall(const std::function<void()>& action) noexcept {
  try {
    action();
    return true;
  } catch (const EAbort&) {
  } catch (const EPsError& e) {
    Show(e.message());
  } catch (const std::exception& e) {
    Show(QString::fromUtf8(e.what()));
  } catch (...) {
    Show(QStringLiteral("Erro inesperado."));
  }
  return false;
}

}  // namespace ps

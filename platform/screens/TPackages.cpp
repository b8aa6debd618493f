// The runtime side of loadable modules.

#include "screens/TPackages.h"

#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <exception>

namespace ps {

// Looks up a module's entries by name, starts and stops its units by run counter, and keeps the
// process-wide list of modules. Each InitializePackage that succeeds needs its own
// FinalizePackage, since a unit is finalized only when its counter returns to 0. The module list
// has its own mutex; the unit counters are changed without it.
TPackageProc TPackageInfoTable::FindExport(const QString& name) const {
  for (const TPackageExport& entry : Exports)
    if (name == QLatin1String(entry.Name)) return entry.Proc;
  return nullptr;
}

void* TPackageInfoTable::FindVariable(const QString& name) const {
  for (const TPackageVariable& variable : Variables)
    if (variable.Exported && name == QLatin1String(variable.Name)) return variable.Address;
  return nullptr;
}

void InitializePackage(TPackageInfoTable& table) {
  for (TPackageUnit& unit : table.Units) {
    // The counter rises even when the unit is already up: two calls leave it at 2, and the second
    // runs nothing.
    if (unit.RunCount++ > 0) continue;
    try {
      if (unit.Initialization) unit.Initialization();
    } catch (...) {
      // A unit that did not come up is not finalized.
      --unit.RunCount;
      throw;
    }
  }
}

void FinalizePackage(TPackageInfoTable& table) {
  std::exception_ptr first;
  for (auto it = table.Units.rbegin(); it != table.Units.rend(); ++it) {
    // The zero test comes first, so a unit that never came up is skipped and its counter cannot go
    // negative.
    if (it->RunCount == 0 || --it->RunCount > 0) continue;
    try {
      if (it->Finalization) it->Finalization();
    } catch (...) {
      // Only the first error is kept; it is rethrown once the remaining units have had their turn.
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

namespace {
QMutex& modulesMutex() {
  static QMutex mutex;
  return mutex;
}
std::vector<TLibModule*>& modules() {
  static std::vector<TLibModule*> list;
  return list;
}
}  // namespace

// Registering the same pointer twice keeps one entry, so a single UnregisterModule removes it.
void RegisterModule(TLibModule* module) {
  QMutexLocker lock(&modulesMutex());
  auto& list = modules();
  if (std::find(list.begin(), list.end(), module) == list.end()) list.push_back(module);
}

void UnregisterModule(TLibModule* module) {
  QMutexLocker lock(&modulesMutex());
  auto& list = modules();
  list.erase(std::remove(list.begin(), list.end(), module), list.end());
}

// Returns a copy of the list made under the lock; the pointers in it still refer to the
// registrants' own objects.
std::vector<const TLibModule*> LoadedModules() {
  QMutexLocker lock(&modulesMutex());
  return {modules().begin(), modules().end()};
}

QString FindResourceFile(const QString& moduleFile, const QString& localeName) {
  QStringList names;
  if (!localeName.isEmpty()) names << localeName;
  const QString language = localeName.section(QLatin1Char('_'), 0, 0);
  // For "pt_BR" the names tried are "pt_BR" and "pt"; for plain "pt" the language equals the
  // locale and is not tried twice.
  if (!language.isEmpty() && language != localeName) names << language;
  for (const QString& name : names) {
    const QString candidate = moduleFile + QLatin1Char('.') + name + QStringLiteral(".rcc");
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return {};
}

}  // namespace ps

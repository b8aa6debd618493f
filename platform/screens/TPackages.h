#pragma once
// The runtime side of loadable modules: the unit table a module hands to the host, the
// once-only initialization and reverse finalization of its units, and the list of modules
// loaded in the process.

#include "screens/psScreensExport.h"

#include <QString>
#include <QStringView>

#include <span>
#include <vector>

namespace ps {

using TPackageProc = void (*)();

// One unit of a module. Initialization runs when the unit's run counter goes from 0 to 1,
// finalization when it goes back to 0, so a second Initialize runs nothing twice.
struct PS_SCREENS_EXPORT TPackageUnit {
  const char* Name;
  void (*Initialization)();
  void (*Finalization)();
  int RunCount = 0;
};

// An entry function, qualified by its unit ("Cli_tsr01300.CriaPrevSaida") or plain ("IniProc").
struct PS_SCREENS_EXPORT TPackageExport {
  const char* Name;
  void (*Proc)();
};

// A module-level variable, qualified by its unit. Exported false marks a unit's private
// variable, listed so the package can be inspected as a whole (through Variables); the
// host never reaches it by name.
struct TPackageVariable {
  const char* Name;
  void* Address;
  bool Exported;
};

struct PS_SCREENS_EXPORT TPackageInfoTable {
  std::span<TPackageUnit> Units;  // in initialization order
  std::span<const TPackageExport> Exports;
  std::span<const TPackageVariable> Variables;

  TPackageProc FindExport(const QString& name) const;
  void* FindVariable(const QString& name) const;  // exported variables only
};

// Runs the initialization of every unit once, in table order; a unit that throws stops the
// run and the units already initialized stay so (Finalize undoes them).
PS_SCREENS_EXPORT void InitializePackage(TPackageInfoTable& table);
// Runs the finalizations in reverse order; a throwing finalization does not stop the others.
PS_SCREENS_EXPORT void FinalizePackage(TPackageInfoTable& table);

// Exported names of the package protocol, resolved by the host with QLibrary.
inline constexpr const char* kInitializeName = "Initialize";
inline constexpr const char* kFinalizeName = "Finalize";
inline constexpr const char* kGetPackageInfoTableName = "GetPackageInfoTable";
using TGetPackageInfoTable = TPackageInfoTable* (*)();

// A loaded module as its library entry registers it.
struct PS_SCREENS_EXPORT TLibModule {
  void* Instance = nullptr;  // base address of the loaded library
  QString FileName;          // the module's own file
  QString ResourceFileName;  // the language-resource file, or FileName when it has none
  bool OwnResource() const { return ResourceFileName == FileName; }
};

PS_SCREENS_EXPORT void RegisterModule(TLibModule* module);
PS_SCREENS_EXPORT void UnregisterModule(TLibModule* module);
PS_SCREENS_EXPORT std::vector<const TLibModule*> LoadedModules();

// The language-resource file that belongs to moduleFile: "<module file>.<locale>.rcc" next
// to it, for the full locale name first ("pt_BR") and then its language ("pt"); empty when
// there is none.
PS_SCREENS_EXPORT QString FindResourceFile(const QString& moduleFile, const QString& localeName);

}  // namespace ps

// The module's package protocol: its unit table and its library entry.

#include "Pkg_tsr01300.h"

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "Cli_tsr01301/Cli_tsr01301.h"

#include <QFileInfo>
#include <QLocale>
#include <QResource>

#include <dlfcn.h>

namespace Pkg_tsr01300 {
namespace {

// Publishes the module to its host in two separate ways. Loading the library constructs gEntry,
// which registers gModule, and unloading destroys it and undoes that. The host's calls to
// Initialize and Finalize work on gTable, which joins the units, exports and variables below.
ps::TPackageUnit gUnits[] = {
    {"Cli_tsr01301", &Cli_tsr01301::Initialization, &Cli_tsr01301::Finalization, 0},
    {"Cli_tsr01300", &Cli_tsr01300::Initialization, &Cli_tsr01300::Finalization, 0},
};

// The names are plain strings that the compiler cannot check against the functions, so a rename
// must be made in both places.
const ps::TPackageExport gExports[] = {
    {"IniProc", &IniProc},
    {"Cli_tsr01300.CriaPrevSaida", &Cli_tsr01300::CriaPrevSaida},
    {"Cli_tsr01301.CriaRelPrevSaida", &Cli_tsr01301::CriaRelPrevSaida},
};

// Holds the variables' addresses, so a reader sees their current values, such as a form pointer
// set after loading.
const ps::TPackageVariable gVariables[] = {
    {"Cli_tsr01300.frmPrevSaida", &Cli_tsr01300::frmPrevSaida, true},
    {"Cli_tsr01300.boIdCriado", &Cli_tsr01300::boIdCriado, true},
    {"Cli_tsr01300.stCdEmpresa", &Cli_tsr01300::stCdEmpresa, false},
    {"Cli_tsr01300.stCdForneced", &Cli_tsr01300::stCdForneced, false},
    {"Cli_tsr01300.stDtPrevSaida", &Cli_tsr01300::stDtPrevSaida, false},
    {"Cli_tsr01301.frmRelPrevSaida", &Cli_tsr01301::frmRelPrevSaida, true},
    {"Cli_tsr01301.boIdCriado", &Cli_tsr01301::boIdCriado, true},
    {"Cli_tsr01301.stForn", &Cli_tsr01301::stForn, true},
};

ps::TPackageInfoTable gTable{gUnits, gExports, gVariables};

// Library entry: what the loader sees of this module while it is in the process.
ps::TLibModule gModule;

void LibraryAttach() {
  Dl_info info{};
  // Looks up an address inside this library to find its own path and load base; on failure both
  // fields keep their defaults.
  if (dladdr(reinterpret_cast<void*>(&LibraryAttach), &info) != 0 && info.dli_fname) {
    gModule.Instance = info.dli_fbase;
    gModule.FileName = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
  }
  const QString resource = ps::FindResourceFile(gModule.FileName, QLocale().name());
  // Without a resource file that registers, the module's own file name is stored, and
  // LibraryDetach then has nothing to unregister.
  gModule.ResourceFileName =
      !resource.isEmpty() && QResource::registerResource(resource) ? resource : gModule.FileName;
  ps::RegisterModule(&gModule);
}

void LibraryDetach() {
  ps::UnregisterModule(&gModule);
  if (!gModule.OwnResource()) QResource::unregisterResource(gModule.ResourceFileName);
}

// Runs on load and unload; it never fails the load.
struct TLibraryEntry {
  TLibraryEntry() {
    try {
      LibraryAttach();
    } catch (...) {
    }
  }
  ~TLibraryEntry() {
    // A destructor is noexcept by default, so an exception escaping here would terminate the
    // process.
    try {
      LibraryDetach();
    } catch (...) {
    }
  }
} gEntry;

}  // namespace
}  // namespace Pkg_tsr01300

extern "C" void Initialize() {
  ps::InitializePackage(Pkg_tsr01300::gTable);
}

extern "C" void Finalize() {
  ps::FinalizePackage(Pkg_tsr01300::gTable);
}

extern "C" ps::TPackageInfoTable* GetPackageInfoTable() {
  // Points to static storage: callers must not free it or use it after the library is unloaded.
  return &Pkg_tsr01300::gTable;
}

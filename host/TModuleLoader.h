#pragma once
// Loads a screen module at run time, runs its package initialization, finds its entry
// functions in its package table, and on unload frees its open screens, runs its
// finalization and unloads it.

#include "host/psHostExport.h"
#include "screens/TPackages.h"

#include <QLibrary>
#include <QString>

#include <memory>

namespace ps::host {

class PS_HOST_EXPORT TModuleLoader {
 public:
  TModuleLoader() = default;
  ~TModuleLoader();  // unloads
  TModuleLoader(const TModuleLoader&) = delete;
  TModuleLoader& operator=(const TModuleLoader&) = delete;

  // Loads fileName and runs Initialize; EPsError with a Portuguese message on failure (the
  // library is then unloaded again).
  void Load(const QString& fileName);
  bool Loaded() const { return table_ != nullptr; }
  QString FileName() const { return library_ ? library_->fileName() : QString(); }

  TPackageInfoTable& Table() const;
  // Runs an entry function by its export name ("IniProc", "Cli_tsr01300.CriaPrevSaida");
  // EPsError when the module has none of that name. Errors of the call go on.
  void Call(const QString& exportName) const;

  // Frees the screens still open, runs Finalize and unloads. Safe to call twice.
  void Unload();

 private:
  std::unique_ptr<QLibrary> library_;
  TPackageInfoTable* table_ = nullptr;
  TPackageProc finalize_ = nullptr;
};

}  // namespace ps::host

#include "host/TModuleLoader.h"

#include "common/Exceptions.h"
#include "common/Log.h"
#include "screens/TApplication.h"

#include <QCoreApplication>
#include <QDir>

namespace ps::host {

TModuleLoader::~TModuleLoader() {
  try {
    Unload();
  } catch (...) {
    // Ending anyway; a failing finalization has nobody left to tell.
  }
}

void TModuleLoader::Load(const QString& fileName) {
  if (Loaded()) throw EPsError(QStringLiteral("Já há um módulo carregado."));
  auto library = std::make_unique<QLibrary>(fileName);
  // Resolve every symbol now: a module built against other platform libraries fails here
  // and not in the middle of a screen.
  library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!library->load())
    ThrowWithDetail<EPsError>(QStringLiteral("Não foi possível carregar o módulo \"%1\".")
                                  .arg(QDir::toNativeSeparators(fileName)),
                              library->errorString());
  auto initialize = reinterpret_cast<TPackageProc>(library->resolve(kInitializeName));
  auto finalize = reinterpret_cast<TPackageProc>(library->resolve(kFinalizeName));
  auto getTable =
      reinterpret_cast<TGetPackageInfoTable>(library->resolve(kGetPackageInfoTableName));
  TPackageInfoTable* table = getTable ? getTable() : nullptr;
  if (!initialize || !finalize || !table) {
    library->unload();
    throw EPsError(QStringLiteral("O arquivo \"%1\" não é um módulo do sistema.")
                       .arg(QDir::toNativeSeparators(fileName)));
  }
  try {
    initialize();
  } catch (...) {
    try {
      finalize();
    } catch (...) {
    }
    library->unload();
    throw;
  }
  library_ = std::move(library);
  table_ = table;
  finalize_ = finalize;
}

TPackageInfoTable& TModuleLoader::Table() const {
  if (!table_) throw EPsError(QStringLiteral("Nenhum módulo carregado."));
  return *table_;
}

void TModuleLoader::Call(const QString& exportName) const {
  TPackageProc proc = Table().FindExport(exportName);
  if (!proc) throw EPsError(QStringLiteral("O módulo não tem a função \"%1\".").arg(exportName));
  proc();
}

void TModuleLoader::Unload() {
  if (!library_) return;
  // The open screens run on the module's code: they go first, and so does what they left
  // queued (the end of a call told to a screen now gone), while that code is still loaded.
  Application().DestroyForms();
  QCoreApplication::sendPostedEvents();
  auto library = std::move(library_);
  TPackageProc finalize = finalize_;
  table_ = nullptr;
  finalize_ = nullptr;
  struct Unloader {
    QLibrary& library;
    ~Unloader() { library.unload(); }
  } unloader{*library};
  finalize();
}

}  // namespace ps::host

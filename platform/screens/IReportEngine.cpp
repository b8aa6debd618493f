// What a report engine does by default: the clerk's own definitions, and no export.

#include "screens/IReportEngine.h"

#include "common/Dialogs.h"
#include "screens/TApplication.h"
#include "screens/UserDefinitions.h"

#include <QDir>
#include <QFileInfo>

namespace ps {

std::vector<TDefinitionChoice> IReportEngine::Definitions(const QString& code) {
  std::vector<TDefinitionChoice> out;
  for (const QString& f : UserDefinitionFiles(code))
    out.push_back({QFileInfo(f).completeBaseName(), f});
  return out;
}

QString IReportEngine::DefinitionsPlace() {
  return QDir::toNativeSeparators(Application().UserReportsDir);
}

void IReportEngine::Export(TReportDesignerDialog&) {
  MensErro(QStringLiteral("A exportação de relatórios não está disponível nesta instalação."));
}

}  // namespace ps

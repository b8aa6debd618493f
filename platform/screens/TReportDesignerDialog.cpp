#include "screens/TReportDesignerDialog.h"

#include "common/Dialogs.h"

#include "common/Exceptions.h"
#include "screens/TApplication.h"

#include <QDir>
#include <QFileInfo>

namespace ps {

TReportParams::TReportParams(const QStringList& names) {
  for (const QString& name : names)
    if (!Contains(name)) params_.emplace_back(name, QVariant());
}

QStringList TReportParams::Names() const {
  QStringList names;
  for (const auto& p : params_) names << p.first;
  return names;
}

bool TReportParams::Contains(const QString& name) const {
  for (const auto& p : params_)
    if (p.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QVariant& TReportParams::ParamByName(const QString& name) {
  for (auto& p : params_)
    if (p.first.compare(name, Qt::CaseInsensitive) == 0) return p.second;
  throw EPsError(
      QStringLiteral("O parâmetro \"%1\" não existe na consulta do relatório.").arg(name));
}

QVariant TReportParams::Value(const QString& name) const {
  for (const auto& p : params_)
    if (p.first.compare(name, Qt::CaseInsensitive) == 0) return p.second;
  return {};
}

namespace {
std::shared_ptr<IReportEngine>& engine() {
  static std::shared_ptr<IReportEngine> instance;
  return instance;
}
}  // namespace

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

QStringList UserDefinitionFiles(const QString& code) {
  QStringList files;
  const QString user = Application().UserReportsDir;
  if (code.isEmpty() || user.isEmpty()) return files;
  QDir dir(user);
  for (const QString& name :
       dir.entryList({code + QStringLiteral("-*.json")}, QDir::Files | QDir::Readable, QDir::Name))
    files << dir.filePath(name);
  return files;
}

IReportEngine* ReportEngine() {
  return engine().get();
}
void SetReportEngine(std::shared_ptr<IReportEngine> e) {
  engine() = std::move(e);
}

TReportDesignerDialog::TReportDesignerDialog(QObject* parent, const QString& name)
    : QObject(parent) {
  setObjectName(name);
}

bool TReportDesignerDialog::ExistParam(const TReportParams& params, const QString& name) const {
  return params.Contains(name);
}

void TReportDesignerDialog::GetQueryParams(TReportParams& params) {
  bool handled = false;
  if (BeforeGetQueryParams) BeforeGetQueryParams(params, handled);
}

}  // namespace ps

// The parameters a report's query declares, with the values given to them.

#include "screens/TReportParams.h"

#include "common/Exceptions.h"

namespace ps {

// Keeps a query's parameters as name and value pairs in declaration order, matching names without
// regard to case. Names that differ only in case become one entry, spelled as first given.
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

// The reference is to the stored value, so assigning through it sets the parameter; an undeclared
// name throws instead of being added.
QVariant& TReportParams::ParamByName(const QString& name) {
  for (auto& p : params_)
    if (p.first.compare(name, Qt::CaseInsensitive) == 0) return p.second;
  throw EPsError(
      QStringLiteral("O parâmetro \"%1\" não existe na consulta do relatório.").arg(name));
}

// An undeclared name and a declared one without a value both give an invalid QVariant; Contains
// tells them apart.
QVariant TReportParams::Value(const QString& name) const {
  for (const auto& p : params_)
    if (p.first.compare(name, Qt::CaseInsensitive) == 0) return p.second;
  return {};
}

}  // namespace ps

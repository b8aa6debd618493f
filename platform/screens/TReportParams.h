#pragma once
// The parameters a report's query declares, with the values given to them.

#include "screens/psScreensExport.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <utility>
#include <vector>

namespace ps {

class PS_SCREENS_EXPORT TReportParams {
 public:
  explicit TReportParams(const QStringList& names = {});
  QStringList Names() const;
  bool Contains(const QString& name) const;  // letter case ignored
  // The parameter's value to set or read; EPsError when the query does not declare it.
  QVariant& ParamByName(const QString& name);
  QVariant Value(const QString& name) const;

 private:
  std::vector<std::pair<QString, QVariant>> params_;
};

// params: the query's parameters; handled is left to the handler (false on entry).
using TGetQueryParamsEvent = std::function<void(TReportParams& params, bool& handled)>;

}  // namespace ps

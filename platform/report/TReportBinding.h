#pragma once
// The values of a definition's query bound for the database: each value as its declared type
// binds it, a list parameter spread over one placeholder per element, the operator parameter
// given the operator. Values are never written into the statement.

#include "report/TReportDefinition.h"
#include "report/psReportDefinitionExport.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <utility>
#include <vector>

namespace ps::report {

// The value bound for a declared parameter: a date from an OLE day count (0 or below: NULL),
// a QDate or a "dd/mm/aaaa" text, as "yyyy-MM-dd"; a text as it is; null stays null.
PS_REPORTDEFINITION_EXPORT QVariant BindValue(TParamType type, const QVariant& value);

// The statement with each list parameter spread over one placeholder per element of its
// value (SplitKeyList): ":P_X" -> ":P_X__1, :P_X__2"; an empty list gives one NULL.
// values: each placeholder's bound value, by its upper-case name, in the order they first
// appear.
struct TBoundQuery {
  QString sql;
  std::vector<std::pair<QString, QVariant>> values;
};
// params: the given values by upper-case parameter name; a declared parameter without one is
// NULL. operatorName goes to the operator parameter, whatever params holds.
PS_REPORTDEFINITION_EXPORT TBoundQuery BindQuery(const TReportDefinition& definition,
                                                 const QVariantMap& params,
                                                 const QString& operatorName);

}  // namespace ps::report

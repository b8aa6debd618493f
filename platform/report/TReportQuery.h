#pragma once
// The query of a report definition on a database connection (by default the shared
// dtmDBGeral) through TADOIBQuery. Every value is bound: a list parameter becomes one bound
// placeholder per element; the operator parameter gets the logged-in operator.

#include "db/Database.h"
#include "report/TReportDefinition.h"
#include "screens/TReportDesignerDialog.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace ps::report {

// The rows of a report, columns named as the query returns them (upper case), values as the
// driver returns them (dates as QDate from PostgreSQL, ISO text from SQLite).
struct TReportData {
  QStringList fields;
  std::vector<QVariantList> rows;
  int Index(const QString& field) const { return int(fields.indexOf(field.toUpper())); }
};

// The value bound for a declared parameter: a date from an OLE day count (0 or below: NULL),
// a QDate or a "dd/mm/aaaa" text, as "yyyy-MM-dd"; a text as it is; null stays null.
QVariant BindValue(TParamType type, const QVariant& value);

// The statement with each list parameter spread over one placeholder per element of its
// value (SplitKeyList): ":P_X" -> ":P_X__1, :P_X__2"; an empty list gives one NULL.
// values: each placeholder's bound value, by its upper-case name.
struct TBoundQuery {
  QString sql;
  std::vector<std::pair<QString, QVariant>> values;
};
TBoundQuery BindQuery(const TReportDefinition& definition, const TReportParams& params,
                      const QString& operatorName);

// Runs the query; EDatabaseError (Portuguese) when it fails.
TReportData RunQuery(const TReportDefinition& definition, const TReportParams& params,
                     const QString& operatorName,
                     const QString& connectionName = QLatin1String(kDBGeralName));

// What is wrong with a definition against the database: the query does not prepare, or a
// field the layout reads is not among its columns. Empty when it is sound. The query runs
// with every parameter empty, wrapped so that it returns no row.
QString CheckAgainstDatabase(const TReportDefinition& definition,
                             const QString& connectionName = QLatin1String(kDBGeralName));

}  // namespace ps::report

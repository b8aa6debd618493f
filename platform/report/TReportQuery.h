#pragma once
// The query of a report definition on a database connection (by default the shared
// dtmDBGeral) through TADOIBQuery. Every value is bound: a list parameter becomes one bound
// placeholder per element; the operator parameter gets the logged-in operator.

#include "db/Database.h"
#include "report/TReportBinding.h"
#include "report/TReportData.h"
#include "report/TReportDefinition.h"
#include "report/psReportExport.h"
#include "screens/TReportDesignerDialog.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace ps::report {

// Runs the query; EDatabaseError (Portuguese) when it fails.
PS_REPORT_EXPORT TReportData RunQuery(const TReportDefinition& definition,
                                      const TReportParams& params, const QString& operatorName,
                                      const QString& connectionName = QLatin1String(kDBGeralName));

// What is wrong with a definition against the database: the query does not prepare, or a
// field the layout reads is not among its columns. Empty when it is sound. The query runs
// with every parameter empty, wrapped so that it returns no row.
PS_REPORT_EXPORT QString
CheckAgainstDatabase(const TReportDefinition& definition,
                     const QString& connectionName = QLatin1String(kDBGeralName));

}  // namespace ps::report

#pragma once
// The report designer dialog of a report screen: the report code and definition the screen
// found, and the query parameters the engine asks it for.

#include "screens/TReportParams.h"
#include "screens/psScreensExport.h"

#include <QObject>
#include <QString>

namespace ps {

class PS_SCREENS_EXPORT TReportDesignerDialog : public QObject {
  Q_OBJECT
 public:
  explicit TReportDesignerDialog(QObject* parent = nullptr, const QString& name = {});

  QString ReportCode;  // such as "TSR013"
  // Set by the report screen: the clerk's own definition chosen, or empty for the server's.
  QString DefinitionFile;
  TGetQueryParamsEvent BeforeGetQueryParams;

  // True when params declares name.
  bool ExistParam(const TReportParams& params, const QString& name) const;
  // The engine asks for the query's values: runs BeforeGetQueryParams.
  void GetQueryParams(TReportParams& params);
};

}  // namespace ps

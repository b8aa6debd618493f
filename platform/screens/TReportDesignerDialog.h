#pragma once
// The report designer dialog of a report screen and the seam to the report engine. The
// screen finds the report definition and hands it over; the engine edits, prints, previews,
// saves it and sets up the printer, asking the dialog for the query parameters.

#include "screens/psScreensExport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace ps {

// The parameters a report's query declares, with the values given to them.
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

class TReportDesignerDialog;

// What the engine does with a definition found by the report screen.
class PS_SCREENS_EXPORT IReportEngine {
 public:
  virtual ~IReportEngine() = default;
  virtual void Edit(TReportDesignerDialog& dialog) = 0;
  virtual void Print(TReportDesignerDialog& dialog) = 0;
  virtual void Preview(TReportDesignerDialog& dialog) = 0;
  // caption and prompt of the question for the new title.
  virtual void SaveAs(TReportDesignerDialog& dialog, const QString& caption,
                      const QString& prompt) = 0;
  virtual void PrinterSetup(TReportDesignerDialog& dialog) = 0;
  // The rendered rows to a spreadsheet file; an engine without it says so.
  virtual void Export(TReportDesignerDialog& dialog);
  // The title a definition file shows in the list of definitions.
  virtual QString DefinitionTitle(const QString& file);
};

// The definition files of a report code, the shipped one first: "<code>.json" in the
// reports folder, then the user's "<code>-*.json" in the user's reports folder, by name.
// Only existing files are listed.
PS_SCREENS_EXPORT QStringList ReportDefinitionFiles(const QString& code);
// "<code>.json" in the reports folder, whether or not it exists.
PS_SCREENS_EXPORT QString ShippedDefinitionFile(const QString& code);

// The engine in force; none until one is installed, and the report commands then say so.
PS_SCREENS_EXPORT IReportEngine* ReportEngine();
PS_SCREENS_EXPORT void SetReportEngine(std::shared_ptr<IReportEngine> engine);

class PS_SCREENS_EXPORT TReportDesignerDialog : public QObject {
  Q_OBJECT
 public:
  explicit TReportDesignerDialog(QObject* parent = nullptr, const QString& name = {});

  QString ReportCode;      // such as "TSR013"
  QString DefinitionFile;  // set by the report screen once it has found it
  TGetQueryParamsEvent BeforeGetQueryParams;

  // True when params declares name.
  bool ExistParam(const TReportParams& params, const QString& name) const;
  // The engine asks for the query's values: runs BeforeGetQueryParams.
  void GetQueryParams(TReportParams& params);
};

}  // namespace ps

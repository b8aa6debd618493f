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

// A definition the report screen offers: its title, and its file when it is one of the
// clerk's own (a variant of the layout); empty for the one the application server holds.
struct TDefinitionChoice {
  QString title;
  QString file;
};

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
  // The definitions of a report code to choose from, the one the server holds first (none
  // when it holds none), then the clerk's own; by default the clerk's own alone, titled by
  // their file names.
  virtual std::vector<TDefinitionChoice> Definitions(const QString& code);
  // Where the definitions are looked for, for the message of one that is not there.
  virtual QString DefinitionsPlace();
};

// The clerk's own definition files of a report code: "<code>-*.json" in the user's reports
// folder, by name.
PS_SCREENS_EXPORT QStringList UserDefinitionFiles(const QString& code);

// The engine in force; none until one is installed, and the report commands then say so.
PS_SCREENS_EXPORT IReportEngine* ReportEngine();
PS_SCREENS_EXPORT void SetReportEngine(std::shared_ptr<IReportEngine> engine);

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

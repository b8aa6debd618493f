#pragma once
// The report engine behind IReportEngine. The definitions, their queries and the rows are
// the application server's: the engine asks the server for the list of definitions, for the
// one a report code names and for its rows with the values the screen gives, and lays the
// rows out. What the clerk keeps of his own (a variant, a file in his reports folder) changes
// the layout only: its query and parameters are always the server's. It prints, previews,
// edits, saves under a new title, sets up the page (remembered per report code) and exports.
// While it works the screen keeps painting: "Aguarde..." at once, Cancelar on the server's
// reading (ui/QtDialogs.h) and on the pages, told one by one.

#include "common/Dialogs.h"
#include "report/TReportRenderer.h"
#include "report/psReportExport.h"
#include "screens/IReportEngine.h"
#include "screens/TReportDesignerDialog.h"

#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ps {
class TNetConnection;
}

namespace ps::report {

// A definition as the server runs it: the fields its query returns and the time limit of a
// reading.
struct TServerDefinition {
  TReportDefinition definition;
  QStringList fields;
  int timeLimitSeconds = 30;
};

class PS_REPORT_EXPORT TReportEngine : public IReportEngine {
 public:
  TReportEngine();
  ~TReportEngine() override;

  // Where page set-ups are remembered (an INI file); empty: the user's configuration folder.
  QString SettingsFile;
  // The logged-in operator, shown in the page header (the server reads for the session's).
  std::function<QString()> OperatorName;

  void Edit(TReportDesignerDialog& dialog) override;
  void Print(TReportDesignerDialog& dialog) override;
  void Preview(TReportDesignerDialog& dialog) override;
  void SaveAs(TReportDesignerDialog& dialog, const QString& caption,
              const QString& prompt) override;
  void PrinterSetup(TReportDesignerDialog& dialog) override;
  // The rows as printed to an XLSX or CSV file the clerk names (TReportDocument::Sheet).
  void Export(TReportDesignerDialog& dialog) override;
  // The server's definition of code ("<title> (padrão)"), then the clerk's variants of it.
  std::vector<TDefinitionChoice> Definitions(const QString& code) override;
  QString DefinitionsPlace() override;

  // The server's definition of code. A failure is shown and raises EAbort.
  TServerDefinition ServerDefinition(const QString& code);
  // The definition the dialog names: the server's, or the clerk's variant file with the
  // server's query and parameters. EPsError when the file cannot be read or asks for a field
  // the server's query does not return.
  TReportDefinition Definition(TReportDesignerDialog& dialog, const TServerDefinition& server);
  // The rows the server reads for that definition with the values the screen gives, in the
  // definition's sort. A failure (or the clerk's Cancelar) is shown as the server tells it
  // and raises EAbort.
  TReportData Rows(TReportDesignerDialog& dialog, const TReportDefinition& definition,
                   const TServerDefinition& server, QMap<QString, QString>* paramTexts);
  // The dialog's definition with its rows: what Print, Preview, Export and the command line
  // render.
  TReportDocument Document(TReportDesignerDialog& dialog);
  // The remembered page set-up of the report, else the definition's own.
  QPageLayout PageLayoutOf(const TReportDocument& document) const;
  void RememberPageLayout(const QString& code, const QPageLayout& layout) const;

  // What is wrong with a definition text as a variant of server's definition, and where:
  // not JSON, not sound, another code, a query or parameters other than the server's, or a
  // field its query does not return.
  static TDesignCheck Check(const QString& text, const TServerDefinition& server);

 private:
  TNetConnection& Net();
  std::unique_ptr<TNetConnection> net_;
};

// The user's definition file for a report code and title: "<code>-<title in plain
// letters>.json" in the user's reports folder.
PS_REPORT_EXPORT QString UserDefinitionFile(const QString& code, const QString& title);

}  // namespace ps::report

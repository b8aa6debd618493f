#pragma once
// The report engine behind IReportEngine: loads the definition the report screen found,
// asks the screen for the query's values, runs the query and prints, previews, edits,
// saves under a new title or sets up the page. Page set-ups are remembered per report code.

#include "report/TReportRenderer.h"
#include "report/psReportExport.h"
#include "screens/TReportDesignerDialog.h"

#include <QPageLayout>
#include <QString>

#include <functional>

namespace ps::report {

class PS_REPORT_EXPORT TReportEngine : public IReportEngine {
 public:
  TReportEngine();

  // Where page set-ups are remembered (an INI file); empty: the user's configuration folder.
  QString SettingsFile;
  // The logged-in operator, bound to the operator parameter.
  std::function<QString()> OperatorName;
  QString ConnectionName = QLatin1String(kDBGeralName);

  void Edit(TReportDesignerDialog& dialog) override;
  void Print(TReportDesignerDialog& dialog) override;
  void Preview(TReportDesignerDialog& dialog) override;
  void SaveAs(TReportDesignerDialog& dialog, const QString& caption,
              const QString& prompt) override;
  void PrinterSetup(TReportDesignerDialog& dialog) override;
  // The rows as printed to an XLSX or CSV file the clerk names (TReportDocument::Sheet).
  void Export(TReportDesignerDialog& dialog) override;
  QString DefinitionTitle(const QString& file) override;

  // The dialog's definition filled with the values the screen gives: what Print, Preview
  // and the command line render. EPsError when the definition or the query fails.
  TReportDocument Document(TReportDesignerDialog& dialog) const;
  // The remembered page set-up of the report, else the definition's own.
  QPageLayout PageLayoutOf(const TReportDocument& document) const;
  void RememberPageLayout(const QString& code, const QPageLayout& layout) const;

  // What is wrong with a definition text (not JSON, not sound, the query does not prepare
  // or lacks a field the layout reads); empty when it is sound.
  QString Check(const QString& text) const;

 private:
  TReportDocument Document(TReportDesignerDialog& dialog, TReportDefinition definition) const;
};

// The user's definition file for a report code and title: "<code>-<title in plain
// letters>.json" in the user's reports folder.
PS_REPORT_EXPORT QString UserDefinitionFile(const QString& code, const QString& title);

}  // namespace ps::report

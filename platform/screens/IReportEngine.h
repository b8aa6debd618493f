#pragma once
// The seam to the report engine: what it does with a definition the report screen found.

#include "screens/psScreensExport.h"

#include <QString>

#include <vector>

namespace ps {

class TReportDesignerDialog;

// A definition the report screen offers: its title, and its file when it is one of the
// clerk's own (a variant of the layout); empty for the one the application server holds.
struct TDefinitionChoice {
  QString title;
  QString file;
};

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

}  // namespace ps

/*
 * Drives the maintenance screen to import or export one month's spreadsheet. The batch dialogs are
 * installed before the screen opens and removed after the menu item has run; their flags and the
 * refusal text then give the exit code.
 */
#include "host/TSheetCommand.h"

#include "host/TBatchDialogs.h"
#include "host/TfrmPrincipal.h"

#include <QFileInfo>

namespace ps::host {

int RunSheetCommand(TfrmPrincipal& main, const THostSettings& s) {
  // An import file takes precedence when both names are set.
  const bool importing = !s.importFile.isEmpty();
  const QString file = QFileInfo(importing ? s.importFile : s.exportFile).absoluteFilePath();
  auto dialogs = std::make_shared<TBatchDialogs>();
  if (importing) {
    dialogs->importFile = file;
    dialogs->replace = s.importReplace;
  } else {
    dialogs->exportFile = file;
  }
  SetDialogs(dialogs);
  main.OpenScreen(QStringLiteral("Cli_tsr01300.CriaPrevSaida"));
  QString refusal = main.EnterScope(s.scopeCompany, s.scopeMonth);
  if (refusal.isEmpty()) {
    // "maio.CSV" picks the CSV item; any other ending, or none, picks XLSX.
    const QString item = importing ? QStringLiteral("mnuImportarPlanilha")
                         : file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
                             ? QStringLiteral("mnuExportarCsv")
                             : QStringLiteral("mnuExportarXlsx");
    // The header's checks failed (company, access, month): its message is out already.
    if (!dialogs->failed) refusal = main.PickItem(item);
  }
  SetDialogs(nullptr);
  if (!refusal.isEmpty()) PrintError(refusal);
  if (!refusal.isEmpty() || dialogs->failed) return 1;
  // An import counts once its preview was shown; an export needs both the flag and the file, since
  // an older file could already be there.
  if (importing ? !dialogs->previewed : !(dialogs->printed && QFileInfo(file).isFile())) {
    PrintError(importing ? QStringLiteral("a planilha não foi importada.")
                         : QStringLiteral("a planilha não foi gravada."));
    return 1;
  }
  return 0;
}

}  // namespace ps::host

/*
 * Runs the report screen unattended and turns the outcome into an exit code. A batch dialogs
 * object holding the target file and suppliers is installed first, then a queued callback fills in
 * the screen once its modal loop runs. The flags left by the callback and the dialogs, together
 * with the file on disk, decide between 0 and 1.
 */
#include "host/TReportCommand.h"

#include "common/Dialogs.h"
#include "common/StrUtils.h"
#include "host/TBatchDialogs.h"
#include "host/TfrmPrincipal.h"
#include "ui/Buttons.h"
#include "ui/StdCtrls.h"
#include "ui/TDateEditPlus.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>
#include <QTimer>

#include <cstdio>

namespace ps::host {

namespace {

// Searches the screen's whole tree of children; null when no child has both that name and that
// type, so callers must test the result.
template <class T>
T* Control(QWidget& screen, const char* name) {
  return screen.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

int RunReportCommand(TfrmPrincipal& main, const THostSettings& s) {
  // A PDF name wins over both spreadsheet names, and XLSX wins over CSV.
  const bool exporting = s.reportPdf.isEmpty();
  // The spreadsheet's filters are offered XLSX first, then CSV.
  QString file = QFileInfo(!exporting               ? s.reportPdf
                           : s.reportXlsx.isEmpty() ? s.reportCsv
                                                    : s.reportXlsx)
                     .absoluteFilePath();
  const QString extension =
      s.reportXlsx.isEmpty() ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
  // With --xlsx, "maio" becomes "maio.xlsx", "maio.XLSX" stays, and "maio.csv" becomes
  // "maio.csv.xlsx". The final check looks for this completed name.
  if (exporting && !file.endsWith(extension, Qt::CaseInsensitive)) file += extension;
  auto dialogs = std::make_shared<TBatchDialogs>();
  dialogs->pdf = file;
  dialogs->suppliers = JoinKeyList(SplitKeyList(s.reportSuppliers));
  if (exporting) {
    dialogs->exportFile = file;
    dialogs->exportFilter = s.reportXlsx.isEmpty() ? 1 : 0;
  }
  SetDialogs(dialogs);
  bool filled = false;
  // The report screen is modal: it is filled in and printed from inside its own loop.
  QTimer::singleShot(0, &main, [&] {
    QWidget* screen = QApplication::activeModalWidget();
    if (!screen) return;
    auto* lista = Control<TRadioButton>(*screen, "rbtLista");
    auto* pick = Control<TBtnPesquisa>(*screen, "btpLista");
    auto* from = Control<TDateEditPlus>(*screen, "depDtInicial");
    auto* to = Control<TDateEditPlus>(*screen, "depDtFinal");
    auto* print = Control<TSpeedButton>(*screen, exporting ? "sbtExportar" : "sbtPrint");
    if (lista && pick && from && to && print) {
      filled = true;
      if (!s.reportSuppliers.isEmpty()) {
        lista->click();
        pick->Click();
      }
      from->SetText(s.reportFrom);
      to->SetText(s.reportTo);
      print->Click();
    }
    // Closes the screen even when a control was missing; otherwise its modal loop would keep
    // OpenScreen from returning.
    screen->close();
  });
  main.OpenScreen(QStringLiteral("Cli_tsr01301.CriaRelPrevSaida"));
  SetDialogs(nullptr);
  if (!filled) {
    PrintError(QStringLiteral("a tela do relatório não abriu."));
    return 1;
  }
  if (dialogs->failed) return 1;
  // The file's presence alone proves nothing, as it may be left from an earlier run.
  if (!dialogs->printed || !QFileInfo(file).isFile()) {
    PrintError(QStringLiteral("o relatório não foi gerado."));
    return 1;
  }
  std::fprintf(stdout, "Relatório gravado em %s\n",
               QDir::toNativeSeparators(file).toLocal8Bit().constData());
  return 0;
}

}  // namespace ps::host

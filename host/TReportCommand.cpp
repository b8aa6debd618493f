/*
 * Runs a report unattended by driving the real report screen. RunReportCommand installs a
 * TBatchDialogs, queues a callback and then opens the screen through the main window; the callback
 * finds the controls by object name, fills them, clicks print or export and closes the screen.
 * Meanwhile the batch dialogs answer what the screen asks and note the outcome in failed and
 * printed, which are read afterwards to choose the exit code. Dialogs and callback have to be in
 * place before OpenScreen, which does not return while the modal screen is up.
 */
#include "host/TReportCommand.h"

#include "common/Dialogs.h"
#include "common/StrUtils.h"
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

void Err(const QString& text) {
  std::fprintf(stderr, "prevsaida-host: %s\n", text.toLocal8Bit().constData());
}

// Answers the screen without a person: the picked suppliers are the ones given, the print
// dialog prints to the PDF file, the save dialog names the export file (replaced when it is
// there: the command line named it), every message goes to the error output.
class TBatchDialogs final : public IDialogs {
 public:
  TBatchDialogs(QString pdf, QString suppliers)
      : pdf_(std::move(pdf)), suppliers_(std::move(suppliers)) {}
  bool failed = false;
  bool printed = false;
  QString exportFile;
  int exportFilter = 0;

  void ShowError(const QString& text) override {
    failed = true;
    Err(text);
  }
  // Only an export answers Yes; otherwise No is preferred, then Cancel, then OK. With Yes and No
  // offered, an export gets mrYes and a PDF run mrNo. Unlike ShowError, this leaves failed alone.
  int MessageDlg(const QString& text, TMsgDlgType, TMsgDlgButtons buttons, int) override {
    Err(text);
    if (!exportFile.isEmpty() && (buttons & mbYes)) return mrYes;
    if (buttons & mbNo) return mrNo;
    if (buttons & mbCancel) return mrCancel;
    return mrOk;
  }
  bool Pesquisar(TDataSource&, const QString&, bool, bool) override { return false; }
  bool PesquisaLista(TDataSource&, const QString&, const QString&, bool, QString& list) override {
    list = suppliers_;
    return true;
  }
  bool Procura(TClientDataSet&) override { return false; }
  void ActiveShowAvi(QWidget*, int) override {}
  void DeactiveShowAvi() override {}
  bool PrintDialog(QPrinter& printer) override {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf_);
    printed = true;
    return true;
  }
  QString SaveFileName(const QString&, const QString&, const QStringList&, int& filter) override {
    filter = exportFilter;
    // Set when the name is handed out, before anything is written, so the caller also looks for
    // the file.
    printed = true;
    return exportFile;
  }

 private:
  QString pdf_;
  QString suppliers_;
};

template <class T>
T* Control(QWidget& screen, const char* name) {
  return screen.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

int RunReportCommand(TfrmPrincipal& main, const THostSettings& s) {
  // A PDF name wins over the spreadsheet names, and XLSX over CSV.
  const bool exporting = s.reportPdf.isEmpty();
  // The spreadsheet's filters are offered XLSX first, then CSV.
  QString file = QFileInfo(!exporting               ? s.reportPdf
                           : s.reportXlsx.isEmpty() ? s.reportCsv
                                                    : s.reportXlsx)
                     .absoluteFilePath();
  const QString extension =
      s.reportXlsx.isEmpty() ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
  // With --xlsx, saida becomes saida.xlsx while saida.XLSX stays; a PDF name is kept as given.
  if (exporting && !file.endsWith(extension, Qt::CaseInsensitive)) file += extension;
  auto dialogs =
      std::make_shared<TBatchDialogs>(file, JoinKeyList(SplitKeyList(s.reportSuppliers)));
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
      // Without suppliers the screen keeps its own initial choice.
      if (!s.reportSuppliers.isEmpty()) {
        lista->click();
        pick->Click();
      }
      from->SetText(s.reportFrom);
      to->SetText(s.reportTo);
      print->Click();
    }
    // Closed even when a control is missing; otherwise the modal loop would go on and OpenScreen
    // would not return.
    screen->close();
  });
  main.OpenScreen(QStringLiteral("Cli_tsr01301.CriaRelPrevSaida"));
  // The local pointer keeps the object alive, so its flags can still be read below.
  SetDialogs(nullptr);
  if (!filled) {
    Err(QStringLiteral("a tela do relatório não abriu."));
    return 1;
  }
  if (dialogs->failed) return 1;
  if (!dialogs->printed || !QFileInfo(file).isFile()) {
    Err(QStringLiteral("o relatório não foi gerado."));
    return 1;
  }
  std::fprintf(stdout, "Relatório gravado em %s\n",
               QDir::toNativeSeparators(file).toLocal8Bit().constData());
  return 0;
}

}  // namespace ps::host

#pragma once
// The dialogs of a command run without a person (--report, --import, --export): the files
// and the picks are the ones the command line gave, a question about replacing a file it
// named is answered yes, every message goes to the error output and an error marks the run
// failed.

#include "common/Dialogs.h"
#include "host/psHostExport.h"

#include <QString>

namespace ps::host {

class PS_HOST_EXPORT TBatchDialogs : public IDialogs {
 public:
  bool failed = false;
  bool printed = false;  // a print or a save dialog was answered
  QString pdf;           // the print dialog prints to this PDF file
  QString suppliers;     // the list picker's answer
  QString exportFile;    // the save dialog's answer, with exportFilter
  int exportFilter = 0;
  QString importFile;      // the open dialog's answer
  bool replace = false;    // the import replaces the amounts that differ
  bool previewed = false;  // an import preview was shown

  void ShowError(const QString& text) override;
  int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                 int helpContext) override;
  bool Pesquisar(TDataSource&, const QString&, bool, bool) override { return false; }
  bool PesquisaLista(TDataSource&, const QString&, const QString&, bool, QString& list) override;
  bool Procura(TClientDataSet&) override { return false; }
  void ActiveShowAvi(QWidget*, int) override {}
  void DeactiveShowAvi() override {}
  bool PrintDialog(QPrinter& printer) override;
  QString SaveFileName(const QString&, const QString&, const QStringList&, int& filter) override;
  QString OpenFileName(const QString&, const QStringList&, int& filter) override;
  // The summary and every refused line to the error output; stores when the preview lets
  // it (a refused line fails the run).
  bool AskImport(TImportQuery& query) override;
};

// "prevsaida-host: text" on the error output.
PS_HOST_EXPORT void PrintError(const QString& text);

}  // namespace ps::host

/*
 * Answers each dialog at once from fields set beforehand, so that a run needs nobody at the
 * screen. Two events set failed: an error shown and a refused import line. printed and previewed
 * record that a dialog was reached, which tells such a run from one that never got that far.
 */
#include "host/TBatchDialogs.h"

#include <QPrinter>

#include <cstdio>

namespace ps::host {

void PrintError(const QString& text) {
  std::fprintf(stderr, "prevsaida-host: %s\n", text.toLocal8Bit().constData());
}

void TBatchDialogs::ShowError(const QString& text) {
  failed = true;
  PrintError(text);
}

// Yes is given only when exportFile is set. Otherwise No comes before Cancel: Yes and No offered
// together give mrNo, and mrOk is left when neither No nor Cancel is offered.
int TBatchDialogs::MessageDlg(const QString& text, TMsgDlgType, TMsgDlgButtons buttons, int) {
  PrintError(text);
  if (!exportFile.isEmpty() && (buttons & mbYes)) return mrYes;
  if (buttons & mbNo) return mrNo;
  if (buttons & mbCancel) return mrCancel;
  return mrOk;
}

bool TBatchDialogs::PesquisaLista(TDataSource&, const QString&, const QString&, bool,
                                  QString& list) {
  list = suppliers;
  return true;
}

bool TBatchDialogs::PrintDialog(QPrinter& printer) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  printed = true;
  return true;
}

QString TBatchDialogs::SaveFileName(const QString&, const QString&, const QStringList&,
                                    int& filter) {
  filter = exportFilter;
  printed = true;
  return exportFile;
}

QString TBatchDialogs::OpenFileName(const QString&, const QStringList&, int& filter) {
  filter = 0;  // the form of a CSV file as the file says
  return importFile;
}

bool TBatchDialogs::AskImport(TImportQuery& query) {
  previewed = true;
  PrintError(query.title + QStringLiteral(": ") + query.summary);
  for (const int row : query.refusedRows)
    PrintError(
        QStringLiteral("linha %1: %2").arg(query.rows[row].value(0), query.rows[row].last()));
  // A refused line fails the run but does not stop the storing; canStore decides that.
  if (!query.refusedRows.isEmpty()) failed = true;
  if (!query.canStore) return false;
  query.replace = replace && query.differing > 0;
  return true;
}

}  // namespace ps::host

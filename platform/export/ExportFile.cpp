// The save flow every export command shares.

#include "export/ExportFile.h"

#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "export/CsvWriter.h"
#include "export/XlsxWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace ps::exporting {

namespace {

// Why a file could not be written, as a clerk can act on it.
QString Reason(const QString& file, const QSaveFile& out) {
  const QFileInfo target(file);
  const QFileInfo folder(target.absolutePath());
  const QString where = QDir::toNativeSeparators(folder.absoluteFilePath());
  // The order matters: a missing folder also fails isDir and isWritable, so it has to be tested
  // first to get the right message.
  if (!folder.exists()) return QStringLiteral("a pasta \"%1\" não existe").arg(where);
  if (!folder.isDir()) return QStringLiteral("\"%1\" não é uma pasta").arg(where);
  if (target.isDir()) return QStringLiteral("já existe uma pasta com esse nome");
  if (target.exists() && !target.isWritable())
    return QStringLiteral("o arquivo existente está protegido contra gravação");
  if (!folder.isWritable())
    return QStringLiteral("não há permissão para gravar na pasta \"%1\"").arg(where);
  if (out.error() == QFileDevice::ResourceError)
    return QStringLiteral("não há espaço suficiente no disco");
  return QStringLiteral("a pasta não aceitou o arquivo");
}

}  // namespace

QString Extension(TFormat format) {
  return format == TFormat::Csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
}

QString FilterOf(TFormat format) {
  return format == TFormat::Csv ? QStringLiteral("Texto separado por ponto e vírgula (*.csv)")
                                : QStringLiteral("Planilha do Excel (*.xlsx)");
}

QByteArray BookBytes(const TBook& book, TFormat format) {
  if (format == TFormat::Xlsx) return XlsxBytes(book);
  // A book without sheets still gives a CSV file: the byte order mark and one empty header record,
  // 5 bytes.
  return book.sheets.empty() ? CsvBytes(TSheet{}) : CsvBytes(book.sheets.front());
}

void WriteFile(const QString& file, const QByteArray& bytes) {
  QSaveFile out(file);
  // Never written in place: a failure must not leave half a file under the clerk's name.
  out.setDirectWriteFallback(false);
  // The tests run left to right and stop at the first failure. commit is what puts the file in
  // place, so after a short write it is not reached and the temporary file is dropped with out.
  // Reason runs afterwards and looks at the disk as it is then.
  if (QFileInfo(file).isDir() || !out.open(QIODevice::WriteOnly) ||
      out.write(bytes) != bytes.size() || !out.commit())
    throw EPsError(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2.")
                       .arg(QDir::toNativeSeparators(file), Reason(file, out)));
}

QString SaveBook(const TBook& book, const std::vector<TFormat>& formats,
                 const QString& suggestedBase, const QString& caption) {
  if (formats.empty()) return {};
  QStringList filters;
  for (TFormat f : formats) filters << FilterOf(f);
  int chosen = 0;
  QString file =
      Dialogs().SaveFileName(caption, suggestedBase + Extension(formats.front()), filters, chosen);
  if (file.isEmpty()) return {};
  // The dialog's filter index is clamped to the formats offered, so an index out of range still
  // picks one; formats is not empty here.
  TFormat format = formats[std::size_t(qBound(0, chosen, int(formats.size()) - 1))];
  bool named = false;
  // A typed extension beats the filter: with both formats offered and the Excel filter chosen,
  // "contas.csv" is written as CSV, while "contas.txt" becomes "contas.txt.xlsx".
  for (TFormat f : formats)
    if (!named && file.endsWith(Extension(f), Qt::CaseInsensitive)) {
      format = f;
      named = true;
    }
  if (!named) file += Extension(format);

  // Asked after the extension is added, since the name checked must be the one written. A folder
  // of that name skips the question and is reported by WriteFile.
  const QFileInfo target(file);
  if (target.exists() && !target.isDir() &&
      Dialogs().MessageDlg(
          QStringLiteral("O arquivo \"%1\" já existe. Deseja substituí-lo?").arg(target.fileName()),
          TMsgDlgType::mtConfirmation, mbYes | mbNo, 0) != mrYes)
    return {};
  WriteFile(file, BookBytes(book, format));
  Dialogs().MessageDlg(
      QStringLiteral("Arquivo gravado: \"%1\".").arg(QDir::toNativeSeparators(file)),
      TMsgDlgType::mtInformation, mbOK, 0);
  return file;
}

}  // namespace ps::exporting

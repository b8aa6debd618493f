// A spreadsheet file read by the reader of its kind, within its limits.

#include "import/ReadSheet.h"

#include "common/Exceptions.h"

#include <QFile>
#include <QFileInfo>

namespace ps::importing {

// Picks the reader for a spreadsheet file by the file's first bytes, not its extension, and
// rethrows the EPsError of either reader with the file's name in front. The size is checked before
// the content is read into memory. The lookup of a cell by column and the lettering of columns,
// which the XLSX reader also uses, are kept here too.
const TReadCell& TReadRow::Cell(int column) const {
  static const TReadCell empty;
  return column >= 0 && column < int(cells.size()) ? cells[size_t(column)] : empty;
}

QString ColumnName(int column) {
  QString letters;
  // There is no zero digit, hence the c - 1: column 27 starts as c = 28, gives 'B', then c = 1
  // gives 'A', so "AB".
  for (int c = column + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
  return letters;
}

TReadSheet ReadSheetFile(const QString& path, TCsvForm form, const QStringList& preferredSheets,
                         const TReadLimits& limits) {
  const QString name = QFileInfo(path).fileName();
  const auto refuse = [&](const QString& why) {
    return EPsError(QStringLiteral("Não foi possível importar \"%1\". %2").arg(name, why));
  };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw refuse(QStringLiteral("O arquivo não pôde ser aberto: %1.").arg(file.errorString()));
  if (file.size() > limits.maxFileBytes)
    throw refuse(
        QStringLiteral("O arquivo passa do limite de %1 MB.").arg(limits.maxFileBytes >> 20));
  // The extra byte lets the size check in ReadXlsx notice a file that grew after size() was asked.
  const QByteArray bytes = file.read(limits.maxFileBytes + 1);
  try {
    if (bytes.startsWith("PK\x03\x04") || bytes.startsWith("PK\x05\x06"))
      return ReadXlsx(bytes, preferredSheets, limits);
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
      throw EPsError(
          QStringLiteral("É uma planilha do Excel 97-2003 (.xls): salve-a como "
                         "\"Pasta de Trabalho do Excel\" (.xlsx) ou \"CSV UTF-8\" e "
                         "importe de novo."));
    return ReadCsv(bytes, form, limits);
  } catch (const EPsError& e) {
    throw refuse(e.message());
  }
}

}  // namespace ps::importing

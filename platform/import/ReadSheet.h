#pragma once
// What the spreadsheet readers give: one sheet of a file as rows of typed cells, read within
// limits that bound the memory and the time a file from outside can take. Nothing here knows
// what the columns mean; a failure is an EPsError whose Portuguese text says what is wrong
// with the file.

#include "import/psImportExport.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ps::importing {

enum class TCellKind {
  Empty,   // no value (a formula without a stored result too)
  Text,    // text, and every cell of a CSV file
  Number,  // a number cell (a date cell of XLSX is a number with a date style)
  Date,    // an ISO date cell (t="d"): number holds its OLE day count
  Bool,
  Error  // a formula's error result: text holds it ("#N/A")
};

struct TReadCell {
  TCellKind kind = TCellKind::Empty;
  QString text;          // Text and Error; for Number the number as the file wrote it
  double number = 0;     // Number and Date
  bool formula = false;  // the cell holds a formula: its stored result is the value, never
                         // computed here
};

struct PS_IMPORT_EXPORT TReadRow {
  int number = 0;                // in the file: the XLSX row, or the CSV record's first line
  std::vector<TReadCell> cells;  // by column from 0; cells past the last value are absent
  const TReadCell& Cell(int column) const;  // an empty cell past the end
};

// A merged area of XLSX, rows as numbered in the file, columns from 0.
struct TMergedRange {
  QString ref;  // "A1:C1"
  int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
};

struct PS_IMPORT_EXPORT TReadSheet {
  QString name;                // the XLSX sheet read; empty for CSV
  std::vector<TReadRow> rows;  // the rows that hold a value or a formula, in file order
  std::vector<TMergedRange> merged;
  QChar decimalSeparator = QLatin1Char(',');  // of the amounts written as text
  bool date1904 = false;                      // XLSX date numbers count from 1904 (Mac workbooks)

  // The OLE day count of a date number of this sheet.
  double OleDay(double number) const { return date1904 ? number + 1462 : number; }
};

// Bounds on what one file may take. A file past one of them is refused whole.
struct PS_IMPORT_EXPORT TReadLimits {
  qint64 maxFileBytes = qint64(32) << 20;
  qint64 maxUncompressedBytes = qint64(64) << 20;  // the XLSX parts read, together
  int maxRows = 10'050;                            // rows that hold a value
  qint64 maxCells = 200'000;                       // cells that hold a value
  int maxColumns = 256;                            // a value past column IV is refused
  int maxTextLength = 32'767;                      // a spreadsheet program's own cell limit
  int maxZipEntries = 10'000;
};

// How the fields and the decimals of a CSV file are written.
enum class TCsvForm {
  Auto,            // as the file says: a first line "sep=;" or "sep=,", else the header's
                   // separator
  SemicolonComma,  // ';' between fields, ',' before decimals (what the export writes)
  CommaDot         // ',' between fields, '.' before decimals
};

// CSV: UTF-8, with or without a byte order mark; fields as RFC 4180 quotes them; CR, LF or
// CRLF between records. A text the export guarded with a leading apostrophe against being
// run as a formula comes back without it.
PS_IMPORT_EXPORT TReadSheet ReadCsv(const QByteArray& bytes, TCsvForm form,
                                    const TReadLimits& limits = {});

// XLSX: the first sheet whose name is one of preferredSheets (letter case ignored, in the
// order of that list), else the workbook's first sheet.
PS_IMPORT_EXPORT TReadSheet ReadXlsx(const QByteArray& bytes, const QStringList& preferredSheets,
                                     const TReadLimits& limits = {});

// A file by its content: a zip archive is read as XLSX, anything else that is text as CSV.
// Errors name the file.
PS_IMPORT_EXPORT TReadSheet ReadSheetFile(const QString& path, TCsvForm form,
                                          const QStringList& preferredSheets,
                                          const TReadLimits& limits = {});

// "A", "B", ..., "Z", "AA", ... of a column from 0.
PS_IMPORT_EXPORT QString ColumnName(int column);

}  // namespace ps::importing

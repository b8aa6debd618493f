#pragma once
// What an export writes: sheets of typed cells, laid out as the screen or report shows them.
// Writers (CsvWriter.h, XlsxWriter.h) turn it into a file; nothing here knows a format.

#include "export/psExportExport.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace ps::exporting {

enum class TCellType { Text, Date, Amount };

struct TColumn {
  QString caption;
  TCellType type = TCellType::Text;
  double width = 12;  // in characters of the default font
};

enum class TRowKind {
  Detail,    // one entry
  Heading,   // a group opens: its text in the first cell
  Subtotal,  // a group closes: caption in the first cell, sums in the amount columns
  Total      // the sheet's total: caption in the first cell, sums in the amount columns
};

// One value per column: a QString for text, a QDate for a date, a double for an amount; an
// invalid QVariant is an empty cell. level: the group level of a heading or subtotal (0 the
// outermost), so a subtotal covers the rows since the heading of its level.
struct TRow {
  TRowKind kind = TRowKind::Detail;
  QVariantList cells;
  int level = 0;
};

struct PS_EXPORT_EXPORT TSheet {
  QString name;       // the sheet's tab (XLSX)
  QStringList title;  // lines above the table (XLSX only: a CSV file is the table alone)
  std::vector<TColumn> columns;
  std::vector<TRow> rows;
};

struct TBook {
  std::vector<TSheet> sheets;
};

enum class TFormat { Csv, Xlsx };

}  // namespace ps::exporting

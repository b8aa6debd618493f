#pragma once
// CSV as spreadsheet programs in a Brazilian locale open it with a double click: UTF-8 with
// a byte order mark, ';' between fields, CRLF after every record, the header row first.
// Amounts "1234,56" (comma, no thousands separator, always two decimals), dates
// "dd/mm/aaaa". A field holding ';', '"', CR or LF is quoted, its quotes doubled
// (RFC 4180). A text cell that a spreadsheet would take for a formula (starting with = + -
// @, tab or CR) gets a leading apostrophe.

#include "export/ExportTable.h"
#include "export/psExportExport.h"

#include <QByteArray>
#include <QString>

namespace ps::exporting {

PS_EXPORT_EXPORT QByteArray CsvBytes(const TSheet& sheet);

// One text cell as written: guarded against formulas, then quoted when needed.
PS_EXPORT_EXPORT QString CsvText(const QString& text);

}  // namespace ps::exporting

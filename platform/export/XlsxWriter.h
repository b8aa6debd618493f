#pragma once
// XLSX through libxlsxwriter: one worksheet per sheet, named by it (characters a sheet name
// may not hold replaced by '-', cut to 31, made unique). Above the table the title lines
// (the first bold), a blank row, then the header row in bold, frozen. Text cells are
// strings (a string cell is never run as a formula, so no guard is needed), dates real date
// cells "dd/mm/yyyy", amounts real numbers "#,##0.00". A subtotal or total amount is a
// SUBTOTAL(9, ...) formula over the rows it closes, which skips the subtotals inside that
// range, stored with the value computed here so that readers that do not calculate show
// it too. A sheet without headings gets an autofilter over its entries.

#include "export/ExportTable.h"
#include "export/psExportExport.h"

#include <QByteArray>
#include <QString>

namespace ps::exporting {

// The file's bytes; EPsError (Portuguese) when the library refuses the book.
PS_EXPORT_EXPORT QByteArray XlsxBytes(const TBook& book);

// The tab name a sheet gets among the names already taken.
PS_EXPORT_EXPORT QString SheetName(const QString& wanted, const QStringList& taken);

}  // namespace ps::exporting

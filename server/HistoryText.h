#pragma once
// The history of a month's entries as a text table for the terminal.

#include "server/DbContext.h"
#include "server/psServerExport.h"

#include <QDate>
#include <QString>

namespace ps::server {

// The history of company's entries dated in month (of supplier, or all when empty) as a
// text table for the terminal, one line per recorded change in the order written, under a
// header line; the supplier by code, tax id in its mask and name; "Nenhuma alteração
// registrada." when there is none.
PS_SERVER_EXPORT QString HistoryText(TDbContext& ctx, const QString& company, const QDate& month,
                                     const QString& supplier);

}  // namespace ps::server

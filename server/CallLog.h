#pragma once
// The call log's lines: the local time first, then what the line says. Every text a client
// sent (method and operator names, a refused origin) is made printable, so no line can be
// forged or broken by control characters.

#include "server/RpcHandler.h"
#include "server/psServerExport.h"

#include <QString>
#include <QStringView>

namespace ps::server {

// Appends text with every character that is not printable as '?'.
PS_SERVER_EXPORT void AppendPrintable(QString& out, QStringView text);
PS_SERVER_EXPORT QString Printable(const QString& text);

// "TIME METHOD operador=NAME 1.23ms ok|erro CODE[ lote=K/N][ chamada=ID][ DETAIL][ NOTE]", the
// method cut at 80 characters, "-" for an empty method or operator; ms is the call's time.
PS_SERVER_EXPORT QString CallLogLine(const TCallRecord& record, double ms);

// A line of the server's own: the time, then text made printable.
PS_SERVER_EXPORT QString LogLine(QStringView text);

}  // namespace ps::server

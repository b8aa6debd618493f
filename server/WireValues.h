#pragma once
// Values as they travel and as the database keeps them: dates are whole OLE day counts on
// the wire and ISO texts (or dates) in the tables.

#include "server/psServerExport.h"

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

namespace ps::server {

// A whole day in the OLE encoding (0100-01-01 to 9999-12-31), as the ISO text the database
// stores; nothing for any other value.
PS_SERVER_EXPORT std::optional<QString> IsoDay(const QJsonValue& value);
// The ISO day of a date column: a QDate from PostgreSQL, ISO text from SQLite.
PS_SERVER_EXPORT QString IsoOfColumn(const QVariant& column);
// An ISO day as the clerk reads it (dd/MM/yyyy).
PS_SERVER_EXPORT QString ShownDate(const QString& iso);

}  // namespace ps::server

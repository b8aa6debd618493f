#pragma once
// The rows of a read packed as a data packet (docs/data-packets.md): field descriptions and
// rows of values in the wire encoding.

#include "DbContext.h"

#include <QJsonArray>
#include <QJsonObject>

#include <initializer_list>
#include <vector>

namespace ps::server {

// How a column travels: text, an OLE day, a float or a whole number.
enum class TColumn { Text, Date, Float, Integer };

// One field description ({"name","type"[,"size"]}).
QJsonObject Field(const char* name, const char* type, int size = 0);

// Runs a read and packs its rows as {"data": packet} with fields; columns in the same order
// as cols.
QJsonObject ReadPacket(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
                       const QJsonArray& fields, const std::vector<TColumn>& cols);

}  // namespace ps::server

#pragma once
// The rows of a read packed as a data packet (docs/data-packets.md): field descriptions and
// rows of values in the wire encoding.

#include "DbContext.h"

#include <QJsonArray>
#include <QJsonObject>

#include <initializer_list>

namespace ps::server {

// How a column travels: text, an OLE day, a float or a whole number.
enum class TColumn { Text, Date, Float, Integer };

// A packet field and the column it is read from.
struct TColumnDesc {
  const char* name;
  TColumn kind;
  int size = 0;  // texts
};

// Runs a read and packs its rows as {"data": packet}; the read's columns in the order of
// columns.
QJsonObject ReadPacket(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
                       std::initializer_list<TColumnDesc> columns);

}  // namespace ps::server

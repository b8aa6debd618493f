#pragma once
// The rows of a read packed as a data packet (docs/data-packets.md): field descriptions and
// rows of values in the wire encoding, written straight from the result rows to JSON text
// (no object tree built and serialised again). On SQLite the statement runs on the
// connection's own handle, kept prepared per connection.

#include "DbContext.h"

#include <QByteArray>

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

// Runs a read and writes its rows as the JSON text of {"data": packet}; the read's columns
// in the order of columns, empty values as null.
QByteArray ReadPacket(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
                      std::initializer_list<TColumnDesc> columns);

// JSON text of one string (UTF-8) or number, appended to out.
void AppendJsonString(QByteArray& out, const char* utf8, qsizetype size);
void AppendJsonNumber(QByteArray& out, double value);

}  // namespace ps::server

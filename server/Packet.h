#pragma once
// The rows of a read packed as a data packet (docs/data-packets.md): field descriptions and
// rows of values in the wire encoding, written straight from the result rows to JSON text
// (no object tree built and serialised again). On SQLite the statement runs on the
// connection's own handle, kept prepared per connection.

#include "server/DbContext.h"
#include "server/psServerExport.h"

#include <QByteArray>

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace ps::server {

// How a column travels: text, an OLE day, a float or a whole number.
enum class TColumn { Text, Date, Float, Integer };

// A packet field and the column it is read from.
struct TColumnDesc {
  const char* name;
  TColumn kind;
  int size = 0;  // texts
};

// One page of a read: at most rows rows. The statement reads one row more, to tell whether
// another page follows, and selects after the packet's columns the key of each row (a whole
// number), which the page that follows starts after.
struct TPage {
  qint64 rows = 0;
  bool more = false;
  qint64 lastKey = 0;  // of the last row written, when more
};

// Runs a read and writes its rows as the JSON text of {"data": packet} (with a page:
// {"data": packet, "next": key or null}); the read's columns in the order of columns, empty
// values as null. ERpcError(kReplyTooLarge) as soon as the text passes the reply limit of
// this thread, before the rest is read.
PS_SERVER_EXPORT QByteArray ReadPacket(TDbContext& ctx, const QString& sql,
                                       std::initializer_list<QVariant> values,
                                       std::initializer_list<TColumnDesc> columns,
                                       TPage* page = nullptr);

// The most bytes a reply made on this thread may take while this lives (the limit before
// it comes back afterwards): room, what is left of the server's limit (limit, the figure
// its refusal names).
class PS_SERVER_EXPORT TReplyLimit {
 public:
  TReplyLimit(size_t room, size_t limit);
  ~TReplyLimit();
  TReplyLimit(const TReplyLimit&) = delete;
  TReplyLimit& operator=(const TReplyLimit&) = delete;
  // The refusal of a reply over the limit, raised as ERpcError(kReplyTooLarge) or as its
  // text.
  [[noreturn]] static void Refuse();
  static QString Refusal(size_t limit);

 private:
  size_t roomBefore_, limitBefore_;
};

// The JSON text of {"data": packet} written row by row, for a read whose rows are worked out
// here rather than read as they are: BeginRow, a value per column in their order, EndRow
// (which raises ERpcError(kReplyTooLarge) once the text passes this thread's reply limit).
class PS_SERVER_EXPORT TPacketText {
 public:
  explicit TPacketText(std::initializer_list<TColumnDesc> columns)
      : TPacketText(std::span<const TColumnDesc>(columns.begin(), columns.size())) {}
  explicit TPacketText(std::span<const TColumnDesc> columns);
  void BeginRow();
  void Null();
  void Text(const char* utf8, qsizetype size);
  // A date as SQLite stores it or PostgreSQL writes it ("YYYY-MM-DD"), sent as an OLE day.
  void Date(const char* text, qsizetype size);
  void Float(double value);
  void Integer(qint64 value);
  // A number already in JSON form.
  void Number(const char* text, qsizetype size);
  void EndRow();
  // The whole text; with a page, the key the next page starts after.
  QByteArray Finish(const TPage* page = nullptr);

 private:
  void Cell();
  std::string out_;
  std::string lastDate_, lastDay_;  // the last date's text and its day count in JSON
  bool firstRow_ = true;
  bool firstCell_ = true;
  size_t room_;
};

// One row of a statement written as it is: each column as its kind says (SQL NULL as null),
// from SQLite's statement or PostgreSQL's result.
PS_SERVER_EXPORT void AppendSqliteRow(TPacketText& out, sqlite3_stmt* statement,
                                      const std::vector<TColumn>& kinds);
PS_SERVER_EXPORT void AppendPgRow(TPacketText& out, const TPgResult& result, int row,
                                  const std::vector<TColumn>& kinds);

// JSON text of one string (UTF-8) or number, appended to out.
PS_SERVER_EXPORT void AppendJsonString(std::string& out, const char* utf8, qsizetype size);
PS_SERVER_EXPORT void AppendJsonNumber(std::string& out, double value);

}  // namespace ps::server

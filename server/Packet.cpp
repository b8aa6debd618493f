// A read's rows packed as a data packet, straight to JSON text.

#include "server/Packet.h"

#include "common/DateUtils.h"
#include "rpc/RpcError.h"
#include "server/WireValues.h"

#include <QDate>

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ps::server {

namespace {

// Turns the rows of a read into JSON text while they are fetched. ReadPacket creates a
// TPacketText, which writes the field descriptions, then steps through the SQLite or PostgreSQL
// result; each row passes through AppendSqliteRow or AppendPgRow, which choose the writer by
// column kind, and Finish closes the text. The commas depend on flags set by BeginRow and Cell, so
// the calls must keep their order. The size limit reaches the writer through thread-local values,
// which TReplyLimit sets and restores.
thread_local size_t t_replyRoom = SIZE_MAX;
// Used only in the refusal's message; the room is what a reply is measured against. SIZE_MAX in
// both means no limit.
thread_local size_t t_replyLimit = SIZE_MAX;

const char* TypeName(TColumn kind) {
  switch (kind) {
    case TColumn::Text:
      return "string";
    case TColumn::Date:
      return "datetime";
    case TColumn::Float:
      return "float";
    case TColumn::Integer:
      return "integer";
  }
  return "";
}

}  // namespace

// Copies unescaped stretches in one go: for a"b the quote flushes a, writes its escape and starts
// a new run at b, which the last append adds. Bytes from 0x80 up pass unchanged, so the input must
// already be valid UTF-8.
void AppendJsonString(std::string& out, const char* s, qsizetype n) {
  static const char* const hex = "0123456789abcdef";
  out += '"';
  qsizetype run = 0;  // bytes copied as they are, flushed before each escape
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s + run, size_t(i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(u, 6);
      }
    }
  }
  out.append(s + run, size_t(n - run));
  out += '"';
}

// JSON has no NaN or infinity, hence null. to_chars writes the shortest text that reads back as
// the same double, whatever the locale.
void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, size_t(r.ptr - buf));
}

namespace {

// "YYYY-MM-DD..." as stored on SQLite and written by PostgreSQL; anything else through QDate's
// parser.
double OleOfText(const char* s, int n) {
  // Gives -1 at the first character that is not a digit. It does not check the length, so it may
  // run only after n >= 10 is known.
  auto digits = [s](int from, int count) {
    int v = 0;
    for (int i = from; i < from + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  if (n >= 10 && s[4] == '-' && s[7] == '-') {
    const int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
    if (y >= 0 && m >= 0 && d >= 0) return DateToOle(QDate(y, m, d));
  }
  return DateToOle(QDate::fromString(QString::fromUtf8(s, n).left(10), Qt::ISODate));
}

void ReadSqlite(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
                const std::vector<TColumn>& cols, TPacketText& out, TPage* page) {
  TSqliteStatement st = ctx.SqliteStatement(sql, values);
  sqlite3_stmt* s = st.Get();
  qint64 written = 0;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    // The extra row only proves that another page follows. With rows at 50, the 51st step sets
    // more and returns before lastKey is touched, so it still holds the key of the 50th.
    if (page && written == page->rows) {
      page->more = true;
      return;
    }
    // Columns count from 0, so this index is the one just after the packet's own columns, where a
    // paged statement must select its key.
    if (page) page->lastKey = sqlite3_column_int64(s, int(cols.size()));
    ++written;
    AppendSqliteRow(out, s, cols);
  }
  // The loop also ends on an error, which must not pass for the end of the rows.
  if (rc != SQLITE_DONE) st.Fail();
}

// PostgreSQL's rows in their text form (ISO dates, shortest exact floats) straight to JSON.
void ReadPg(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
            const std::vector<TColumn>& cols, TPacketText& out, TPage* page) {
  TDbRows& rows = ctx.Exec(sql, values);
  const TPgResult& r = rows.Pg();
  for (int row = 0; row < r.RowCount(); ++row) {
    // The row index equals the number of rows written, so this is the same stop as in ReadSqlite,
    // again before lastKey changes.
    if (page && row >= page->rows) {
      page->more = true;
      break;
    }
    if (page) page->lastKey = std::strtoll(r.Text(row, int(cols.size())), nullptr, 10);
    AppendPgRow(out, r, row, cols);
  }
  rows.Finish();
}

}  // namespace

void AppendSqliteRow(TPacketText& out, sqlite3_stmt* s, const std::vector<TColumn>& cols) {
  out.BeginRow();
  for (int i = 0; i < int(cols.size()); ++i) {
    // Asked before the value is read: SQLite would convert a NULL to 0 in a numeric column.
    if (sqlite3_column_type(s, i) == SQLITE_NULL) {
      out.Null();
      continue;
    }
    switch (cols[size_t(i)]) {
      case TColumn::Text:
        out.Text(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                 sqlite3_column_bytes(s, i));
        break;
      case TColumn::Date:
        out.Date(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                 sqlite3_column_bytes(s, i));
        break;
      case TColumn::Float:
        out.Float(sqlite3_column_double(s, i));
        break;
      case TColumn::Integer:
        out.Integer(sqlite3_column_int64(s, i));
        break;
    }
  }
  out.EndRow();
}

void AppendPgRow(TPacketText& out, const TPgResult& r, int row, const std::vector<TColumn>& cols) {
  out.BeginRow();
  for (int i = 0; i < int(cols.size()); ++i) {
    if (r.IsNull(row, i)) {
      out.Null();
      continue;
    }
    const char* text = r.Text(row, i);
    const int n = r.TextLength(row, i);
    switch (cols[size_t(i)]) {
      case TColumn::Text:
        out.Text(text, n);
        break;
      case TColumn::Date:
        out.Date(text, n);
        break;
      case TColumn::Float:
        // strtod reads "NaN" and "Infinity" too; they are written as null.
        out.Float(std::strtod(text, nullptr));
        break;
      case TColumn::Integer:
        // PostgreSQL's text of a whole number is already valid JSON, so it is copied without
        // parsing.
        out.Number(text, n);
        break;
    }
  }
  out.EndRow();
}

// Keeps the values in force before, so limits can nest; each must end on the thread that made it,
// innermost first.
TReplyLimit::TReplyLimit(size_t room, size_t limit)
    : roomBefore_(t_replyRoom), limitBefore_(t_replyLimit) {
  t_replyRoom = room;
  t_replyLimit = limit;
}

TReplyLimit::~TReplyLimit() {
  t_replyRoom = roomBefore_;
  t_replyLimit = limitBefore_;
}

QString TReplyLimit::Refusal(size_t bytes) {
  return QStringLiteral(
             "A resposta passaria do limite de %1 bytes do servidor; peça menos de cada vez (uma "
             "página menor do histórico, menos chamadas no lote).")
      .arg(bytes);
}

void TReplyLimit::Refuse() {
  throw rpc::ERpcError(rpc::kReplyTooLarge, Refusal(t_replyLimit));
}

// The room is taken once, here: a TReplyLimit made later does not change a packet already begun.
TPacketText::TPacketText(std::span<const TColumnDesc> columns) : room_(t_replyRoom) {
  // Most replies are a few rows; a block this size stays in the allocator's per-thread cache.
  out_.reserve(1000);
  out_ += "{\"data\":{\"fields\":[";
  bool first = true;
  for (const TColumnDesc& c : columns) {
    if (!first) out_ += ',';
    first = false;
    out_ += "{\"name\":";
    AppendJsonString(out_, c.name, qsizetype(std::strlen(c.name)));
    out_ += ",\"type\":\"";
    out_ += TypeName(c.kind);
    out_ += '"';
    if (c.size > 0) {
      out_ += ",\"size\":";
      out_ += std::to_string(c.size);
    }
    out_ += '}';
  }
  out_ += "],\"rows\":[";
}

void TPacketText::BeginRow() {
  out_ += firstRow_ ? "[" : ",[";
  firstRow_ = false;
  firstCell_ = true;
}

// Every value writer calls this first; it puts the comma before each cell but the row's first.
void TPacketText::Cell() {
  if (!firstCell_) out_ += ',';
  firstCell_ = false;
}

void TPacketText::Null() {
  Cell();
  out_ += "null";
}

void TPacketText::Text(const char* utf8, qsizetype n) {
  Cell();
  AppendJsonString(out_, utf8, n);
}

void TPacketText::Date(const char* text, qsizetype n) {
  Cell();
  // Rows of a read often share their date (one day's entries): its day count is kept.
  if (std::string_view(text, size_t(n)) != lastDate_) {
    lastDate_.assign(text, size_t(n));
    lastDay_.clear();
    AppendJsonNumber(lastDay_, OleOfText(text, int(n)));
  }
  // A repeated date skips both the parsing and the number formatting, and only this copy remains.
  out_ += lastDay_;
}

void TPacketText::Float(double value) {
  Cell();
  AppendJsonNumber(out_, value);
}

void TPacketText::Integer(qint64 value) {
  Cell();
  // The longest qint64, with its sign, takes 20 characters, so the conversion cannot run out of
  // room.
  char buf[24];
  out_.append(buf, size_t(std::to_chars(buf, buf + sizeof buf, value).ptr - buf));
}

// Nothing is checked or quoted here: the caller must pass text that is a JSON number.
void TPacketText::Number(const char* text, qsizetype n) {
  Cell();
  out_.append(text, size_t(n));
}

void TPacketText::EndRow() {
  out_ += ']';
  // Measured once per row, so the text can pass the room by part of a row before the read is
  // abandoned.
  if (size_t(out_.size()) > room_) TReplyLimit::Refuse();
}

// The first brackets close the rows and the packet, the last brace the outer object, so next
// stands beside data. The key is written only when more is set; otherwise next is null, which ends
// the paging.
QByteArray TPacketText::Finish(const TPage* page) {
  out_ += "]}";
  if (page) {
    out_ += ",\"next\":";
    out_ += page->more ? std::to_string(page->lastKey) : std::string("null");
  }
  out_ += '}';
  return QByteArray(out_.data(), qsizetype(out_.size()));
}

QByteArray ReadPacket(TDbContext& ctx, const QString& sql, std::initializer_list<QVariant> values,
                      std::initializer_list<TColumnDesc> columns, TPage* page) {
  TPacketText out(columns);
  std::vector<TColumn> cols;
  // The kinds are matched to the result by position alone, so the statement must select its
  // columns in this order.
  for (const TColumnDesc& c : columns) cols.push_back(c.kind);
  if (ctx.IsSQLite())
    ReadSqlite(ctx, sql, values, cols, out, page);
  else
    ReadPg(ctx, sql, values, cols, out, page);
  return out.Finish(page);
}

}  // namespace ps::server

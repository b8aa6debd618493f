#pragma once
// PostgreSQL statements run on the libpq connection under a Qt connection, with their values
// sent as the protocol's own parameters: a value is never written into the statement text,
// so no quoting or escaping of it can change what the statement does.

#include "db/psDbExport.h"

#include <QByteArray>
#include <QMetaType>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>

#include <span>
#include <utility>

struct pg_conn;
struct pg_result;

namespace ps {

// The rows (or the failure) of one statement; owns libpq's result.
class PS_DB_EXPORT TPgResult {
 public:
  TPgResult() = default;
  explicit TPgResult(pg_result* result) : result_(result) {}
  // A statement refused before it was sent, for why.
  explicit TPgResult(QString why) : refused_(std::move(why)) {}
  ~TPgResult();
  TPgResult(TPgResult&& other) noexcept
      : result_(std::exchange(other.result_, nullptr)), refused_(std::move(other.refused_)) {}
  TPgResult& operator=(TPgResult&& other) noexcept;
  TPgResult(const TPgResult&) = delete;
  TPgResult& operator=(const TPgResult&) = delete;

  bool Ok() const;  // ran, with or without rows
  // The failure in Qt's form: the server's message as database text, SQLSTATE as the
  // native code (23505 for a duplicate key...).
  QSqlError Error() const;

  int RowCount() const;
  int ColumnCount() const;
  QString ColumnName(int column) const;
  // The Qt type a column's values come as (Int, LongLong, Double, Bool, QDate, QTime,
  // QDateTime or QString), and a text column's declared size (0 when unsized).
  QMetaType ColumnType(int column) const;
  int ColumnLength(int column) const;
  bool IsNull(int row, int column) const;
  // The value in the server's text form (UTF-8; dates as ISO, as the connection's DateStyle).
  const char* Text(int row, int column) const;
  int TextLength(int row, int column) const;
  QVariant Value(int row, int column) const;

 private:
  pg_result* result_ = nullptr;
  QString refused_;
};

// The libpq connection of an open Qt PostgreSQL connection; nullptr for any other driver.
PS_DB_EXPORT pg_conn* PgConnectionOf(const QSqlDatabase& db);

// sql ("$1".. placeholders) run with values as parameters in text form, their types
// inferred by the server. A null QVariant is NULL; QDate/QDateTime go as ISO text, numbers
// exactly (doubles in their shortest exact form), a QStringList or QVariantList as an array
// of its elements. A text holding NUL is refused before anything is sent (the protocol
// cannot carry it and PostgreSQL cannot store it).
PS_DB_EXPORT TPgResult PgExec(pg_conn* conn, const QString& sql, std::span<const QVariant> values);
// The same through a statement prepared once per connection under name (see PgPrepare).
PS_DB_EXPORT TPgResult PgExecPrepared(pg_conn* conn, const QByteArray& name,
                                      std::span<const QVariant> values);
// Prepares sql under name on the connection; its failure as the result.
PS_DB_EXPORT TPgResult PgPrepare(pg_conn* conn, const QByteArray& name, const QString& sql);

}  // namespace ps

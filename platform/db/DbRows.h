#pragma once
// The rows of one statement, read alike from a Qt query or from a PostgreSQL result.

#include "db/PgStatement.h"
#include "db/psDbExport.h"

#include <QMetaType>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>

namespace ps {

class PS_DB_EXPORT TDbRows {
 public:
  TDbRows() = default;
  explicit TDbRows(QSqlQuery* query) : query_(query) {}  // not owned
  explicit TDbRows(QSqlQuery&& query);
  explicit TDbRows(TPgResult&& result) : pg_(std::move(result)) {}

  // Moves to the next row (the first, on the first call); false after the last.
  bool Next();
  QVariant Value(int column) const;
  // Lets go of the rows (and, on SQLite, of the read they hold).
  void Finish();

  int ColumnCount() const;
  QString ColumnName(int column) const;
  QMetaType ColumnType(int column) const;
  int ColumnLength(int column) const;  // a text column's declared size; 0 when unknown

  // The PostgreSQL result and the current row, for readers of the values' own text.
  const TPgResult& Pg() const { return pg_; }
  int Row() const { return row_; }

 private:
  QSqlQuery* query_ = nullptr;
  std::unique_ptr<QSqlQuery> owned_;
  TPgResult pg_;
  int row_ = -1;
};

}  // namespace ps

// The rows of one statement, read alike from Qt and from libpq.

#include "db/DbRows.h"

#include <QSqlField>
#include <QSqlRecord>

namespace ps {

TDbRows::TDbRows(QSqlQuery&& query) : owned_(std::make_unique<QSqlQuery>(std::move(query))) {
  query_ = owned_.get();
}

bool TDbRows::Next() {
  if (query_) return query_->next();
  if (row_ + 1 >= pg_.RowCount()) {
    row_ = pg_.RowCount();
    return false;
  }
  ++row_;
  return true;
}

QVariant TDbRows::Value(int column) const {
  if (query_) return query_->value(column);
  if (row_ < 0 || row_ >= pg_.RowCount() || column < 0 || column >= pg_.ColumnCount()) return {};
  return pg_.Value(row_, column);
}

void TDbRows::Finish() {
  if (query_) {
    query_->finish();
    return;
  }
  pg_ = TPgResult();
  row_ = -1;
}

int TDbRows::ColumnCount() const {
  return query_ ? query_->record().count() : pg_.ColumnCount();
}

QString TDbRows::ColumnName(int column) const {
  return query_ ? query_->record().fieldName(column) : pg_.ColumnName(column);
}

QMetaType TDbRows::ColumnType(int column) const {
  return query_ ? query_->record().field(column).metaType() : pg_.ColumnType(column);
}

int TDbRows::ColumnLength(int column) const {
  if (!query_) return pg_.ColumnLength(column);
  const int n = query_->record().field(column).length();
  return n > 0 ? n : 0;
}

}  // namespace ps

#include "DbContext.h"

#include "db/Database.h"

#include <QSqlError>

#include <atomic>

namespace ps::server {

namespace {
std::atomic<int> g_serial{0};
}  // namespace

EDbError::EDbError(const QSqlError& error)
    : EPsError(QStringLiteral("Erro no banco de dados; nada foi gravado. %1").arg(error.text())) {}

TDbContext::TDbContext(const TDbUrl& url)
    : url_(url), name_(QStringLiteral("psServer-%1").arg(++g_serial)) {
  db_ = OpenDatabase(url_, name_);
}

TDbContext::~TDbContext() {
  qDeleteAll(statements_);
  statements_.clear();
  db_.close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(name_);
}

QSqlQuery* TDbContext::TryExec(const QString& sql, std::initializer_list<QVariant> values,
                               QSqlError* error) {
  QSqlQuery* q = statements_.value(sql);
  if (!q) {
    q = new QSqlQuery(db_);
    q->setForwardOnly(true);
    if (!q->prepare(sql)) {
      *error = q->lastError();
      delete q;
      return nullptr;
    }
    statements_.insert(sql, q);
  }
  q->finish();
  int i = 0;
  for (const QVariant& v : values) q->bindValue(i++, v);
  if (!q->exec()) {
    *error = q->lastError();
    return nullptr;
  }
  return q;
}

QSqlQuery& TDbContext::Exec(const QString& sql, std::initializer_list<QVariant> values) {
  QSqlError error;
  QSqlQuery* q = TryExec(sql, values, &error);
  if (!q) throw EDbError(error);
  return *q;
}

qint64 TDbContext::ScalarInt(const QString& sql, std::initializer_list<QVariant> values) {
  QSqlQuery& q = Exec(sql, values);
  const qint64 n = q.next() ? q.value(0).toLongLong() : 0;
  q.finish();
  return n;
}

void TDbContext::ExecDirect(const QString& sql) {
  QSqlQuery q(db_);
  if (!q.exec(sql)) throw EDbError(q.lastError());
}

void TDbContext::Begin() {
  ExecDirect(IsSQLite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
  inTransaction_ = true;
}

void TDbContext::Commit() {
  for (QSqlQuery* q : std::as_const(statements_)) q->finish();
  ExecDirect(QStringLiteral("COMMIT"));
  inTransaction_ = false;
}

void TDbContext::Rollback() noexcept {
  if (!inTransaction_) return;
  inTransaction_ = false;
  for (QSqlQuery* q : std::as_const(statements_)) q->finish();
  QSqlQuery q(db_);
  q.exec(QStringLiteral("ROLLBACK"));
}

}  // namespace ps::server

#include "DbContext.h"

#include "RpcErrors.h"
#include "db/Database.h"

#include <QSqlError>

#include <atomic>

namespace ps::server {

namespace {
std::atomic<int> g_serial{0};

[[noreturn]] void dbFailure(const QSqlError& error) {
  throw ERpcError(kDatabaseError,
                  QStringLiteral("Erro no banco de dados; nada foi gravado. %1").arg(error.text()));
}
}  // namespace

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

QSqlQuery* TDbContext::tryExec(const QString& sql, std::initializer_list<QVariant> values,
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

QSqlQuery& TDbContext::exec(const QString& sql, std::initializer_list<QVariant> values) {
  QSqlError error;
  QSqlQuery* q = tryExec(sql, values, &error);
  if (!q) dbFailure(error);
  return *q;
}

void TDbContext::execDirect(const QString& sql) {
  QSqlQuery q(db_);
  if (!q.exec(sql)) dbFailure(q.lastError());
}

void TDbContext::begin() {
  execDirect(isSQLite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
  inTransaction_ = true;
}

void TDbContext::commit() {
  for (QSqlQuery* q : std::as_const(statements_)) q->finish();
  execDirect(QStringLiteral("COMMIT"));
  inTransaction_ = false;
}

void TDbContext::rollback() noexcept {
  if (!inTransaction_) return;
  inTransaction_ = false;
  for (QSqlQuery* q : std::as_const(statements_)) q->finish();
  QSqlQuery q(db_);
  q.exec(QStringLiteral("ROLLBACK"));
}

}  // namespace ps::server

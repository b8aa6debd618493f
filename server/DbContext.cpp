#include "DbContext.h"

#include "db/Database.h"

#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <atomic>

namespace ps::server {

namespace {
std::atomic<int> g_serial{0};
}  // namespace

EDbError::EDbError(const QSqlError& error)
    : EPsError(QStringLiteral("Erro no banco de dados; nada foi gravado. %1").arg(error.text())) {}

void ConfigureSqliteLibrary() {
  // Refused (SQLITE_MISUSE) once the library is initialised; it then keeps its default.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

TSqliteStatement::~TSqliteStatement() {
  if (!statement_) return;
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

void TSqliteStatement::Fail() const {
  throw EDbError(
      QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db_)), QSqlError::StatementError));
}

TDbContext::TDbContext(const TDbUrl& url)
    : url_(url), name_(QStringLiteral("psServer-%1").arg(++g_serial)) {
  db_ = OpenDatabase(url_, name_);
  if (IsSQLite()) {
    // Pages read through a shared mapping instead of a pread each, and a larger page cache
    // per connection: fewer system calls on the hot reads.
    ExecDirect(QStringLiteral("PRAGMA mmap_size = 268435456"));
    ExecDirect(QStringLiteral("PRAGMA cache_size = -16384"));
    const QVariant handle = db_.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
      sqlite_ = *static_cast<sqlite3* const*>(handle.constData());
  }
}

TDbContext::~TDbContext() {
  for (sqlite3_stmt* s : std::as_const(sqliteStatements_)) sqlite3_finalize(s);
  sqliteStatements_.clear();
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

TSqliteStatement TDbContext::SqliteStatement(const QString& sql,
                                             std::initializer_list<QVariant> values) {
  if (!sqlite_)
    throw EDbError(QSqlError(QString(), QStringLiteral("conexão SQLite indisponível"),
                             QSqlError::ConnectionError));
  sqlite3_stmt* s = sqliteStatements_.value(sql);
  if (!s) {
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v3(sqlite_, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                           &s, nullptr) != SQLITE_OK)
      TSqliteStatement(nullptr, sqlite_).Fail();
    sqliteStatements_.insert(sql, s);
  }
  TSqliteStatement st(s, sqlite_);
  int i = 0;
  for (const QVariant& v : values) {
    ++i;
    int rc = SQLITE_OK;
    if (v.isNull()) {
      rc = sqlite3_bind_null(s, i);
    } else {
      switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Bool:
          rc = sqlite3_bind_int64(s, i, v.toLongLong());
          break;
        case QMetaType::Double:
          rc = sqlite3_bind_double(s, i, v.toDouble());
          break;
        default: {
          const QByteArray t = v.toString().toUtf8();
          rc = sqlite3_bind_text(s, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
      }
    }
    if (rc != SQLITE_OK) st.Fail();
  }
  return st;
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

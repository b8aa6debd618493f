/*
 * Runs SQL on one connection, through libpq when the address is PostgreSQL and through Qt's SQL
 * classes or the raw SQLite handle otherwise. The constructor settles which by setting pg_ or
 * sqlite_. Exec and ScalarInt go through TryExec, which keeps one prepared statement per SQL text;
 * SqliteStatement keeps its own cache on the raw handle. Commit and Rollback finish the rows of
 * TryExec's statements first, and inTransaction_ tells Rollback whether there is anything to undo.
 */
#include "DbContext.h"

#include "db/Database.h"
#include "db/PgStatement.h"

#include <QSqlDriver>
#include <QSqlError>

#include <sqlite3.h>

#include <atomic>
#include <span>

namespace ps::server {

namespace {
// Qt's connection names are shared by the whole process, so each context takes its own number, the
// first being psServer-1; atomic because contexts may be made on several threads.
std::atomic<int> g_serial{0};
}  // namespace

EDbError::EDbError(const QSqlError& error)
    : EPsError(QStringLiteral("Erro no banco de dados; nada foi gravado. %1").arg(error.text())) {}

void ConfigureSqliteLibrary() {
  // Refused (SQLITE_MISUSE) once the library is initialised; it then keeps its default.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// A moved-from object holds null and does nothing. A cached statement also has its bindings
// cleared, because sqlite3_reset alone keeps them.
TSqliteStatement::~TSqliteStatement() {
  if (!statement_) return;
  if (own_) {
    sqlite3_finalize(statement_);
    return;
  }
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

QSqlError TSqliteStatement::Error() const {
  return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db_)), QSqlError::StatementError,
                   QString::number(sqlite3_extended_errcode(db_)));
}

void TSqliteStatement::Fail() const {
  throw EDbError(Error());
}

TDbContext::TDbContext(const TDbUrl& url)
    : url_(url), name_(QStringLiteral("psServer-%1").arg(++g_serial)) {
  db_ = OpenDatabase(url_, name_);
  if (IsSQLite()) {
    // Pages read through a shared mapping instead of a pread each, and a larger page cache
    // per connection: fewer system calls on the hot reads.
    ExecDirect(QStringLiteral("PRAGMA mmap_size = 268435456"));
    // A negative size counts KiB, so this is 16 MiB; the mapping above is 256 MiB.
    ExecDirect(QStringLiteral("PRAGMA cache_size = -16384"));
    // The type name is checked before the cast. With any other handle sqlite_ stays null, and
    // Prepare raises EDbError on first use.
    const QVariant handle = db_.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
      sqlite_ = *static_cast<sqlite3* const*>(handle.constData());
  } else {
    pg_ = PgConnectionOf(db_);
    if (!pg_) {
      db_.close();
      throw EPsError(QStringLiteral("Não foi possível abrir o banco de dados %1: conexão "
                                    "PostgreSQL sem o seu canal libpq.")
                         .arg(url_.Display()));
    }
  }
}

TDbContext::~TDbContext() {
  // SQLite will not fully close a connection that still has statements, so both caches are emptied
  // before db_ closes.
  for (sqlite3_stmt* s : std::as_const(sqliteStatements_)) sqlite3_finalize(s);
  sqliteStatements_.clear();
  qDeleteAll(statements_);
  statements_.clear();
  db_.close();
  // Drops this object's reference first; removeDatabase warns when a connection is still in use.
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(name_);
}

TDbRows* TDbContext::TryExec(const QString& sql, std::span<const QVariant> values,
                             QSqlError* error) {
  TStatement* st = statements_.value(sql);
  if (!st) {
    auto made = std::make_unique<TStatement>();
    if (pg_) {
      // Entries stay until the destructor, so the count gives a fresh name each time: psstmt_1,
      // psstmt_2. A failed prepare is not cached and its number is used again.
      made->pgName = "psstmt_" + QByteArray::number(statements_.size() + 1);
      const TPgResult r = PgPrepare(pg_, made->pgName, ToNumberedSql(sql));
      if (!r.Ok()) {
        *error = r.Error();
        return nullptr;
      }
    } else {
      made->query = std::make_unique<QSqlQuery>(db_);
      made->query->setForwardOnly(true);
      if (!made->query->prepare(sql)) {
        *error = made->query->lastError();
        return nullptr;
      }
      made->rows = TDbRows(made->query.get());
    }
    // Kept on the heap, so the returned rows pointer stays valid when the hash grows.
    st = made.release();
    statements_.insert(sql, st);
  }
  if (pg_) {
    TPgResult r = PgExecPrepared(pg_, st->pgName, values);
    if (!r.Ok()) {
      *error = r.Error();
      st->rows.Finish();
      return nullptr;
    }
    st->rows = TDbRows(std::move(r));
    return &st->rows;
  }
  QSqlQuery* q = st->query.get();
  // Ends the previous run's read before new values are bound; the statement stays prepared.
  q->finish();
  int i = 0;
  for (const QVariant& v : values) q->bindValue(i++, v);
  if (!q->exec()) {
    *error = q->lastError();
    return nullptr;
  }
  return &st->rows;
}

TDbRows& TDbContext::Exec(const QString& sql, std::initializer_list<QVariant> values) {
  return Exec(sql, std::span<const QVariant>(values.begin(), values.size()));
}

TDbRows& TDbContext::Exec(const QString& sql, std::span<const QVariant> values) {
  QSqlError error;
  TDbRows* rows = TryExec(sql, values, &error);
  if (!rows) throw EDbError(error);
  return *rows;
}

qint64 TDbContext::ScalarInt(const QString& sql, std::initializer_list<QVariant> values) {
  TDbRows& q = Exec(sql, values);
  const qint64 n = q.Next() ? q.Value(0).toLongLong() : 0;
  q.Finish();
  return n;
}

namespace {

// Values bound in order: text, integer, float or null.
void BindAll(const TSqliteStatement& st, std::span<const QVariant> values) {
  sqlite3_stmt* s = st.Get();
  int i = 0;
  for (const QVariant& v : values) {
    // SQLite numbers parameters from 1, unlike the bindValue calls in TryExec, which start at 0.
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
          // SQLITE_TRANSIENT makes SQLite copy the text, as t is gone before the statement is
          // stepped.
          rc = sqlite3_bind_text(s, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
      }
    }
    if (rc != SQLITE_OK) st.Fail();
  }
}

// sql prepared on db; EDbError when there is no handle or SQLite refuses it.
sqlite3_stmt* Prepare(sqlite3* db, const QString& sql, unsigned flags) {
  if (!db)
    throw EDbError(QSqlError(QString(), QStringLiteral("conexão SQLite indisponível"),
                             QSqlError::ConnectionError));
  sqlite3_stmt* s = nullptr;
  const QByteArray text = sql.toUtf8();
  // On failure s stays null; the temporary wrapper serves only to raise the connection's message.
  if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), flags, &s, nullptr) != SQLITE_OK)
    TSqliteStatement(nullptr, db).Fail();
  return s;
}

}  // namespace

TSqliteStatement TDbContext::SqliteStatement(const QString& sql,
                                             std::initializer_list<QVariant> values) {
  sqlite3_stmt* s = sqliteStatements_.value(sql);
  if (!s) {
    s = Prepare(sqlite_, sql, SQLITE_PREPARE_PERSISTENT);
    sqliteStatements_.insert(sql, s);
  }
  // Borrows the cached statement. Let the result go out of scope before asking for the same sql
  // again, since both would share one statement and its position.
  TSqliteStatement st(s, sqlite_);
  BindAll(st, std::span<const QVariant>(values.begin(), values.size()));
  return st;
}

TSqliteStatement TDbContext::SqliteOnce(const QString& sql, std::span<const QVariant> values) {
  // Owned from the start, so it is finalized even when binding raises.
  TSqliteStatement st(Prepare(sqlite_, sql, 0), sqlite_, true);
  BindAll(st, values);
  return st;
}

void TDbContext::ExecDirect(const QString& sql) {
  if (pg_) {
    const TPgResult r = PgExec(pg_, sql, {});
    if (!r.Ok()) throw EDbError(r.Error());
    return;
  }
  QSqlQuery q(db_);
  if (!q.exec(sql)) throw EDbError(q.lastError());
}

void TDbContext::Begin() {
  ExecDirect(IsSQLite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
  // Set only once BEGIN has worked, so a failed Begin leaves Rollback nothing to do.
  inTransaction_ = true;
}

void TDbContext::Commit() {
  // A read left open would keep its snapshot past the COMMIT on SQLite.
  for (TStatement* st : std::as_const(statements_)) st->rows.Finish();
  ExecDirect(QStringLiteral("COMMIT"));
  // A COMMIT that raises leaves the flag set, so TTransaction's destructor still rolls back.
  inTransaction_ = false;
}

// Runs from a destructor, possibly while another error is on its way up, so the outcome of
// ROLLBACK is ignored. A second call returns at once.
void TDbContext::Rollback() noexcept {
  if (!inTransaction_) return;
  inTransaction_ = false;
  for (TStatement* st : std::as_const(statements_)) st->rows.Finish();
  if (pg_) {
    PgExec(pg_, QStringLiteral("ROLLBACK"), {});
    return;
  }
  QSqlQuery q(db_);
  q.exec(QStringLiteral("ROLLBACK"));
}

}  // namespace ps::server

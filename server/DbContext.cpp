// One thread's database connection with its kept statements and transactions.

#include "server/DbContext.h"

#include "db/Database.h"
#include "db/PgStatement.h"

#include <QSqlDriver>
#include <QSqlError>

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

#include <atomic>
#include <span>

namespace ps::server {

namespace {
// Runs one thread's statements on one SQLite or PostgreSQL connection and tells a refused
// statement from a broken connection. Open fills sqlite_ or pg_, and most methods branch on which
// one is set. A failure of the connection itself sets broken_ and brokenWhy_ and raises
// EDbUnavailable; the next Ready sees broken_ and reopens, within the back-off. CloseAll drops
// both statement caches, so rows and statements obtained before a reopen must not be used after
// it. Qt's queries and the direct handles share the one connection, and so the same transaction.
std::atomic<int> g_serial{0};
std::atomic<qint64> g_reconnects{0};
std::atomic<qint64> g_failedReconnects{0};

constexpr std::chrono::milliseconds kFirstBackoff{100};
constexpr std::chrono::milliseconds kMaxBackoff{1000};

// SQLite failures of the file rather than of the statement: the connection is opened again.
bool FileFailed(int extendedCode) {
  // An extended code keeps its primary code in the low byte: SQLITE_IOERR_READ is 266, and 266 &
  // 0xff is 10, SQLITE_IOERR. A unique violation, 2067, gives 19 and stays an error of the
  // statement.
  switch (extendedCode & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_READONLY:
      return true;
    default:
      return false;
  }
}

}  // namespace

EDbError::EDbError(const QSqlError& error)
    : EPsError(QStringLiteral("Erro no banco de dados; nada foi gravado. %1").arg(error.text())) {}

EDbUnavailable::EDbUnavailable(const QString& why, bool duringCommit)
    : EPsError(QStringLiteral("Banco de dados indisponível: %1").arg(why)),
      why_(why),
      duringCommit_(duringCommit) {}

void ConfigureSqliteLibrary() {
  // Refused (SQLITE_MISUSE) once the library is initialised; it then keeps its default.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  // Each connection is used by the one thread that owns it: no lock around every call on it
  // (a statement's step and each of its columns took one).
  sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
}

// A moved-from object has a null statement_ and leaves the statement to its new holder. A kept
// statement is made ready for its next binding; one from SqliteOnce ends here.
TSqliteStatement::~TSqliteStatement() {
  if (!statement_) return;
  if (own_) {
    sqlite3_finalize(statement_);
    return;
  }
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

// Reads the connection's last error, so it must run before another call on db_ replaces it.
QSqlError TSqliteStatement::Error() const {
  return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db_)), QSqlError::StatementError,
                   QString::number(sqlite3_extended_errcode(db_)));
}

// SqliteFailed does not return, so the second throw serves a statement made without a context.
void TSqliteStatement::Fail() const {
  if (ctx_) ctx_->SqliteFailed(Error());
  throw EDbError(Error());
}

// Qt registers connections by name for the whole process, so the serial number keeps two contexts
// from taking each other's.
TDbContext::TDbContext(const TDbUrl& url)
    : url_(url), name_(QStringLiteral("psServer-%1").arg(++g_serial)) {
  Open(true);
}

qint64 TDbContext::Reconnects() {
  return g_reconnects.load();
}

qint64 TDbContext::FailedReconnects() {
  return g_failedReconnects.load();
}

void TDbContext::Open(bool mayCreate) {
  db_ = OpenDatabase(url_, name_, mayCreate);
  if (IsSQLite()) {
    // Pages read through a shared mapping instead of a pread each, and a larger page cache
    // per connection: fewer system calls on the hot reads.
    ExecDirect(QStringLiteral("PRAGMA mmap_size = 268435456"));
    // A negative cache_size counts KiB instead of pages: 16384 KiB is 16 MiB.
    ExecDirect(QStringLiteral("PRAGMA cache_size = -16384"));
    // The driver's handle is used only if its type name is sqlite3*. Otherwise sqlite_ stays null,
    // and SqliteStatement and SqliteOnce raise EDbUnavailable.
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
  CloseAll();
}

// The order matters: statements are finalized and Qt's queries deleted before the close, and db_
// lets go of the connection before removeDatabase, which expects no user left. Reopen runs this a
// second time when Open fails, so it must also work on a context already closed.
void TDbContext::CloseAll() noexcept {
  for (sqlite3_stmt* s : std::as_const(sqliteStatements_)) sqlite3_finalize(s);
  sqliteStatements_.clear();
  qDeleteAll(statements_);
  statements_.clear();
  pg_ = nullptr;
  sqlite_ = nullptr;
  inTransaction_ = false;
  inRead_ = false;
  db_.close();
  db_ = QSqlDatabase();
  QSqlDatabase::removeDatabase(name_);
}

// Returns quietly on SQLite, and while libpq does not report the connection as bad; the caller
// then treats the error as the statement's own.
void TDbContext::CheckBroken(const QString& why, bool duringCommit) {
  if (!pg_ || PQstatus(pg_) != CONNECTION_BAD) return;
  broken_ = true;
  brokenWhy_ = why;
  throw EDbUnavailable(why, duringCommit);
}

void TDbContext::SqliteFailed(const QSqlError& error) {
  bool ok = false;
  const int code = error.nativeErrorCode().toInt(&ok);
  if (ok && FileFailed(code)) {
    broken_ = true;
    brokenWhy_ = error.databaseText();
    throw EDbUnavailable(brokenWhy_, false);
  }
  throw EDbError(error);
}

bool TDbContext::Reopen() {
  CloseAll();
  try {
    // A file that went away is not made again empty: it must come back as it was.
    Open(false);
  } catch (const EPsError& e) {
    // Open can throw after db_ is already open; this leaves no half-made connection behind.
    CloseAll();
    broken_ = true;
    brokenWhy_ = e.message();
    // The wait is set from the current back-off, which is doubled afterwards: failures in a row
    // wait 100, 200, 400, 800 and then 1000 ms, where the cap cuts 1600.
    nextAttempt_ = Clock::now() + backoff_;
    backoff_ = std::min(backoff_ * 2, kMaxBackoff);
    ++g_failedReconnects;
    return false;
  }
  broken_ = false;
  backoff_ = kFirstBackoff;
  ++g_reconnects;
  return true;
}

void TDbContext::Ready(bool forRead) {
  const auto now = Clock::now();
  // Skipping the look does not skip the broken_ test below: a break already noticed is dealt with
  // on a read too.
  const bool look = !forRead || now - lastLook_ >= kReadLook;
  if (look) lastLook_ = now;
  if (look && !broken_ && pg_) {
    // An idle connection has nothing to read unless its server ended it meanwhile (a
    // restart sends a last error and closes it): one poll tells.
    pollfd p{PQsocket(pg_), POLLIN, 0};
    if (p.fd < 0 || poll(&p, 1, 0) > 0) {
      PQconsumeInput(pg_);
      broken_ = true;
      brokenWhy_ = QString::fromUtf8(PQerrorMessage(pg_)).trimmed();
      if (brokenWhy_.isEmpty()) brokenWhy_ = QStringLiteral("conexão encerrada pelo servidor");
    }
  } else if (look && !broken_ && sqlite_) {
    // A file moved or removed under the connection would take writes that nobody reads
    // again: the connection follows the address instead.
    int moved = 0;
    if (sqlite3_file_control(sqlite_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
        moved) {
      broken_ = true;
      brokenWhy_ = QStringLiteral("o arquivo %1 foi movido ou apagado").arg(url_.path);
    }
  }
  if (!broken_) return;
  // nextAttempt_ starts at the clock's epoch, so a first break is retried at once. Within the
  // back-off the last reason is raised again without an attempt.
  if (Clock::now() < nextAttempt_ || !Reopen()) throw EDbUnavailable(brokenWhy_, false);
}

// Ready comes first, so a ping may itself reopen the connection. An EPsError from any step ends as
// false with its message in *why. bound limits the wait for PostgreSQL's answer.
bool TDbContext::Ping(std::chrono::milliseconds bound, QString* why) {
  try {
    Ready();
    if (IsSQLite()) {
      // Reads the schema table from the file: a round trip to the disk, not to the cache of
      // this connection alone.
      TSqliteStatement st = SqliteOnce(QStringLiteral("SELECT COUNT(*) FROM PS_SCHEMA"), {});
      if (sqlite3_step(st.Get()) != SQLITE_ROW) st.Fail();
      return true;
    }
    if (!PQsendQuery(pg_, "SELECT 1")) CheckBroken(QString::fromUtf8(PQerrorMessage(pg_)));
    const auto end = Clock::now() + bound;
    while (PQisBusy(pg_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      pollfd p{PQsocket(pg_), POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, int(left.count())) == 0) {
        // No answer in time: the connection is made again before its next use.
        broken_ = true;
        // The late answer would still be pending on this connection and get in the way of the next
        // command.
        brokenWhy_ = QStringLiteral("sem resposta em %1 ms").arg(bound.count());
        *why = brokenWhy_;
        return false;
      }
      if (!PQconsumeInput(pg_)) CheckBroken(QString::fromUtf8(PQerrorMessage(pg_)));
    }
    bool ok = true;
    // libpq takes no new command until PQgetResult has returned null, so the results are drained
    // even after one failed.
    while (PGresult* r = PQgetResult(pg_)) {
      if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        ok = false;
        *why = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
      }
      PQclear(r);
    }
    if (!ok) CheckBroken(*why);
    return ok;
  } catch (const EPsError& e) {
    *why = e.message();
    return false;
  }
}

TDbRows* TDbContext::TryExec(const QString& sql, std::span<const QVariant> values,
                             QSqlError* error) {
  if (!pg_ && !db_.isOpen()) throw EDbUnavailable(brokenWhy_, false);
  // Statements are prepared on first use and kept under their exact sql text. The rows returned
  // belong to that kept statement, so callers must not delete them.
  TStatement* st = statements_.value(sql);
  if (!st) {
    auto made = std::make_unique<TStatement>();
    if (pg_) {
      // The name follows the cache size: with two statements kept, the next is psstmt_3. Names
      // stay unique because entries leave the cache only all together, when the connection closes.
      made->pgName = "psstmt_" + QByteArray::number(statements_.size() + 1);
      const TPgResult r = PgPrepare(pg_, made->pgName, ToNumberedSql(sql));
      if (!r.Ok()) {
        *error = r.Error();
        CheckBroken(error->databaseText());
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
    // Only a statement that was prepared reaches the cache, which owns it from here until
    // CloseAll; a failed one is freed by made.
    st = made.release();
    statements_.insert(sql, st);
  }
  if (pg_) {
    TPgResult r = PgExecPrepared(pg_, st->pgName, values);
    if (!r.Ok()) {
      *error = r.Error();
      st->rows.Finish();
      CheckBroken(error->databaseText());
      return nullptr;
    }
    st->rows = TDbRows(std::move(r));
    return &st->rows;
  }
  QSqlQuery* q = st->query.get();
  // Ends the previous run, which may still stand on a row, before new values are bound.
  q->finish();
  int i = 0;
  for (const QVariant& v : values) q->bindValue(i++, v);
  if (!q->exec()) {
    *error = q->lastError();
    bool ok = false;
    // toInt sets ok before the && reads it. A constraint violation is no file failure and goes
    // back as nullptr.
    if (FileFailed(error->nativeErrorCode().toInt(&ok)) && ok) SqliteFailed(*error);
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
  // Only one row is read, so the kept statement must be ended here or it would hold its read open.
  q.Finish();
  return n;
}

namespace {

// Values bound in order: text, integer, float or null.
void BindAll(const TSqliteStatement& st, std::span<const QVariant> values) {
  sqlite3_stmt* s = st.Get();
  int i = 0;
  for (const QVariant& v : values) {
    // SQLite numbers parameters from 1, so i is raised before its use.
    ++i;
    int rc = SQLITE_OK;
    // Tested before the type: a null QVariant can still carry one, and would be bound as 0 or as
    // empty text.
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
          // SQLITE_TRANSIENT makes SQLite copy the text, since t is gone at the end of this case.
          rc = sqlite3_bind_text(s, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
      }
    }
    if (rc != SQLITE_OK) st.Fail();
  }
}

// sql prepared on db; EDbError when SQLite refuses it.
sqlite3_stmt* Prepare(sqlite3* db, TDbContext* ctx, const QString& sql, unsigned flags) {
  sqlite3_stmt* s = nullptr;
  const QByteArray text = sql.toUtf8();
  // The temporary holds no statement, so its destructor has nothing to free; it is there for Fail,
  // which throws.
  if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), flags, &s, nullptr) != SQLITE_OK)
    TSqliteStatement(nullptr, db, ctx).Fail();
  return s;
}

}  // namespace

TSqliteStatement TDbContext::SqliteStatement(const QString& sql,
                                             std::initializer_list<QVariant> values) {
  if (!sqlite_) throw EDbUnavailable(brokenWhy_, false);
  sqlite3_stmt* s = sqliteStatements_.value(sql);
  if (!s) {
    s = Prepare(sqlite_, this, sql, SQLITE_PREPARE_PERSISTENT);
    sqliteStatements_.insert(sql, s);
  }
  // st borrows the kept statement. Two of them alive for the same sql would share one
  // sqlite3_stmt, so the first must go out of scope before that sql is asked for again.
  TSqliteStatement st(s, sqlite_, this);
  BindAll(st, std::span<const QVariant>(values.begin(), values.size()));
  return st;
}

TSqliteStatement TDbContext::SqliteOnce(const QString& sql, std::span<const QVariant> values) {
  if (!sqlite_) throw EDbUnavailable(brokenWhy_, false);
  // st owns the statement from here on, so it is finalized even when a bind below throws.
  TSqliteStatement st(Prepare(sqlite_, this, sql, 0), sqlite_, this, true);
  BindAll(st, values);
  return st;
}

void TDbContext::ExecDirect(const QString& sql) {
  if (pg_) {
    const TPgResult r = PgExec(pg_, sql, {});
    if (!r.Ok()) {
      // The text must be exactly "COMMIT", as Commit sends it, for a break here to be reported as
      // one of unknown outcome.
      CheckBroken(r.Error().databaseText(), sql == QLatin1String("COMMIT"));
      throw EDbError(r.Error());
    }
    return;
  }
  if (!db_.isOpen()) throw EDbUnavailable(brokenWhy_, false);
  QSqlQuery q(db_);
  if (!q.exec(sql)) {
    bool ok = false;
    if (FileFailed(q.lastError().nativeErrorCode().toInt(&ok)) && ok) SqliteFailed(q.lastError());
    throw EDbError(q.lastError());
  }
}

int TDbContext::PgSocket() const {
  return pg_ ? PQsocket(pg_) : -1;
}

std::vector<QString> TDbContext::TakeNotifications() {
  std::vector<QString> out;
  if (!pg_) throw EDbUnavailable(brokenWhy_, false);
  if (!PQconsumeInput(pg_) || PQstatus(pg_) == CONNECTION_BAD) {
    broken_ = true;
    brokenWhy_ = QString::fromUtf8(PQerrorMessage(pg_)).trimmed();
    throw EDbUnavailable(brokenWhy_, false);
  }
  // PQnotifies hands out only what PQconsumeInput has already read. The payload is copied before
  // the notification is freed.
  while (PGnotify* n = PQnotifies(pg_)) {
    out.push_back(QString::fromUtf8(n->extra));
    PQfreemem(n);
  }
  return out;
}

void TDbContext::Begin() {
  ExecDirect(IsSQLite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
  inTransaction_ = true;
}

void TDbContext::Commit() {
  // A statement left on a row would keep its read open past the COMMIT.
  for (TStatement* st : std::as_const(statements_)) st->rows.Finish();
  ExecDirect(QStringLiteral("COMMIT"));
  // Reached only when COMMIT succeeded. After a failure the flag stays set, so the Rollback from
  // TTransaction's destructor still acts.
  inTransaction_ = false;
}

void TDbContext::BeginRead() {
  if (!sqlite_ || inTransaction_ || inRead_) return;
  // A plain BEGIN takes no lock yet: the snapshot starts with the first read after it.
  const TSqliteStatement begin = SqliteStatement(QStringLiteral("BEGIN"), {});
  if (sqlite3_step(begin.Get()) != SQLITE_DONE) begin.Fail();
  inRead_ = true;
}

void TDbContext::EndRead() noexcept {
  if (!inRead_) return;
  inRead_ = false;
  if (!sqlite_) return;
  for (TStatement* st : std::as_const(statements_)) st->rows.Finish();
  // Nothing was written: a commit that fails (the file went away) is rolled back instead.
  for (const char* end : {"COMMIT", "ROLLBACK"}) {
    try {
      const TSqliteStatement st = SqliteStatement(QLatin1String(end), {});
      // Autocommit being on means no transaction is open any more, so there is nothing left to
      // roll back even if the step failed.
      if (sqlite3_step(st.Get()) == SQLITE_DONE || sqlite3_get_autocommit(sqlite_)) return;
    } catch (const EPsError&) {
    }
  }
}

void TDbContext::Rollback() noexcept {
  if (!inTransaction_) return;
  inTransaction_ = false;
  for (TStatement* st : std::as_const(statements_)) st->rows.Finish();
  if (pg_) {
    // The result is dropped: if the connection is gone, the server ends the transaction by itself.
    PgExec(pg_, QStringLiteral("ROLLBACK"), {});
    return;
  }
  if (!db_.isOpen()) return;
  QSqlQuery q(db_);
  q.exec(QStringLiteral("ROLLBACK"));
}

sqlite3* TDbContext::SqliteHandle() {
  if (IsSQLite() && !sqlite_) throw EDbUnavailable(brokenWhy_, false);
  return sqlite_;
}

pg_conn* TDbContext::PgHandle() {
  if (!IsSQLite() && !pg_) throw EDbUnavailable(brokenWhy_, false);
  return pg_;
}

void TDbContext::Failed(const QSqlError& error) {
  if (sqlite_) SqliteFailed(error);
  // Raises only for a broken connection; any other PostgreSQL error goes on to the EDbError below.
  CheckBroken(error.databaseText());
  throw EDbError(error);
}

}  // namespace ps::server

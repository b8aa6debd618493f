#pragma once
// One database connection of one thread, with its prepared statements kept for reuse and
// the transaction form that lets several writers share an SQLite file.

#include "common/Exceptions.h"
#include "db/DbRows.h"
#include "db/DbUrl.h"
#include "server/psServerExport.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

struct pg_conn;
struct sqlite3;
struct sqlite3_stmt;

namespace ps::server {

// A statement the database refused or could not run; the call stored nothing.
class PS_SERVER_EXPORT EDbError : public EPsError {
 public:
  explicit EDbError(const QSqlError& error);
};

// The connection broke (the server went away, the file moved or cannot be read) or cannot be
// opened again yet. Before a commit was sent nothing of the call was stored and it may be
// sent again; a break while the commit was on its way leaves its outcome unknown.
class PS_SERVER_EXPORT EDbUnavailable : public EPsError {
 public:
  EDbUnavailable(const QString& why, bool duringCommit);
  bool DuringCommit() const { return duringCommit_; }
  const QString& Why() const { return why_; }

 private:
  QString why_;
  bool duringCommit_;
};

// Process-wide SQLite settings; call before any connection is opened (memory statistics
// off: every allocation would otherwise take a global mutex; no mutex per connection, each
// being used by one thread at a time).
PS_SERVER_EXPORT void ConfigureSqliteLibrary();

// A statement of the connection's SQLite handle, bound and ready to step; reset (so it
// holds no read snapshot) when this goes out of scope, or finalized when it is its own.
class TDbContext;

class PS_SERVER_EXPORT TSqliteStatement {
 public:
  TSqliteStatement(sqlite3_stmt* statement, sqlite3* db, TDbContext* ctx, bool own = false)
      : statement_(statement), db_(db), ctx_(ctx), own_(own) {}
  ~TSqliteStatement();
  TSqliteStatement(TSqliteStatement&& other) noexcept
      : statement_(std::exchange(other.statement_, nullptr)),
        db_(other.db_),
        ctx_(other.ctx_),
        own_(other.own_) {}
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;
  sqlite3_stmt* Get() const { return statement_; }
  // The connection's last failure, with SQLite's extended code as the native code.
  QSqlError Error() const;
  // Raises EDbError with the connection's last message, or EDbUnavailable when the file
  // itself failed (it is then opened again before the next call).
  [[noreturn]] void Fail() const;

 private:
  sqlite3_stmt* statement_;
  sqlite3* db_;
  TDbContext* ctx_;
  bool own_;
};

class PS_SERVER_EXPORT TDbContext {
 public:
  // Opens a connection of the calling thread; EPsError when it cannot be opened.
  explicit TDbContext(const TDbUrl& url);
  ~TDbContext();
  TDbContext(const TDbContext&) = delete;
  TDbContext& operator=(const TDbContext&) = delete;

  QSqlDatabase& Db() { return db_; }
  bool IsSQLite() const { return url_.isSQLite(); }
  const TDbUrl& Url() const { return url_; }

  // Before each call: a connection that broke (or, on PostgreSQL, whose server has closed it
  // meanwhile) is opened again, at most once per back-off period (doubling from 100 ms to
  // 1 s while it keeps failing). EDbUnavailable when it cannot be used now. Before a read the
  // connection is looked at (a system call) at most every kReadLook: a read that meets a
  // broken connection runs again on a fresh one, and a moved file still reads as it was.
  static constexpr std::chrono::milliseconds kReadLook{100};
  void Ready(bool forRead = false);
  // Opens the connection again now, whatever the back-off says; false when that failed.
  bool Reopen();
  // A round trip to the database within bound; false with *why when there was none.
  bool Ping(std::chrono::milliseconds bound, QString* why);
  // Connections opened again after a break, and attempts that failed, in this process.
  static qint64 Reconnects();
  static qint64 FailedReconnects();

  // The prepared statement for sql ("?" placeholders), bound to values and executed; its
  // rows stay readable until the same statement runs again. On PostgreSQL the statement is
  // prepared on the connection's libpq handle and the values go as protocol parameters
  // (a QStringList or QVariantList as an array). Raises EDbError when it fails.
  TDbRows& Exec(const QString& sql, std::initializer_list<QVariant> values);
  // The first column of the first row of a read as a number; 0 when it has no row.
  qint64 ScalarInt(const QString& sql, std::initializer_list<QVariant> values);
  // The same, but a failure comes back as nullptr with *error set, for callers that tell
  // a constraint violation from other failures.
  TDbRows* TryExec(const QString& sql, std::initializer_list<QVariant> values, QSqlError* error) {
    return TryExec(sql, std::span<const QVariant>(values.begin(), values.size()), error);
  }
  // Both with values made at run time.
  TDbRows* TryExec(const QString& sql, std::span<const QVariant> values, QSqlError* error);
  TDbRows& Exec(const QString& sql, std::span<const QVariant> values);
  // SQLite only: sql prepared once on the connection's own handle, bound to values (text,
  // integer, float or null), for reads that Qt's wrapper would slow down.
  TSqliteStatement SqliteStatement(const QString& sql, std::initializer_list<QVariant> values);
  // The same, prepared for this one run and not kept: for statements of many rows, whose
  // text changes with their row count. Bound on the handle, since Qt's wrapper looks up
  // every parameter's name in a list of all of them (a statement of 5,000 values spent
  // most of its time there).
  TSqliteStatement SqliteOnce(const QString& sql, std::span<const QVariant> values);
  // Runs a statement without parameters (DDL, pragmas, transaction control), not cached.
  void ExecDirect(const QString& sql);

  // PostgreSQL: the socket of the connection (-1 when closed), to wait on for
  // notifications, and the payloads of those that arrived on channels it listens on (LISTEN,
  // through ExecDirect). EDbUnavailable when the connection broke.
  int PgSocket() const;
  std::vector<QString> TakeNotifications();

  // BEGIN IMMEDIATE on SQLite, so a writer takes the lock up front instead of failing
  // half-way; BEGIN on PostgreSQL.
  void Begin();
  void Commit();
  void Rollback() noexcept;
  // A read over several statements in one transaction: on SQLite one snapshot and one taking
  // of the file's read locks for all of them (each statement alone takes and drops them).
  // PostgreSQL is left to run each statement on its own (two more round trips would cost
  // more than they save). Not inside a write transaction.
  void BeginRead();
  void EndRead() noexcept;

  // The connection's own handles, for the reading of a report, which sets its own limits on
  // its statement; nullptr for the other database. EDbUnavailable while the connection is
  // down.
  sqlite3* SqliteHandle();
  pg_conn* PgHandle();
  // What a statement that failed on those handles raises: EDbUnavailable when the connection
  // itself broke, else EDbError.
  [[noreturn]] void Failed(const QSqlError& error);

 private:
  friend class TSqliteStatement;
  using Clock = std::chrono::steady_clock;
  void Open(bool mayCreate);
  void CloseAll() noexcept;
  // After a statement failed: raises EDbUnavailable when the connection itself broke.
  void CheckBroken(const QString& why, bool duringCommit = false);
  [[noreturn]] void SqliteFailed(const QSqlError& error);

  TDbUrl url_;
  QString name_;
  QSqlDatabase db_;
  struct TStatement {
    std::unique_ptr<QSqlQuery> query;  // SQLite
    QByteArray pgName;                 // PostgreSQL: prepared under this name
    TDbRows rows;
  };
  QHash<QString, TStatement*> statements_;
  pg_conn* pg_ = nullptr;
  sqlite3* sqlite_ = nullptr;
  QHash<QString, sqlite3_stmt*> sqliteStatements_;
  bool inTransaction_ = false;
  bool inRead_ = false;
  bool broken_ = false;
  Clock::time_point lastLook_{};
  QString brokenWhy_;
  Clock::time_point nextAttempt_{};
  std::chrono::milliseconds backoff_{100};
};

// A read transaction for the life of this object (TDbContext::BeginRead).
class PS_SERVER_EXPORT TReadTransaction {
 public:
  explicit TReadTransaction(TDbContext& ctx) : ctx_(ctx) { ctx_.BeginRead(); }
  ~TReadTransaction() { ctx_.EndRead(); }
  TReadTransaction(const TReadTransaction&) = delete;
  TReadTransaction& operator=(const TReadTransaction&) = delete;

 private:
  TDbContext& ctx_;
};

// Rolls back on every way out unless committed.
class PS_SERVER_EXPORT TTransaction {
 public:
  explicit TTransaction(TDbContext& ctx) : ctx_(ctx) { ctx_.Begin(); }
  ~TTransaction() {
    if (!done_) ctx_.Rollback();
  }
  void Commit() {
    ctx_.Commit();
    done_ = true;
  }

 private:
  TDbContext& ctx_;
  bool done_ = false;
};

}  // namespace ps::server

#pragma once
// One database connection of one thread, with its prepared statements kept for reuse and
// the transaction form that lets several writers share an SQLite file.

#include "common/Exceptions.h"
#include "db/DbUrl.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace ps::server {

// A statement the database refused or could not run; the call stored nothing.
class EDbError : public EPsError {
 public:
  explicit EDbError(const QSqlError& error);
};

// Process-wide SQLite settings; call before any connection is opened (memory statistics
// off: every allocation would otherwise take a global mutex).
void ConfigureSqliteLibrary();

// A statement of the connection's SQLite handle, bound and ready to step; reset (so it
// holds no read snapshot) when this goes out of scope.
class TSqliteStatement {
 public:
  TSqliteStatement(sqlite3_stmt* statement, sqlite3* db) : statement_(statement), db_(db) {}
  ~TSqliteStatement();
  TSqliteStatement(TSqliteStatement&& other) noexcept
      : statement_(std::exchange(other.statement_, nullptr)), db_(other.db_) {}
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;
  sqlite3_stmt* Get() const { return statement_; }
  // Raises EDbError with the connection's last message.
  [[noreturn]] void Fail() const;

 private:
  sqlite3_stmt* statement_;
  sqlite3* db_;
};

class TDbContext {
 public:
  // Opens a connection of the calling thread; EPsError when it cannot be opened.
  explicit TDbContext(const TDbUrl& url);
  ~TDbContext();
  TDbContext(const TDbContext&) = delete;
  TDbContext& operator=(const TDbContext&) = delete;

  QSqlDatabase& Db() { return db_; }
  bool IsSQLite() const { return url_.isSQLite(); }
  const TDbUrl& Url() const { return url_; }

  // The prepared statement for sql ("?" placeholders), bound to values and executed.
  // Raises EDbError when it fails.
  QSqlQuery& Exec(const QString& sql, std::initializer_list<QVariant> values);
  // The first column of the first row of a read as a number; 0 when it has no row.
  qint64 ScalarInt(const QString& sql, std::initializer_list<QVariant> values);
  // The same, but a failure comes back as nullptr with *error set, for callers that tell
  // a constraint violation from other failures.
  QSqlQuery* TryExec(const QString& sql, std::initializer_list<QVariant> values, QSqlError* error);
  // SQLite only: sql prepared once on the connection's own handle, bound to values (text,
  // integer, float or null), for reads that Qt's wrapper would slow down.
  TSqliteStatement SqliteStatement(const QString& sql, std::initializer_list<QVariant> values);
  // Runs a statement without parameters (DDL, pragmas), not cached.
  void ExecDirect(const QString& sql);

  // BEGIN IMMEDIATE on SQLite, so a writer takes the lock up front instead of failing
  // half-way; BEGIN on PostgreSQL.
  void Begin();
  void Commit();
  void Rollback() noexcept;

 private:
  TDbUrl url_;
  QString name_;
  QSqlDatabase db_;
  QHash<QString, QSqlQuery*> statements_;
  sqlite3* sqlite_ = nullptr;
  QHash<QString, sqlite3_stmt*> sqliteStatements_;
  bool inTransaction_ = false;
};

// Rolls back on every way out unless committed.
class TTransaction {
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

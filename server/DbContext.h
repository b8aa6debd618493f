#pragma once
// One database connection of one thread, with its prepared statements kept for reuse and
// the transaction form that lets several writers share an SQLite file.

#include "db/DbUrl.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace ps::server {

class TDbContext {
 public:
  // Opens a connection of the calling thread; EPsError when it cannot be opened.
  explicit TDbContext(const TDbUrl& url);
  ~TDbContext();
  TDbContext(const TDbContext&) = delete;
  TDbContext& operator=(const TDbContext&) = delete;

  QSqlDatabase& db() { return db_; }
  bool isSQLite() const { return url_.isSQLite(); }
  const TDbUrl& url() const { return url_; }

  // The prepared statement for sql ("?" placeholders), bound to values and executed.
  // Raises ERpcError(kDatabaseError) when it fails.
  QSqlQuery& exec(const QString& sql, std::initializer_list<QVariant> values);
  // The same, but a failure comes back as nullptr with *error set, for callers that tell
  // a constraint violation from other failures.
  QSqlQuery* tryExec(const QString& sql, std::initializer_list<QVariant> values, QSqlError* error);
  // Runs a statement without parameters (DDL, pragmas), not cached.
  void execDirect(const QString& sql);

  // BEGIN IMMEDIATE on SQLite, so a writer takes the lock up front instead of failing
  // half-way; BEGIN on PostgreSQL.
  void begin();
  void commit();
  void rollback() noexcept;

 private:
  TDbUrl url_;
  QString name_;
  QSqlDatabase db_;
  QHash<QString, QSqlQuery*> statements_;
  bool inTransaction_ = false;
};

// Rolls back on every way out unless committed.
class TTransaction {
 public:
  explicit TTransaction(TDbContext& ctx) : ctx_(ctx) { ctx_.begin(); }
  ~TTransaction() {
    if (!done_) ctx_.rollback();
  }
  void commit() {
    ctx_.commit();
    done_ = true;
  }

 private:
  TDbContext& ctx_;
  bool done_ = false;
};

}  // namespace ps::server

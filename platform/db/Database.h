#pragma once
// Opening a database connection from its address, and named parameters that work the same
// on every Qt driver.

#include "db/DbUrl.h"
#include "db/psDbExport.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

namespace ps {

// Opens (or reopens) the named connection for url, in the calling thread (Qt connections
// belong to the thread that opened them). SQLite: WAL journal, a busy timeout and foreign
// keys on, so several threads and processes can share the file. PostgreSQL: the url's
// schema becomes the search_path. Raises EPsError with a Portuguese message on failure; the
// message never carries the password. Without mayCreate a missing SQLite file is a failure
// instead of a new, empty database.
PS_DB_EXPORT QSqlDatabase OpenDatabase(const TDbUrl& url, const QString& connectionName,
                                       bool mayCreate = true);
PS_DB_EXPORT QSqlDatabase OpenDatabase(const QString& url, const QString& connectionName);

// A statement with ":NAME" placeholders turned into positional ones. Every occurrence
// becomes its own "?", so a name used twice is bound twice; text inside quotes,
// PostgreSQL "::" casts and comments are left alone.
struct TPositionalSql {
  QString sql;
  QStringList names;  // parameter name of each "?", in order, upper case
};
PS_DB_EXPORT TPositionalSql ToPositionalSql(const QString& sql);

// The statement with each ":NAME" placeholder (found as ToPositionalSql finds them)
// replaced by replacement(upper-case name), e.g. a list parameter spread into one
// placeholder per element.
PS_DB_EXPORT QString ReplaceSqlParams(
    const QString& sql, const std::function<QString(const QString& name)>& replacement);

// The statement with each "?" placeholder (outside quotes and comments) numbered "$1",
// "$2"... in order, as PostgreSQL's own parameters are written.
PS_DB_EXPORT QString ToNumberedSql(const QString& sql);

// The host's shared connection, a named connection "dtmDBGeral" on the UI thread; the
// screens' look-up queries run on it.
inline constexpr const char* kDBGeralName = "dtmDBGeral";
PS_DB_EXPORT void OpenDBGeral(const QString& url);  // EPsError on failure
PS_DB_EXPORT void CloseDBGeral();
PS_DB_EXPORT QSqlDatabase dtmDBGeral();  // invalid QSqlDatabase while not opened

}  // namespace ps

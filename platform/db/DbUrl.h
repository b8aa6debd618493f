#pragma once
// Database addresses as the suite writes them:
//   sqlite:PATH
//   postgresql://user[:password]@host[:port][,host[:port]...]/database[?OPTIONS]
// Options: schema=NAME puts every table of the connection in that PostgreSQL schema
// (search_path), so several data sets can share one database; target_session_attrs=VALUE
// (libpq's) makes a connection to several hosts take the first that matches, read-write
// being the primary of a replicated cluster; password=... is the password, as before the
// host; the other options are libpq's own (sslmode, sslrootcert, sslcert, sslkey, ...: see
// KnownDbUrlOptions), given to it as they are. Any other option is refused, so none is
// dropped unseen.

#include "db/psDbExport.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace ps {

struct TDbHost {
  QString name;
  int port = 5432;
};

struct PS_DB_EXPORT TDbUrl {
  enum class Kind { SQLite, PostgreSQL };
  Kind kind = Kind::SQLite;
  QString path;                // SQLite file
  std::vector<TDbHost> hosts;  // PostgreSQL: one or more, tried in order
  QString targetSessionAttrs;  // empty: libpq's default (any)
  QString user;
  QString password;  // never logged; Display() leaves it out
  QString database;
  QString schema;
  // libpq options of the address other than the above, in their order.
  std::vector<std::pair<QString, QString>> options;

  bool isSQLite() const { return kind == Kind::SQLite; }
  QString driverName() const;  // QSQLITE or QPSQL
  QString Display() const;     // the address without its password, for messages and logs
};

// Parses url; on failure returns nothing and sets *error to a Portuguese message.
PS_DB_EXPORT std::optional<TDbUrl> ParseDbUrl(const QString& url, QString* error = nullptr);

// Every option a PostgreSQL address may carry.
PS_DB_EXPORT QStringList KnownDbUrlOptions();

}  // namespace ps

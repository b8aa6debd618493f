#pragma once
// Database addresses as the suite writes them:
//   sqlite:PATH
//   postgresql://user[:password]@host[:port]/database[?schema=NAME]
// The optional schema puts every table of the connection in that PostgreSQL schema
// (search_path), so several data sets can share one database.

#include <QString>

#include <optional>

namespace ps {

struct TDbUrl {
  enum class Kind { SQLite, PostgreSQL };
  Kind kind = Kind::SQLite;
  QString path;      // SQLite file
  QString host;      // PostgreSQL
  int port = 5432;
  QString user;
  QString password;  // never logged; Display() leaves it out
  QString database;
  QString schema;

  bool isSQLite() const { return kind == Kind::SQLite; }
  QString driverName() const;  // QSQLITE or QPSQL
  QString Display() const;     // the address without its password, for messages and logs
};

// Parses url; on failure returns nothing and sets *error to a Portuguese message.
std::optional<TDbUrl> ParseDbUrl(const QString& url, QString* error = nullptr);

}  // namespace ps

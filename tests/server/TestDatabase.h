#pragma once
// A fresh, empty data set for one test: an SQLite file in a temporary folder, or a
// PostgreSQL schema of its own (dropped afterwards) when PREVSAIDA_TEST_PG_URL is set.
// On PostgreSQL the data set belongs to the server's role of scripts/pg-test-cluster.sh
// (no superuser); the clerks' role reads it through ClerkUrl.

#include "db/DbUrl.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace pstest {

// "sqlite" or "postgresql"; the URL of a fresh, empty data set, or nothing when the
// backend is not available here.
class TTestDatabase {
 public:
  explicit TTestDatabase(const std::string& backend);
  ~TTestDatabase();
  bool available() const { return !url_.isEmpty(); }
  // The address the server uses.
  const QString& url() const { return url_; }
  ps::TDbUrl parsed() const { return *ps::ParseDbUrl(url_); }
  // The address a clerk's desktop uses for the registers' look-ups. On PostgreSQL the
  // clerks' role (PREVSAIDA_TEST_PG_CLERK_URL) is first granted what an office grants it:
  // the schema and SELECT on EMPRESA and FORNECEDOR, which must exist by then. On SQLite
  // the same file as the server's.
  QString ClerkUrl();

 private:
  QString url_;
  QString schema_;
  QString baseUrl_;
  std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace pstest

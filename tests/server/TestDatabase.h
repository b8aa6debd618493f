#pragma once
// A fresh, empty data set for one test: an SQLite file in a temporary folder, or a
// PostgreSQL schema of its own (dropped afterwards) when PREVSAIDA_TEST_PG_URL is set.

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
  const QString& url() const { return url_; }
  ps::TDbUrl parsed() const { return *ps::ParseDbUrl(url_); }

 private:
  QString url_;
  QString schema_;
  QString baseUrl_;
  std::unique_ptr<QTemporaryDir> dir_;
};

}  // namespace pstest

#pragma once
// A fresh database (an SQLite file, or a PostgreSQL schema of its own when
// PREVSAIDA_TEST_PG_URL is set) with the schema, a small register and one operator, and
// the real server listening on a loopback port. Calls go through the real client.

#include "TestCertificate.h"
#include "TestDatabase.h"
#include "common/DateUtils.h"
#include "net/Session.h"
#include "net/TNetConnection.h"
#include "rpc/RpcError.h"
#include "server/DbContext.h"
#include "server/HttpServer.h"
#include "server/Schema.h"
#include "server/Secrets.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pstest {

// Raw HTTP POST to 127.0.0.1:port/rpc; for bodies the real client would never send.
struct TRawReply {
  int status = 0;
  QJsonObject json;
  std::string body;
};
TRawReply RawPost(int port, const std::string& body, const std::string& authorization = {});
// GET of target at 127.0.0.1:port; status 0 when no reply came.
TRawReply RawGet(int port, const std::string& target);

// The server's call log, kept for the test to read while the server runs.
class TCallLog {
 public:
  void Attach(ps::server::TServerConfig& config) {
    config.log = [this](const QString& line) {
      std::lock_guard lock(mutex_);
      lines_ << line;
    };
  }
  QStringList Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
};

inline double Ole(int y, int m, int d) {
  return ps::DateToOle(QDate(y, m, d));
}

// Operator "ana" (password "senha-ana") may use 01 and 02; company 03 exists but is not
// hers. Suppliers S1 (CNPJ) and S2 (CPF), S3 with a name full of quotes. No server.
// The parameter names the database ("sqlite", "postgresql"); ServerTest also takes
// "sqlite_tls" and "postgresql_tls": the same over HTTPS.
class DatabaseTest : public ::testing::TestWithParam<std::string> {
 protected:
  std::string backend() const { return GetParam().substr(0, GetParam().find('_')); }

  void SetUp() override;
  void TearDown() override;

  void Exec(const QString& sql, std::initializer_list<QVariant> values = {});
  int Count(const QString& where = {});
  // A few entries of 01, 02 and 03 around January 2024; returns how many.
  int SeedEntries();

  std::unique_ptr<TTestDatabase> db_;
  std::unique_ptr<ps::server::TDbContext> ctx_;
};

// The same with the real server listening on a loopback port and the real client logged in.
class ServerTest : public DatabaseTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Real client call on the server object; the session token is the logged-in one.
  QJsonObject Call(const QString& method, const QJsonArray& params);
  // The result's data packet rows, after checking that the call succeeded.
  QJsonArray Rows(const QString& method, const QJsonArray& params);
  int ErrorCode(const QJsonObject& reply) const;
  void StartServer(ps::server::TServerConfig config = {});

  bool tls() const { return GetParam().ends_with("_tls"); }

  std::unique_ptr<ps::server::TServer> server_;
  std::unique_ptr<ps::TNetConnection> net_;
  int port_ = 0;
  // Over HTTPS: a certificate for 127.0.0.1 made for the test, and the client trusts it.
  QTemporaryDir tlsDir_;
  TTestCertificate certificate_;
};

}  // namespace pstest

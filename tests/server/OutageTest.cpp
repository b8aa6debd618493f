// The server outliving its database: PostgreSQL restarted, or stopped and started again,
// and an SQLite file moved away and back, while clients read and write. Every call during
// the outage fails with a code that says whether it may be sent again; afterwards every
// call succeeds, logins included; every write reported stored is there, and none twice.

#include "PgCluster.h"
#include "ServerFixture.h"
#include "TestPackets.h"
#include "rpc/Envelope.h"
#include "rpc/RpcError.h"
#include "server/DbContext.h"
#include "server/HttpServer.h"
#include "server/Operators.h"
#include "server/Schema.h"
#include "server/Secrets.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace pstest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Body(const char* method, const QJsonArray& params) {
  return ps::rpc::Encode(
             ps::rpc::Request(QStringLiteral("TSR01300.rdmPrevSaida.") + QLatin1String(method),
                              params, 1))
      .toStdString();
}

// 0 for a result, the error's code, or -1 when no reply came.
int CodeOf(const TRawReply& r) {
  if (r.json.contains(QStringLiteral("result"))) return 0;
  if (r.json.contains(QStringLiteral("error"))) return r.json["error"]["code"].toInt();
  return -1;
}

// The status of GET /ready.
int Ready(int port) {
  return RawGet(port, "/ready").status;
}

std::string LoginToken(int port) {
  const TRawReply r = RawPost(port, Body("Login", {"ana", "senha-ana"}));
  return r.json["result"]["token"].toString().toStdString();
}

// Eight clients, each writing entries of its own supplier on consecutive days and reading
// them back, until stopped. What each write was told is kept by day.
class TClients {
 public:
  explicit TClients(int port) : port_(port), auth_("Bearer " + LoginToken(port)) {}
  ~TClients() { Stop(); }

  void Start() {
    for (int i = 0; i < kClients; ++i) threads_.emplace_back([this, i] { Run(i); });
  }
  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  // Successes of every client counted from now on.
  void Mark() {
    std::lock_guard lock(mutex_);
    since_.assign(kClients, 0);
  }
  bool EachSucceededSinceMark(int times) {
    std::lock_guard lock(mutex_);
    for (int n : since_)
      if (n < times) return false;
    return !since_.empty();
  }
  bool Ready() const { return !auth_.empty() && auth_ != "Bearer "; }

  static constexpr int kClients = 8;
  static QString Supplier(int client) { return QStringLiteral("S%1").arg(client + 1); }
  static QDate Day(int n) { return QDate(2030, 1, 1).addDays(n); }

  std::mutex mutex_;
  std::map<std::pair<int, int>, int> told_;  // (client, day) -> code of the last answer
  std::map<int, int> codes_;                 // every code answered, and how often
  std::vector<int> since_;

 private:
  void Run(int client) {
    int day = 0;
    while (!stop_) {
      const QJsonObject cs =
          set(kFornData, {QJsonObject{{"op", "insert"},
                                      {"values", QJsonArray{"01", Supplier(client),
                                                            ps::DateToOle(Day(day)), 1.0 + day}}}});
      const int wrote = CodeOf(RawPost(port_, Body("SetFornData", {cs}), auth_));
      const int read =
          CodeOf(RawPost(port_,
                         Body("GetFornData", {"01", Supplier(client), ps::DateToOle(Day(0)),
                                              ps::DateToOle(Day(day + 1))}),
                         auth_));
      {
        std::lock_guard lock(mutex_);
        told_[{client, day}] = wrote;
        ++codes_[wrote];
        ++codes_[read];
        if (!since_.empty()) since_[size_t(client)] += wrote == 0 && read == 0;
      }
      // Nothing was stored: the same entry is sent again. Stored, or perhaps stored (the
      // database went away during its commit): the next day.
      if (wrote != ps::rpc::kDatabaseUnavailable) ++day;
      if (wrote != 0) std::this_thread::sleep_for(20ms);
    }
  }

  int port_;
  std::string auth_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

class Outage : public ::testing::Test {
 protected:
  void Prepare(const QString& url) {
    ps::server::InitSecrets();
    ctx_ = std::make_unique<ps::server::TDbContext>(*ps::ParseDbUrl(url));
    ps::server::MigrateSchema(*ctx_);
    ctx_->Exec(QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Um')"), {})
        .Finish();
    for (int i = 0; i < TClients::kClients; ++i)
      ctx_->Exec(
              QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, "
                             "IDTPIJURFORN) VALUES (?, ?, ?, 'J')"),
              {TClients::Supplier(i), QStringLiteral("1122233300%1").arg(i), TClients::Supplier(i)})
          .Finish();
    ps::server::SetOperator(*ctx_, QStringLiteral("ana"), QStringList{QStringLiteral("01")},
                            QStringLiteral("senha-ana"));
    ps::server::TServerConfig config;
    config.database = *ps::ParseDbUrl(url);
    config.listenPort = 0;
    config.threads = 4;
    server_ = std::make_unique<ps::server::TServer>(config);
    server_->Start();
    clients_ = std::make_unique<TClients>(server_->Port());
    ASSERT_TRUE(clients_->Ready());
    clients_->Start();
    std::this_thread::sleep_for(1s);
  }

  // After the database is back: every client reads and writes again, a new login works.
  void ExpectRecovered() {
    clients_->Mark();
    const auto deadline = Clock::now() + 60s;
    while (!clients_->EachSucceededSinceMark(3) && Clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(clients_->EachSucceededSinceMark(3)) << "some client never succeeded again";
    const TRawReply login = RawPost(server_->Port(), Body("Login", {"ana", "senha-ana"}));
    EXPECT_EQ(CodeOf(login), 0) << login.body;
    EXPECT_EQ(Ready(server_->Port()), 200);
  }

  // Stops the clients, then checks the database against what they were told.
  void ExpectEveryStoredWriteOnce() {
    clients_->Stop();
    ctx_->Ready();
    std::set<std::pair<int, int>> stored;
    ps::TDbRows& rows = ctx_->Exec(
        QStringLiteral("SELECT CDFORNECED, DTPREVSAIDA FROM PREVSAIDA WHERE CDEMPRESA = '01'"), {});
    while (rows.Next())
      stored.insert({rows.Value(0).toString().mid(1).toInt() - 1,
                     int(TClients::Day(0).daysTo(rows.Value(1).toDate()))});
    rows.Finish();
    ps::TDbRows& twice = ctx_->Exec(
        QStringLiteral("SELECT COUNT(*) FROM (SELECT CDFORNECED, DTPREVSAIDA FROM PREVSAIDAHIST "
                       "WHERE IDOPERACAO = 'I' GROUP BY CDFORNECED, DTPREVSAIDA HAVING COUNT(*) > "
                       "1) T"),
        {});
    ASSERT_TRUE(twice.Next());
    EXPECT_EQ(twice.Value(0).toInt(), 0) << "an entry was inserted twice";
    twice.Finish();
    int ok = 0;
    for (const auto& [key, code] : clients_->told_) {
      SCOPED_TRACE(QStringLiteral("client %1 day %2 code %3")
                       .arg(key.first)
                       .arg(key.second)
                       .arg(code)
                       .toStdString());
      if (code == 0) {
        ++ok;
        EXPECT_TRUE(stored.count(key)) << "a write reported stored is missing";
      } else if (code == ps::rpc::kDatabaseUnavailable) {
        // The last answer for that entry said nothing was stored.
        EXPECT_FALSE(stored.count(key)) << "a write said not stored is there";
      }
    }
    EXPECT_GT(ok, 0);
    for (const auto& [code, n] : clients_->codes_)
      EXPECT_TRUE(code == 0 || code == ps::rpc::kDatabaseUnavailable ||
                  code == ps::rpc::kOutcomeUnknown)
          << "code " << code << " answered " << n << " times";
    EXPECT_GT(clients_->codes_[ps::rpc::kDatabaseUnavailable], 0) << "the outage went unseen";
  }

  void TearDown() override {
    clients_.reset();
    server_.reset();
    ctx_.reset();
  }

  std::unique_ptr<ps::server::TDbContext> ctx_;
  std::unique_ptr<ps::server::TServer> server_;
  std::unique_ptr<TClients> clients_;
};

TEST_F(Outage, PostgreSQLRestartedOrStoppedAndStartedUnderEightClients) {
  TPgCluster cluster;
  if (!cluster.available()) GTEST_SKIP() << cluster.why().toStdString();
  Prepare(cluster.url());
  const qint64 reconnects = ps::server::TDbContext::Reconnects();

  ASSERT_TRUE(cluster.Run("restart")) << cluster.why().toStdString();
  ExpectRecovered();

  ASSERT_TRUE(cluster.Run("halt")) << cluster.why().toStdString();
  // Logins while the database is away are refused as such, and count as no failed attempt:
  // more of them than the address's lockout takes.
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(CodeOf(RawPost(server_->Port(), Body("Login", {"ana", "senha-ana"}))),
              ps::rpc::kDatabaseUnavailable);
  EXPECT_EQ(Ready(server_->Port()), 503);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(cluster.Run("resume")) << cluster.why().toStdString();
  ExpectRecovered();

  EXPECT_GT(ps::server::TDbContext::Reconnects(), reconnects);
  ExpectEveryStoredWriteOnce();
}

TEST_F(Outage, SqliteFileMovedAwayAndBackUnderEightClients) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("prevsaida.db"));
  const QString away = dir.filePath(QStringLiteral("away.db"));
  Prepare(QStringLiteral("sqlite:") + file);

  // While the file is not where the address says, nothing may be written to another one:
  // no empty database is made in its place.
  ASSERT_TRUE(QFile::rename(file, away));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(Ready(server_->Port()), 503);
  EXPECT_FALSE(QFile::exists(file));
  ASSERT_TRUE(QFile::rename(away, file));
  ExpectRecovered();
  ExpectEveryStoredWriteOnce();
}

}  // namespace
}  // namespace pstest

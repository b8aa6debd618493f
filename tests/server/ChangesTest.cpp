// AguardaAlteracoes against the real server on loopback, on SQLite and (when configured)
// PostgreSQL: the version each stored change raises, what changed since a version, the wait
// that a change ends (stored by this server or by another process on the same database),
// the wait that runs out, and a waiting call that holds no worker of the server.

#include "ServerFixture.h"
#include "ServerProcess.h"
#include "TestPackets.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QDateTime>
#include <QThread>

#include <chrono>
#include <future>
#include <memory>

namespace pstest {
namespace {

const QString kWait = QStringLiteral("AguardaAlteracoes");
const QJsonValue kNone = QJsonValue::Null;  // an entry removed

// One changed entry as the reply gives it.
struct TChanged {
  QString supplier;
  double date;
  QJsonValue amount;
  QString operatorName;
  QString taxId;
  bool operator==(const TChanged&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TChanged& c) {
  return os << c.supplier.toStdString() << '/' << c.date << ' ' << json(c.amount) << ' '
            << c.operatorName.toStdString() << ' ' << c.taxId.toStdString();
}

class Changes : public ServerTest {
 protected:
  // The version and the changed entries of a reply; every row's time is the server's.
  static qint64 Version(const QJsonObject& reply) {
    EXPECT_TRUE(reply.contains(QStringLiteral("result"))) << json(reply);
    return reply["result"]["version"].toInteger();
  }
  static std::vector<TChanged> Changed(const QJsonObject& reply) {
    std::vector<TChanged> out;
    const QJsonObject packet = reply["result"]["changes"].toObject();
    QStringList names;
    for (const QJsonValue& f : packet["fields"].toArray()) names << f["name"].toString();
    EXPECT_EQ(names, (QStringList{"CDFORNECED", "DTPREVSAIDA", "VRPREVSAIDA", "NMOPERADOR",
                                  "DTHORA", "NRINSJURFORN", "NMRAZSOCFORN", "IDTPIJURFORN"}));
    for (const QJsonValue& v : packet["rows"].toArray()) {
      const QJsonArray r = v.toArray();
      EXPECT_TRUE(QDateTime::fromString(r[4].toString(), Qt::ISODateWithMs).isValid()) << json(r);
      out.push_back({r[0].toString(), r[1].toDouble(), r[2], r[3].toString(), r[5].toString()});
    }
    return out;
  }
  QJsonObject Store(const QJsonArray& changes) {
    const QJsonObject reply = Call(QStringLiteral("SetFornData"), {set(kFornData, changes)});
    EXPECT_TRUE(reply.contains(QStringLiteral("result"))) << json(reply);
    return reply;
  }
  // The call on a connection of its own, on a thread of its own, as the screen makes it.
  static std::future<QJsonObject> Waiting(const QJsonArray& params, int port = 0) {
    return std::async(std::launch::async, [params, port] {
      ps::TNetConnection net(QStringLiteral("netAlteracoes"));
      net.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
      if (port) net.Port = port;
      return net.AppServer().Call(kWait, params);
    });
  }
  // Until the server holds n waiting calls, at most a few seconds.
  bool WaitingBecomes(int n) {
    for (int i = 0; i < 500 && server_->WaitingCalls() != n; ++i) QThread::msleep(10);
    return server_->WaitingCalls() == n;
  }
};

TEST_P(Changes, EachStoredChangeRaisesTheVersionAndTellsTheLastStateOfEveryEntry) {
  const qint64 start = Version(Call(kWait, {"01", kJan1, kJan31, 0}));
  EXPECT_GE(start, 1);
  EXPECT_TRUE(Changed(Call(kWait, {"01", kJan1, kJan31, 0})).empty());

  Store({ins(e("01", "S1", kJan15, 10)), ins(e("01", "S2", kJan15, 20)),
         ins(e("01", "S1", kFeb1, 30))});
  const qint64 afterInsert = Version(Call(kWait, {"01", kJan1, kJan31, 0}));
  EXPECT_EQ(afterInsert, start + 1);
  Store({mod(e("01", "S1", kJan15, 10), e("01", "S1", kJan15, 15.5))});
  ASSERT_TRUE(Call(QStringLiteral("DeletaFornData"), {"01", kJan15}).contains("result"));
  // Another company's change and a removal of nothing leave 01 where it is.
  Store({ins(e("02", "S1", kJan15, 1))});
  ASSERT_TRUE(Call(QStringLiteral("DeletaFornData"), {"01", kJan1}).contains("result"));
  const QJsonObject since = Call(kWait, {"01", kJan1, kJan31, start});
  EXPECT_EQ(Version(since), start + 3);
  // January's entries only, each once: S1 inserted, changed and removed; S2 inserted and
  // removed. The supplier's columns come along for a row new to the screen.
  EXPECT_EQ(Changed(since),
            (std::vector<TChanged>{{"S1", kJan15.toDouble(), kNone, "ana", "11222333000181"},
                                   {"S2", kJan15.toDouble(), kNone, "ana", "12345678909"}}));
  EXPECT_EQ(Changed(Call(kWait, {"01", kFeb1, kFeb29, start})),
            (std::vector<TChanged>{{"S1", kFeb1.toDouble(), 30.0, "ana", "11222333000181"}}));
  EXPECT_EQ(Changed(Call(kWait, {"01", kJan1, kJan31, afterInsert})),
            (std::vector<TChanged>{{"S1", kJan15.toDouble(), kNone, "ana", "11222333000181"},
                                   {"S2", kJan15.toDouble(), kNone, "ana", "12345678909"}}));
  // A version the server never gave (a database put back from a copy): answered at once
  // with the server's.
  const QJsonObject ahead = Call(kWait, {"01", kJan1, kJan31, start + 1000});
  EXPECT_EQ(Version(ahead), start + 3);
  EXPECT_TRUE(Changed(ahead).empty());
}

TEST_P(Changes, AMonthCopyAndAModifyRaiseTheVersionAndTellTheNewAmounts) {
  Store({ins(e("01", "S1", kJan15, 10))});
  const qint64 start = Version(Call(kWait, {"01", kFeb1, kFeb29, 0}));
  ASSERT_TRUE(Call(QStringLiteral("CopiaMes"), {"01", kJan1, kFeb1, ""}).contains("result"));
  EXPECT_EQ(
      Changed(Call(kWait, {"01", kFeb1, kFeb29, start})),
      (std::vector<TChanged>{{"S1", d(2024, 2, 15).toDouble(), 10.0, "ana", "11222333000181"}}));
}

TEST_P(Changes, TheCompanyIsCheckedAndInABatchTheCallNeverWaits) {
  EXPECT_EQ(ErrorCode(Call(kWait, {"03", kJan1, kJan31, 0})), ps::rpc::kCompanyDenied);
  EXPECT_EQ(ErrorCode(Call(kWait, {"01", kJan1, kJan31, -1})), ps::rpc::kInvalidParams);
  EXPECT_EQ(ErrorCode(Call(kWait, {"01", kJan1, kJan31})), ps::rpc::kInvalidParams);
  const qint64 now = Version(Call(kWait, {"01", kJan1, kJan31, 0}));
  // The server's own wait time is 25 s: a batch that waited would run the client's 3 s out.
  net_->CallTimeoutMs = 3000;
  const std::vector<ps::TReplyText> batch = net_->AppServer().CallBatch(
      {{kWait, {"01", kJan1, kJan31, 0}}, {kWait, {"01", kJan1, kJan31, now}}});
  ASSERT_EQ(batch.size(), 2u);
  for (const ps::TReplyText& r : batch)
    EXPECT_EQ(
        Version(QJsonDocument::fromJson(QByteArray::fromStdString(std::string(r.Text()))).object()),
        now)
        << r.Text();
  EXPECT_EQ(server_->WaitingCalls(), 0);
}

TEST_P(Changes, AWaitingCallIsAnsweredByTheNextChangeOfItsCompany) {
  const qint64 start = Version(Call(kWait, {"01", kJan1, kJan31, 0}));
  auto waiting = Waiting({"01", kJan1, kJan31, start});
  ASSERT_TRUE(WaitingBecomes(1));
  // Another company's change does not end it.
  Store({ins(e("02", "S1", kJan15, 1))});
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  Store({ins(e("01", "S2", kJan15, 42))});
  const QJsonObject reply = waiting.get();
  EXPECT_EQ(Version(reply), start + 1);
  EXPECT_EQ(Changed(reply),
            (std::vector<TChanged>{{"S2", kJan15.toDouble(), 42.0, "ana", "12345678909"}}));
  EXPECT_EQ(server_->WaitingCalls(), 0);
}

TEST_P(Changes, AWaitWithNothingStoredEndsWithTheSameVersion) {
  ps::server::TServerConfig config;
  config.changeWait = std::chrono::milliseconds(300);
  StartServer(config);
  const qint64 start = Version(Call(kWait, {"01", kJan1, kJan31, 0}));
  const QJsonObject reply = Waiting({"01", kJan1, kJan31, start}).get();
  EXPECT_EQ(Version(reply), start);
  EXPECT_TRUE(Changed(reply).empty());
}

TEST_P(Changes, AChangeStoredByAnotherServerProcessEndsTheWait) {
  TServeProcess other(db_->url());
  ASSERT_GT(other.port(), 0);
  const qint64 start = Version(Call(kWait, {"01", kJan1, kJan31, 0}));
  auto waiting = Waiting({"01", kJan1, kJan31, start});
  ASSERT_TRUE(WaitingBecomes(1));
  const QJsonObject stored = CallServer(other.port(), QStringLiteral("SetFornData"),
                                        {set(kFornData, {ins(e("01", "S1", kJan31, 7))})});
  ASSERT_TRUE(stored.contains("result")) << json(stored);
  // Were the other process's change not heard, the wait would run its 25 s out and come
  // back with the same version.
  const QJsonObject reply = waiting.get();
  EXPECT_EQ(Version(reply), start + 1);
  EXPECT_EQ(Changed(reply),
            (std::vector<TChanged>{{"S1", kJan31.toDouble(), 7.0, "ana", "11222333000181"}}));

  // And the other way round: this server's change reaches a call waiting on the other.
  auto there = Waiting({"01", kJan1, kJan31, start + 1}, other.port());
  QThread::msleep(300);
  Store({ins(e("01", "S2", kJan31, 8))});
  EXPECT_EQ(Version(there.get()), start + 2);
}

TEST_P(Changes, WaitingCallsHoldNoWorkerAndEndWhenTheirClientLeaves) {
  ps::server::TServerConfig config;
  config.threads = 2;
  StartServer(config);
  const qint64 start = Version(Call(kWait, {"01", kJan1, kJan31, 0}));
  std::vector<std::future<QJsonObject>> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(Waiting({"01", kJan1, kJan31, start}));
  ASSERT_TRUE(WaitingBecomes(8));
  // Two workers, eight waiting calls: a read still gets its answer within its time-out.
  net_->CallTimeoutMs = 3000;
  EXPECT_EQ(Rows(QStringLiteral("GetFornForn"), {"01", kJan1, kJan31}).size(), 0);

  // A client that closes its socket while it waits takes its wait away.
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context ioc;
  asio::ip::tcp::socket socket(ioc);
  socket.connect({asio::ip::make_address("127.0.0.1"), quint16(port_)});
  http::request<http::string_body> req(http::verb::post, "/rpc", 11);
  req.set(http::field::content_type, "application/json");
  req.set(http::field::authorization, "Bearer " + ps::TSession::Instance().token.toStdString());
  req.body() = QJsonDocument(QJsonObject{{"jsonrpc", "2.0"},
                                         {"id", 1},
                                         {"method", "TSR01300.rdmPrevSaida." + kWait},
                                         {"params", QJsonArray{"01", kJan1, kJan31, start}}})
                   .toJson(QJsonDocument::Compact)
                   .toStdString();
  req.prepare_payload();
  http::write(socket, req);
  ASSERT_TRUE(WaitingBecomes(9));
  socket.close();
  EXPECT_TRUE(WaitingBecomes(8));

  Store({ins(e("01", "S1", kJan15, 3))});
  for (auto& w : waits) EXPECT_EQ(Version(w.get()), start + 1);
  EXPECT_EQ(server_->WaitingCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Changes, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest

// The client connection against the real server: failures become replies with a
// Portuguese message (never a hang), keep-alive sockets reopen by themselves, and
// CheckResultServ shows and raises what the server refused.

#include "ServerFixture.h"
#include "common/Exceptions.h"
#include "ui/ScriptedDialogs.h"

#include <QJsonDocument>

#include <boost/asio.hpp>

#include <mutex>
#include <thread>

namespace pstest {
namespace {

namespace asio = boost::asio;

int freePort() {
  asio::io_context ioc;
  asio::ip::tcp::acceptor a(ioc, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

class Client : public ServerTest {
 protected:
  // Counts the sockets net_ opens from now on.
  void CountConnects() {
    net_->BeforeConnect = [this](ps::TNetConnection& c) {
      ++connects_;
      c.Host = ps::WebURL();
      c.Port = ps::WebPort();
    };
  }
  // Waits (at most 10 s) until the server holds exactly n client connections.
  bool ServerHolds(int n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_->OpenConnections() != n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server_->OpenConnections() == n;
  }
  // Opens net_'s socket ahead of any call, as a screen does when it opens, and waits until
  // the server has accepted it and then dropped it for being idle.
  void OpenAheadAndLetTheServerDropIt() {
    net_->SetConnected(false);
    ASSERT_TRUE(ServerHolds(0));
    net_->SetConnected(true);
    ASSERT_TRUE(net_->Connected());
    ASSERT_TRUE(ServerHolds(1));
    ASSERT_TRUE(ServerHolds(0));
  }
  int connects_ = 0;
};

TEST_P(Client, AnUnreachableServerIsAReplyWithAMessage) {
  const int port = freePort();
  ps::TNetConnection net;
  net.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  int before = 0;
  net.BeforeConnect = [&](ps::TNetConnection& c) {
    ++before;
    c.Host = QStringLiteral("127.0.0.1");
    c.Port = port;
  };
  net.SetConnected(true);
  EXPECT_FALSE(net.Connected());
  const QJsonObject reply = net.AppServer().Call(QStringLiteral("GetFornForn"), {"01", 0, 1});
  EXPECT_EQ(reply["error"]["code"].toInt(), ps::rpc::kUnreachable);
  EXPECT_EQ(
      reply["error"]["message"].toString(),
      QStringLiteral("Não foi possível conectar ao servidor de aplicação 127.0.0.1:%1.").arg(port));
  EXPECT_EQ(before, 2);  // once for SetConnected, once for the call

  net.ThrowException = true;
  EXPECT_THROW(net.AppServer().Call(QStringLiteral("GetFornForn"), {"01", 0, 1}), ps::EPsError);
}

TEST_P(Client, AServerThatDoesNotAnswerTimesOut) {
  asio::io_context ioc;
  asio::ip::tcp::acceptor acceptor(ioc,
                                   asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  asio::ip::tcp::socket held(ioc);
  std::thread t([&] { acceptor.accept(held); });
  ps::TNetConnection net;
  net.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  net.Host = QStringLiteral("127.0.0.1");
  net.Port = acceptor.local_endpoint().port();
  net.CallTimeoutMs = 300;
  const QJsonObject reply = net.AppServer().Call(QStringLiteral("GetFornForn"), {"01", 0, 1});
  t.join();
  EXPECT_EQ(reply["error"]["code"].toInt(), ps::rpc::kTimedOut);
  EXPECT_TRUE(
      reply["error"]["message"].toString().contains(QStringLiteral("não respondeu a tempo")));
  EXPECT_FALSE(net.Connected());
}

TEST_P(Client, ASocketTheServerClosedIsReopenedOnce) {
  ps::server::TServerConfig config;
  config.idleTimeoutSeconds = 1;
  StartServer(config);
  int connects = 0;
  net_->BeforeConnect = [&](ps::TNetConnection& c) {
    ++connects;
    c.Host = ps::WebURL();
    c.Port = ps::WebPort();
  };
  EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                  .contains(QStringLiteral("result")));
  EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                  .contains(QStringLiteral("result")));
  EXPECT_EQ(connects, 0);  // the open keep-alive socket served both
  std::this_thread::sleep_for(
      std::chrono::milliseconds(1600));  // the server drops idle sockets after 1 s
  EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                  .contains(QStringLiteral("result")));
  EXPECT_EQ(connects, 1);
  net_->SetConnected(false);
  EXPECT_FALSE(net_->Connected());
  EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                  .contains(QStringLiteral("result")));
  EXPECT_EQ(connects, 2);
  // A change set after the server dropped the idle socket goes out once, on a fresh one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  const QJsonObject set = Call(QStringLiteral("SetFornData"),
                               {QJsonObject{{"fields", QJsonArray{}}, {"changes", QJsonArray{}}}});
  const int code = set["error"]["code"].toInt();
  EXPECT_TRUE(code != ps::rpc::kUnreachable && code != ps::rpc::kTimedOut)
      << QJsonDocument(set).toJson().toStdString();
  EXPECT_EQ(connects, 3);
}

TEST_P(Client, ASocketOpenedAheadAndDroppedByTheServerIsReplacedForTheFirstCall) {
  std::mutex mutex;
  QStringList log;
  ps::server::TServerConfig config;
  config.idleTimeoutSeconds = 1;
  config.log = [&](const QString& line) {
    std::lock_guard lock(mutex);
    log << line;
  };
  StartServer(config);
  OpenAheadAndLetTheServerDropIt();
  CountConnects();
  const QJsonObject read = Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000});
  EXPECT_TRUE(read.contains(QStringLiteral("result")))
      << QJsonDocument(read).toJson().toStdString();
  EXPECT_EQ(connects_, 1);

  // A change set on a socket the server dropped goes out exactly once, on a fresh socket.
  OpenAheadAndLetTheServerDropIt();
  const QJsonObject set = Call(QStringLiteral("SetFornData"),
                               {QJsonObject{{"fields", QJsonArray{}}, {"changes", QJsonArray{}}}});
  const int code = set["error"]["code"].toInt();
  EXPECT_TRUE(code != ps::rpc::kUnreachable && code != ps::rpc::kTimedOut) << QJsonDocument(set).toJson().toStdString();
  EXPECT_EQ(connects_, 3);  // SetConnected opened one, the call another
  std::lock_guard lock(mutex);
  EXPECT_EQ(log.filter(QStringLiteral("rdmPrevSaida.SetFornData ")).size(), 1)
      << log.join('\n').toStdString();
}

TEST_P(Client, AKeptSocketIsReplacedBeforeTheServerCouldDropIt) {
  const struct {
    const char* name;
    int serverIdleSeconds;  // announced by the server's replies
    int clientIdleMs;       // the client's own bound
    int idleMs;             // how long the socket then stays unused
  } cases[] = {
      {"three quarters of the server's announced idle time", 4, 45000, 3200},
      {"the client's own bound below it", 60, 300, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ps::server::TServerConfig config;
    config.idleTimeoutSeconds = c.serverIdleSeconds;
    StartServer(config);
    net_->KeepAliveIdleMs = c.clientIdleMs;
    CountConnects();
    connects_ = 0;
    EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                    .contains(QStringLiteral("result")));
    EXPECT_EQ(connects_, 0);
    // Waiting out the bound is what is tested here.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.idleMs));
    EXPECT_GE(server_->OpenConnections(), 1) << "the server still holds the idle socket";
    EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                    .contains(QStringLiteral("result")));
    EXPECT_EQ(connects_, 1);
  }
}

TEST_P(Client, CheckResultServShowsAndRaisesFailures) {
  auto dialogs = ps::ScriptedDialogs::Install();
  // A read gives its packet; a write its empty result.
  const QJsonValue packet =
      ps::CheckResultServ(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000}), true, 0);
  EXPECT_EQ(packet["fields"][0]["name"].toString(), QStringLiteral("CTFORN"));
  EXPECT_EQ(packet["rows"].toArray().size(), 1);
  const QJsonValue written =
      ps::CheckResultServ(Call(QStringLiteral("DeletaFornData"), {"01", 0}), true, 0);
  EXPECT_TRUE(written.isObject());
  EXPECT_TRUE(dialogs->Errors().isEmpty());

  const QJsonObject refused = Call(QStringLiteral("GetFornForn"), {"03", 0, 1});
  EXPECT_THROW(ps::CheckResultServ(refused, true, 0), ps::EAbort);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("O operador ana não tem acesso à empresa 03."));
  EXPECT_TRUE(ps::CheckResultServ(refused, false, 0).isUndefined());
  EXPECT_EQ(dialogs->Errors().size(), 2);
  EXPECT_THROW(ps::CheckResultServ(QJsonObject{{"jsonrpc", "2.0"}}, true, 0), ps::EAbort);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("Resposta inválida do servidor de aplicação."));
}

INSTANTIATE_TEST_SUITE_P(Backends, Client, ::testing::Values("sqlite"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest

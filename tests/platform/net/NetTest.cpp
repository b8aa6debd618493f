// The client connection against the real server: failures become replies with a
// Portuguese message (never a hang), keep-alive sockets reopen by themselves, and
// CheckResultServ shows and raises what the server refused.

#include "ServerFixture.h"
#include "common/Exceptions.h"
#include "ui/ScriptedDialogs.h"

#include <QJsonDocument>

#include <boost/asio.hpp>

#include <thread>

namespace pstest {
namespace {

namespace asio = boost::asio;

int freePort() {
  asio::io_context ioc;
  asio::ip::tcp::acceptor a(ioc, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

class Client : public ServerTest {};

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

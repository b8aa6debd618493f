// The client connection against the real server: failures become replies with a
// Portuguese message (never a hang), keep-alive sockets reopen by themselves, and
// CheckResultServ shows and raises what the server refused.

#include "ScriptedDialogs.h"
#include "ServerFixture.h"
#include "common/Exceptions.h"
#include "data/TClientDataSet.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <mutex>
#include <thread>

namespace pstest {
namespace {

// A client of the server object on 127.0.0.1:port, in plain HTTP.
void AimAt(ps::TNetConnection& net, int port) {
  net.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  net.Host = QStringLiteral("127.0.0.1");
  net.Port = port;
}

namespace asio = boost::asio;

// Binding to port 0 lets the system choose a free port. The acceptor closes on return, so nobody
// listens there and a connection attempt is refused.
int freePort() {
  asio::io_context ioc;
  asio::ip::tcp::acceptor a(ioc, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// Runs the connection net_ of the base fixture against its server_. The helpers below count how
// often the client connects and how many sockets the server holds; together they tell a reused
// socket from a new one.
class Client : public ServerTest {
 protected:
  // Counts the sockets net_ opens from now on.
  void CountConnects() {
    // The hook runs before each connection attempt and takes the place of the one set earlier, so
    // it must fill in the address as well as count. A socket that is already open does not show
    // up, and the counter is not reset here.
    net_->BeforeConnect = [this](ps::TNetConnection& c) {
      ++connects_;
      c.Host = ps::WebURL();
      c.Port = ps::WebPort();
    };
  }
  // Waits (at most 10 s) until the server holds exactly n client connections.
  bool ServerHolds(int n) {
    // The server takes and drops sockets on its own time, so the count is polled every 10 ms.
    // Reading it once more after the loop decides the result, whether the loop ended by a match or
    // by the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (server_->OpenConnections() != n && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server_->OpenConnections() == n;
  }
  // Opens net_'s socket ahead of any call, as a screen does when it opens, and waits until
  // the server has accepted it and then dropped it for sending nothing: the server gives a
  // connection its header time from the moment it opens, so that time must be well inside
  // ServerHolds' 10 s.
  void OpenAheadAndLetTheServerDropIt() {
    // Starting from zero connections makes sure that the one counted next is the socket opened
    // here.
    net_->SetConnected(false);
    ASSERT_TRUE(ServerHolds(0));
    net_->SetConnected(true);
    ASSERT_TRUE(net_->Connected());
    // Waiting for 1 before waiting for 0 matters: the client can be connected before the server
    // has counted the socket, and a wait for 0 would then succeed at once, with nothing dropped
    // yet.
    ASSERT_TRUE(ServerHolds(1));
    ASSERT_TRUE(ServerHolds(0));
  }
  int connects_ = 0;
};

// With ThrowException off, a failed connection comes back as an ordinary JSON error reply carrying
// kUnreachable and a message that names host and port. With it on, the same call throws EPsError.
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
  // The failed attempt raises nothing and leaves the object usable, so the call below makes an
  // attempt of its own.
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
  // Holds the accepted connection open without reading or answering. If it closed, the client
  // would see a broken connection instead of silence.
  asio::ip::tcp::socket held(ioc);
  std::thread t([&] { acceptor.accept(held); });
  ps::TNetConnection net;
  net.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  net.Host = QStringLiteral("127.0.0.1");
  net.Port = acceptor.local_endpoint().port();
  net.CallTimeoutMs = 300;
  const QJsonObject reply = net.AppServer().Call(QStringLiteral("GetFornForn"), {"01", 0, 1});
  // The accept ends once the client has connected, so this does not wait long. It must come before
  // the acceptor and the socket used by the thread go out of scope.
  t.join();
  EXPECT_EQ(reply["error"]["code"].toInt(), ps::rpc::kTimedOut);
  EXPECT_TRUE(
      reply["error"]["message"].toString().contains(QStringLiteral("não respondeu a tempo")));
  // The socket is given up after a timeout; a late answer on it could otherwise be taken for the
  // reply to the next call.
  EXPECT_FALSE(net.Connected());
}

// Follows one connection through reuse, a server-side drop, an explicit disconnect and a second
// drop. The counter moves by one at each point where a new socket is needed: 0, 1, 2, then 3.
TEST_P(Client, ASocketTheServerClosedIsReopenedOnce) {
  ps::server::TServerConfig config;
  // The shortest setting in whole seconds; the pauses of 1600 ms below are chosen to outlast it.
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
  // After an explicit disconnect no SetConnected(true) is needed, as the next call opens the
  // socket by itself.
  net_->SetConnected(false);
  EXPECT_FALSE(net_->Connected());
  EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                  .contains(QStringLiteral("result")));
  EXPECT_EQ(connects, 2);
  // A change set after the server dropped the idle socket goes out once, on a fresh one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  const QJsonObject set = Call(QStringLiteral("SetFornData"),
                               {QJsonObject{{"fields", QJsonArray{}}, {"changes", QJsonArray{}}}});
  // A reply without an error gives 0 here. What the server makes of the empty change set is left
  // open; only the two codes for a failed connection or a missing answer are ruled out.
  const int code = set["error"]["code"].toInt();
  EXPECT_TRUE(code != ps::rpc::kUnreachable && code != ps::rpc::kTimedOut)
      << QJsonDocument(set).toJson().toStdString();
  EXPECT_EQ(connects, 3);
}

TEST_P(Client, ASocketOpenedAheadAndDroppedByTheServerIsReplacedForTheFirstCall) {
  // The log lines are appended by the server's side while the test runs, so the callback and the
  // check at the end take the same lock.
  std::mutex mutex;
  QStringList log;
  ps::server::TServerConfig config;
  config.idleTimeoutSeconds = 1;
  config.headerTimeoutSeconds = 2;  // a silent socket is dropped at this, not the idle time
  config.log = [&](const QString& line) {
    std::lock_guard lock(mutex);
    log << line;
  };
  StartServer(config);
  OpenAheadAndLetTheServerDropIt();
  // Set after the socket was opened ahead, so that opening is not counted and the 1 expected below
  // is the replacement made for the call.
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
  EXPECT_TRUE(code != ps::rpc::kUnreachable && code != ps::rpc::kTimedOut)
      << QJsonDocument(set).toJson().toStdString();
  EXPECT_EQ(connects_, 3);  // SetConnected opened one, the call another
  std::lock_guard lock(mutex);
  // Exactly one line, since a change set sent twice could be applied twice. The space after the
  // method name keeps longer method names out of the match.
  EXPECT_EQ(log.filter(QStringLiteral("rdmPrevSaida.SetFornData ")).size(), 1)
      << log.join('\n').toStdString();
}

// Over TLS 1.3 the server sends session tickets after the handshake, unasked; they do not
// make the socket look closed.
TEST_P(Client, ASocketOpenedAheadCarriesTheFirstCall) {
  // Drops the fixture's own socket first, so that the single connection seen next is the one
  // opened ahead.
  net_->SetConnected(false);
  ASSERT_TRUE(ServerHolds(0));
  net_->SetConnected(true);
  ASSERT_TRUE(ServerHolds(1));
  // Long enough for whatever the server sends after the handshake to have arrived.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  CountConnects();
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                    .contains(QStringLiteral("result")));
  // No new connection for either call, and the server still holding one, shows that the socket
  // opened ahead carried both.
  EXPECT_EQ(connects_, 0);
  EXPECT_EQ(server_->OpenConnections(), 1);
}

// The client stops using an idle socket at the smaller of two limits: three quarters of the idle
// time the server announces, and its own KeepAliveIdleMs. This avoids sending a request just as
// the server closes the socket.
TEST_P(Client, AKeptSocketIsReplacedBeforeTheServerCouldDropIt) {
  const struct {
    const char* name;
    int serverIdleSeconds;  // announced by the server's replies
    int clientIdleMs;       // the client's own bound
    // Each pause lies past the client's limit but before the server's. In the first case 3/4 of 4
    // s is 3000 ms, and 3200 ms falls between that and 4000. In the second, 3/4 of 60 s is 45 s,
    // so the client's own 300 ms applies and 500 ms exceeds it.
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
    // The counter belongs to the fixture and still holds the previous case's reconnection.
    connects_ = 0;
    EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                    .contains(QStringLiteral("result")));
    EXPECT_EQ(connects_, 0);
    // Waiting out the bound is what is tested here.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.idleMs));
    // Shows that the replacement below is the client's decision and not a reaction to a socket the
    // server had closed.
    EXPECT_GE(server_->OpenConnections(), 1) << "the server still holds the idle socket";
    EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                    .contains(QStringLiteral("result")));
    EXPECT_EQ(connects_, 1);
  }
}

// Takes CheckResultServ through a read, a write, a refusal and a reply with neither result nor
// error. With the second argument true a failure is shown and then raised as EAbort; with false it
// is shown and the value returned is Undefined.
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
  // Two errors for the same refusal: the message is shown whether or not the exception follows.
  EXPECT_EQ(dialogs->Errors().size(), 2);
  EXPECT_THROW(ps::CheckResultServ(QJsonObject{{"jsonrpc", "2.0"}}, true, 0), ps::EAbort);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("Resposta inválida do servidor de aplicação."));
}

// Declared ahead because LoadOutcome, which stands before the definition, calls it.
QString LoadOutcomeText(const std::function<void(ps::TClientDataSet&)>& load);

// The supplier list as the screen declares it.
void DeclareSupplierList(ps::TClientDataSet& ds) {
  // This name appears in the text of a refused packet, and the columns match those of the scripted
  // packets further down. A change here has to be made there too.
  ds.Name = QStringLiteral("cdsFornForn");
  ds.AddField(QStringLiteral("NRINSJURFORN"), ps::TFieldType::ftString, 20);
  ds.AddField(QStringLiteral("NMRAZSOCFORN"), ps::TFieldType::ftString, 40);
  ds.AddField(QStringLiteral("CDFORNECED"), ps::TFieldType::ftString, 21);
  ds.AddField(QStringLiteral("IDTPIJURFORN"), ps::TFieldType::ftString, 1);
  ds.AddField(QStringLiteral("CDEMPRESA"), ps::TFieldType::ftString, 2);
}

// What loading a reply into a dataset came to: the rows, or how it was refused.
std::string LoadOutcome(const std::function<void(ps::TClientDataSet&)>& load) {
  return LoadOutcomeText(load).toStdString();
}

QString LoadOutcomeText(const std::function<void(ps::TClientDataSet&)>& load) {
  // Captures the message CheckResultServ shows. Its EAbort only stops the work, so the text is
  // taken from the dialog, whereas an EPsError from the dataset brings its own.
  auto dialogs = ps::ScriptedDialogs::Install();
  ps::TClientDataSet ds;
  DeclareSupplierList(ds);
  try {
    load(ds);
  } catch (const ps::EAbort&) {
    return QStringLiteral("abort: ") + dialogs->LastError();
  } catch (const ps::EPsError& e) {
    return QStringLiteral("refused: ") + e.message();
  }
  // Compact JSON turns the whole outcome into one string, so rows and refusals from the two
  // loading paths can be compared directly.
  return QStringLiteral("rows: ") +
         QString::fromUtf8(QJsonDocument(ds.DataPacket().value(QStringLiteral("rows")).toArray())
                               .toJson(QJsonDocument::Compact));
}

// Checks two things about the text path: the payload is a piece of the received reply, found by
// comparing addresses, and the dataset loaded from it equals the one loaded through QJsonObject.
TEST_P(Client, AReadsPacketTextGoesStraightIntoTheDataset) {
  SeedEntries();
  const QJsonArray args{"01", Ole(2024, 1, 1), Ole(2024, 1, 31)};
  const ps::TReplyText reply = net_->AppServer().CallText(QStringLiteral("GetFornForn"), args);
  // The view points into the text held by reply, so reply has to stay alive and unchanged for as
  // long as payload is used.
  const QByteArrayView payload = ps::CheckResultServ(reply, true, 0);
  // The payload is the server's own text of result.data, not a copy written again.
  const std::string_view text = reply.Text();
  ASSERT_GE(payload.data(), text.data());
  ASSERT_LE(payload.data() + payload.size(), text.data() + text.size());
  const size_t at = text.find("\"data\":");
  ASSERT_NE(at, std::string_view::npos);
  // The marker "data": with its quotes and colon is 7 characters long, so the payload must begin
  // right behind the colon. The next check has it end at a closing brace.
  EXPECT_EQ(payload.data(), text.data() + at + 7);
  EXPECT_EQ(payload.back(), '}');

  // Loaded from the text, the dataset holds what the object path gives.
  const std::string direct = LoadOutcome([&](ps::TClientDataSet& ds) { ds.LoadFromJson(payload); });
  const std::string tree = LoadOutcome([&](ps::TClientDataSet& ds) {
    ds.LoadFromPacket(
        ps::CheckResultServ(Call(QStringLiteral("GetFornForn"), args), true, 0).toObject());
  });
  EXPECT_EQ(direct, tree);
  // A search limited to position 0 works as a test for the prefix. It makes sure that the two
  // outcomes are not equal merely because both were refusals.
  EXPECT_EQ(direct.rfind("rows: [[", 0), 0u) << direct;
  // The company code is the last column, so "01" followed by the closing bracket occurs once per
  // row.
  EXPECT_EQ(QString::fromStdString(direct).count(QStringLiteral("\"01\"]")), 3)
      << direct;  // S1, S2, S3
}

// A peer on loopback that answers every request with the next of the given bodies and
// closes the socket: the real server never writes a malformed reply, so this one does.
class TScriptedPeer {
 public:
  // The system picks the port, and the acceptor listens before the thread starts, so a client may
  // connect as soon as the constructor returns.
  explicit TScriptedPeer(std::vector<std::string> bodies)
      : acceptor_(ioc_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        bodies_(std::move(bodies)) {
    thread_ = std::thread([this] {
      namespace http = boost::beast::http;
      // One connection is served per body, in order. The client has to make as many requests as
      // there are bodies, because the thread otherwise stays in accept and the destructor waits
      // for it.
      for (const std::string& body : bodies_) {
        asio::ip::tcp::socket s(ioc_);
        acceptor_.accept(s);
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> req;
        // The request is read in full before the answer. Closing a socket with unread data can
        // reset the connection and cost the client the reply.
        http::read(s, buffer, req);
        http::response<http::string_body> res(http::status::ok, 11);
        res.set(http::field::content_type, "application/json");
        res.keep_alive(false);
        res.body() = body;
        // Sets Content-Length from the body, so the HTTP message itself is well formed even when
        // the JSON in it is not.
        res.prepare_payload();
        http::write(s, res);
        // The client may have closed its end already, which makes a failing shutdown harmless.
        boost::system::error_code ignored;
        s.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
      }
    });
  }
  ~TScriptedPeer() { thread_.join(); }
  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  // The order counts: the acceptor is built on the io_context, and the thread is started in the
  // constructor body, when the other members exist.
  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::string> bodies_;
  std::thread thread_;
};

TEST_P(Client, AReplyKeptAsTextIsCheckedAsTheObjectPathChecksIt) {
  if (tls()) GTEST_SKIP() << "the scripted peer answers in plain HTTP; the replies are the test";
  const std::string fields = R"("fields":[{"name":"NRINSJURFORN","type":"string","size":20},)"
                             R"({"name":"NMRAZSOCFORN","type":"string","size":40},)"
                             R"({"name":"CDFORNECED","type":"string","size":21},)"
                             R"({"name":"IDTPIJURFORN","type":"string","size":1},)"
                             R"({"name":"CDEMPRESA","type":"string","size":2}])";
  const std::string row = R"(["11.222.333/0001-81","Acme \"Ltda\"","S1","J","01"])";
  const std::string packet = "{" + fields + R"(,"rows":[)" + row + "]}";
  const QString rows =
      QStringLiteral(R"(rows: [["11.222.333/0001-81","Acme \"Ltda\"","S1","J","01"]])");
  const QString noFields =
      QStringLiteral("refused: Pacote de dados recusado por cdsFornForn: falta a lista 'fields'.");
  const struct {
    const char* name;
    std::string body;
    QString outcome;  // with %1 for the peer's port
  } cases[] = {
      {"a packet", R"({"id":1,"jsonrpc":"2.0","result":{"data":)" + packet + "}}", rows},
      {"the keys in another order, spaces",
       " {\"result\" : { \"data\" : " + packet + R"( } , "jsonrpc":"2.0", "id":1 } )", rows},
      {"a key written with escapes", R"({"id":1,"result":{"data":)" + packet + "}}", rows},
      {"the last of two results", R"({"result":{"data":{}},"result":{"data":)" + packet + "}}",
       rows},
      {"a result without data", R"({"id":1,"result":)" + packet + "}", rows},
      {"an error",
       R"({"id":1,"jsonrpc":"2.0","error":{"code":-32001,"message":"Sessão inválida."}})",
       QStringLiteral("abort: Sessão inválida.")},
      {"an error beside a result",
       R"({"result":{"data":)" + packet + R"(},"error":{"code":-32000,"message":"Falhou."}})",
       QStringLiteral("abort: Falhou.")},
      {"no result", R"({"id":1,"jsonrpc":"2.0"})",
       QStringLiteral("abort: Resposta inválida do servidor de aplicação.")},
      {"a result that is a list", R"({"id":1,"result":[1]})",
       QStringLiteral("abort: Resposta inválida do servidor de aplicação.")},
      {"data that is a list", R"({"id":1,"result":{"data":[1]}})", noFields},
      {"a packet without fields", R"({"id":1,"result":{"data":{"rows":[]}}})", noFields},
      {"not JSON", "<html>Bad gateway</html>",
       QStringLiteral(
           "abort: Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200).")},
      {"a list", "[1,2]",
       QStringLiteral(
           "abort: Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200).")},
      {"text after the reply", R"({"result":{"data":)" + packet + "}} x",
       QStringLiteral(
           "abort: Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200).")},
      {"a number with a leading zero in a row",
       "{\"result\":{\"data\":{" + fields + R"(,"rows":[[01,"a","S1","J","01"]]}}})",
       QStringLiteral(
           "abort: Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200).")},
      {"a text that is not UTF-8",
       "{\"result\":{\"data\":{" + fields +
           ",\"rows\":[[\"1\",\"a\xC3"
           "(b\",\"S1\",\"J\",\"01\"]]}}}",
       QStringLiteral(
           "abort: Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200).")},
      {"a cut reply", R"({"result":{"data":)" + packet.substr(0, packet.size() - 9),
       QStringLiteral(
           "abort: Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedPeer peer({c.body, c.body});
    ps::TNetConnection net;
    AimAt(net, peer.port());
    const std::string want =
        (c.outcome.contains(QStringLiteral("%1")) ? c.outcome.arg(peer.port()) : c.outcome)
            .toStdString();
    const std::string tree = LoadOutcome([&](ps::TClientDataSet& ds) {
      ds.LoadFromPacket(
          ps::CheckResultServ(net.AppServer().Call(QStringLiteral("GetFornForn"), {}), true, 0)
              .toObject());
    });
    const std::string direct = LoadOutcome([&](ps::TClientDataSet& ds) {
      ds.LoadFromJson(ps::CheckResultServ(
          net.AppServer().CallText(QStringLiteral("GetFornForn"), {}), true, 0));
    });
    EXPECT_EQ(tree, want);
    EXPECT_EQ(direct, want);
  }
}

// ---- batches --------------------------------------------------------------------------

// The payload text CheckResultServ gives for a reply, or "abort: <message shown>".
std::string Checked(const ps::TReplyText& reply) {
  auto dialogs = ps::ScriptedDialogs::Install();
  try {
    // Copies the payload out of the reply, so the string returned does not depend on the reply's
    // lifetime.
    return std::string(ps::CheckResultServ(reply, true, 0).toByteArray().toStdString());
  } catch (const ps::EAbort&) {
    return "abort: " + dialogs->LastError().toStdString();
  }
}

// Makes three calls one by one, then the same three as a batch, and compares the checked replies
// pairwise. The middle call is refused, which shows that a failing call leaves its neighbours'
// replies alone.
TEST_P(Client, ABatchIsOneRequestAndEachCallGetsTheReplyItWouldGetAlone) {
  TCallLog log;
  ps::server::TServerConfig config;
  log.Attach(config);
  StartServer(config);
  CountConnects();
  const std::vector<ps::TServerObject::TBatchCall> calls = {
      {QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000}},
      {QStringLiteral("GetFornForn"), {"03", 0, 1}},
      {QStringLiteral("GetDataMes"), {"02", "S1", 45000}},
  };
  std::vector<std::string> alone;
  for (const auto& c : calls)
    alone.push_back(Checked(net_->AppServer().CallText(c.method, c.params)));
  // Pins the refusal itself; the comparison below would also hold if all the calls failed alike.
  EXPECT_EQ(alone[1], "abort: O operador ana não tem acesso à empresa 03.");
  // The lone calls have been logged as well, so the batch's lines are taken from here on.
  const qsizetype before = log.Lines().size();
  const std::vector<ps::TReplyText> replies = net_->AppServer().CallBatch(calls);
  ASSERT_EQ(replies.size(), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(Checked(replies[i]), alone[i]) << i;
  // One request on the kept socket; the server logged each call with its place.
  EXPECT_EQ(connects_, 0);
  const QStringList lines = log.Lines().mid(before);
  ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(lines[i].contains(calls[size_t(i)].method));
    // The server numbers the calls of a batch from 1, so the first of three ends in lote=1/3.
    EXPECT_TRUE(lines[i].endsWith(QStringLiteral(" lote=%1/3").arg(i + 1)))
        << lines[i].toStdString();
  }
}

TEST_P(Client, TheRepliesOfABatchAreMatchedByIdAndAWholeFailureIsEveryCalls) {
  if (tls()) GTEST_SKIP() << "the scripted peer answers in plain HTTP; the replies are the test";
  const std::string packet = R"({"fields":[{"name":"CTFORN","type":"integer"}],"rows":[[7]]})";
  const std::string three = R"({"id":3,"jsonrpc":"2.0","result":{"data":)" + packet + "}}";
  const std::string one = R"({"id":1,"jsonrpc":"2.0","error":{"code":-32002,"message":"Falhou."}})";
  const std::string whole =
      R"({"id":null,"jsonrpc":"2.0","error":{"code":-32600,"message":"Lote recusado."}})";
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> outcomes;  // "%1": the peer's port
  } cases[] = {
      // Out of order, and the reply of the second call left out.
      {"replies by id",
       "[" + three + "," + one + "]",
       {"abort: Falhou.",
        "abort: Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200).", packet}},
      {"an error before a packet",
       "[" + one + "," + three + "]",
       {"abort: Falhou.",
        "abort: Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200).", packet}},
      {"one error for the whole batch",
       whole,
       {"abort: Lote recusado.", "abort: Lote recusado.", "abort: Lote recusado."}},
      {"not JSON", "<html>Bad gateway</html>",
       std::vector<std::string>(
           3, "abort: Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptedPeer peer({c.body});
    ps::TNetConnection net;
    AimAt(net, peer.port());
    const std::vector<ps::TReplyText> replies =
        net.AppServer().CallBatch({{QStringLiteral("GetFornMes"), {}},
                                   {QStringLiteral("GetFornMes"), {}},
                                   {QStringLiteral("GetFornMes"), {}}});
    ASSERT_EQ(replies.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(Checked(replies[i]),
                QString::fromStdString(c.outcomes[i]).arg(peer.port()).toStdString())
          << i;
  }
  // No server at all: each call gets the message a lone call gets.
  ps::TNetConnection net;
  net.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  net.Host = QStringLiteral("127.0.0.1");
  net.Port = freePort();
  for (const ps::TReplyText& r : net.AppServer().CallBatch(
           {{QStringLiteral("GetFornMes"), {}}, {QStringLiteral("DeletaFornData"), {}}}))
    EXPECT_EQ(Checked(r), QStringLiteral("abort: Não foi possível conectar ao servidor de "
                                         "aplicação 127.0.0.1:%1.")
                              .arg(net.Port)
                              .toStdString());
}

// A peer that answers on kept-alive sockets, but drops the socket without a reply on the
// requests the script marks, as a server closing an idle socket just as a request arrives.
class TDroppingPeer {
 public:
  // replies[i]: the body for the i-th request, or empty to drop its socket unanswered.
  explicit TDroppingPeer(std::vector<std::string> replies)
      : acceptor_(ioc_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        replies_(std::move(replies)) {
    // finished_ is set after Serve has returned, so the destructor knows when it may stop making
    // connections and join.
    thread_ = std::thread([this] {
      Serve();
      finished_ = true;
    });
  }
  ~TDroppingPeer() {
    // Set before the first connection below, so that Serve, once woken from accept, sees it and
    // leaves its loops.
    stop_ = true;
    // A connection of our own ends a wait for one the client never made.
    while (!finished_) {
      // A fresh socket on each round, closed again at the end of it. If Serve is reading from it,
      // the close ends that read with an error. The client under test must be gone by now, or its
      // open socket could keep Serve in a read.
      asio::io_context ioc;
      asio::ip::tcp::socket poke(ioc);
      boost::system::error_code ec;
      poke.connect(acceptor_.local_endpoint(), ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  size_t received() const { return received_; }

 private:
  void Serve() {
    namespace http = boost::beast::http;
    // The outer loop takes sockets and the inner one serves several requests on the same socket.
    // Both end when the script is used up or the destructor asks for it.
    while (!stop_ && received_ < replies_.size()) {
      asio::ip::tcp::socket s(ioc_);
      acceptor_.accept(s);
      boost::beast::flat_buffer buffer;
      while (!stop_ && received_ < replies_.size()) {
        http::request<http::string_body> req;
        boost::system::error_code ec;
        // An error usually means that the client has closed its socket; the peer then goes back to
        // waiting for the next one.
        http::read(s, buffer, req, ec);
        if (ec) break;
        // Counted once the request has been read, before it is known whether it will be answered.
        // Requests dropped without a reply are therefore part of received().
        const std::string& body = replies_[received_++];
        if (body.empty()) break;  // the socket closes with no reply
        http::response<http::string_body> res(http::status::ok, 11);
        res.set(http::field::content_type, "application/json");
        // The socket stays open after a reply, which lets the client keep it for its next request,
        // the situation the test needs.
        res.keep_alive(true);
        res.body() = body;
        res.prepare_payload();
        http::write(s, res, ec);
      }
    }
  }

  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::string> replies_;
  // The three atomics are shared between the peer's thread and the test's: the count and the
  // finish are written by the peer, the stop by the destructor.
  std::atomic<size_t> received_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

TEST_P(Client, OnlyABatchOfReadsIsSentAgainOnAFreshSocket) {
  if (tls()) GTEST_SKIP() << "the scripted peer answers in plain HTTP; the replies are the test";
  const std::string empty = R"("result":{"data":{"fields":[],"rows":[]}})";
  const auto reply = [&](int id) {
    return "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\"," + empty + "}";
  };
  const struct {
    const char* name;
    QString second;
    size_t requests;
    std::string outcome;
  } cases[] = {
      {"reads", QStringLiteral("GetDataData"), 3, R"({"fields":[],"rows":[]})"},
      {"a read and a removal", QStringLiteral("DeletaFornData"), 2,
       "abort: A conexão com o servidor de aplicação 127.0.0.1:%1 foi interrompida: a gravação "
       "pode ter sido feita ou não. Leia os dados de novo antes de repeti-la."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A first call leaves a kept socket; the batch's first send on it gets no reply.
    TDroppingPeer peer({reply(1), "", "[" + reply(2) + "," + reply(3) + "]"});
    ps::TNetConnection net;
    AimAt(net, peer.port());
    ASSERT_EQ(Checked(net.AppServer().CallText(QStringLiteral("GetFornForn"), {})),
              R"({"fields":[],"rows":[]})");
    const std::vector<ps::TReplyText> replies =
        net.AppServer().CallBatch({{QStringLiteral("GetFornForn"), {}}, {c.second, {}}});
    for (const ps::TReplyText& r : replies)
      EXPECT_EQ(Checked(r), QString::fromStdString(c.outcome).arg(peer.port()).toStdString());
    EXPECT_EQ(peer.received(), c.requests);
  }
}

// A request that went out and got no usable reply: a read failed, a write may have been
// applied, and the clerk is told to read again instead of "not stored".
TEST(Client, AWriteWithoutAReplyIsNeitherStoredNorNotStored) {
  const std::string may =
      ": a gravação pode ter sido feita ou não. Leia os dados de novo antes de repeti-la.";
  const struct {
    const char* name;
    const char* method;
    std::string body;  // empty: the socket closes unanswered
    int code;
    std::string message;
  } cases[] = {
      {"a read, no reply", "GetFornMes", "", ps::rpc::kUnreachable,
       "A conexão com o servidor de aplicação 127.0.0.1:%1 foi interrompida."},
      {"a write, no reply", "SetFornData", "", ps::rpc::kNoReplyToWrite,
       "A conexão com o servidor de aplicação 127.0.0.1:%1 foi interrompida" + may},
      {"a read, a reply that is not JSON", "GetFornMes", "<html>502</html>", ps::rpc::kBadReply,
       "Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200)."},
      {"a removal, a reply that is not JSON", "DeletaFornData", "<html>502</html>",
       ps::rpc::kNoReplyToWrite,
       "Resposta inválida do servidor de aplicação 127.0.0.1:%1 (HTTP 200)" + may},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDroppingPeer peer({c.body});
    ps::TNetConnection net;
    AimAt(net, peer.port());
    const QJsonObject reply = net.AppServer().Call(QString::fromLatin1(c.method), {});
    EXPECT_EQ(reply["error"]["code"].toInt(), c.code);
    EXPECT_EQ(reply["error"]["message"].toString().toStdString(),
              QString::fromStdString(c.message).arg(peer.port()).toStdString());
    EXPECT_EQ(ps::rpc::OutcomeUnknown(c.code), c.code == ps::rpc::kNoReplyToWrite);
    EXPECT_EQ(peer.received(), 1u);
  }
}

// A loopback peer that takes every connection and never answers: a server stalled mid-call.
// What it has received is kept, so a test can tell whether a request reached it.
class TStalledPeer {
 public:
  TStalledPeer()
      : acceptor_(ioc_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        auto s = std::make_unique<asio::ip::tcp::socket>(ioc_);
        boost::system::error_code ec;
        acceptor_.accept(*s, ec);
        if (ec || stop_) return;
        s->non_blocking(true, ec);
        std::lock_guard lock(mutex_);
        held_.push_back(std::move(s));
      }
    });
  }
  ~TStalledPeer() {
    stop_ = true;
    asio::io_context ioc;
    asio::ip::tcp::socket poke(ioc);
    boost::system::error_code ec;
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  int port() const { return acceptor_.local_endpoint().port(); }
  // Points net at this peer, in clear or over TLS.
  void Aim(ps::TNetConnection& net, bool tls = false) const {
    AimAt(net, port());
    net.Tls = tls;
  }
  // Bytes received so far on every connection.
  std::string Received() {
    std::lock_guard lock(mutex_);
    for (auto& s : held_) {
      char buf[4096];
      boost::system::error_code ec;
      for (size_t n; (n = s->read_some(asio::buffer(buf), ec)) > 0 && !ec;)
        received_.append(buf, n);
    }
    return received_;
  }

 private:
  asio::io_context ioc_;
  asio::ip::tcp::acceptor acceptor_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> held_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The error's code of a call, and whether it says the user cancelled it.
std::pair<int, bool> Cancelled(const QJsonObject& reply) {
  return {reply["error"]["code"].toInt(), reply["error"]["data"]["cancelled"].toBool()};
}

TEST_P(Client, AStartedCallLeavesTheCallerFreeAndCancelEndsItAtOnce) {
  if (tls()) GTEST_SKIP() << "the stalled peer is no server of either kind: once is enough";
  TStalledPeer peer;
  auto dialogs = ps::ScriptedDialogs::Install();
  ps::TNetConnection net;
  peer.Aim(net);
  const struct {
    const char* name;
    QString method;
    QJsonArray params;
    bool write;
    int code;
    QString message;
  } cases[] = {
      {"a read",
       QStringLiteral("GetFornForn"),
       {"01", 0, 1},
       false,
       ps::rpc::kCancelled,
       QStringLiteral("Operação cancelada.")},
      // Gone out: as any write left without a reply.
      {"a write",
       QStringLiteral("DeletaFornData"),
       {"01", 1},
       true,
       ps::rpc::kNoReplyToWrite,
       QStringLiteral("A espera pelo servidor de aplicação 127.0.0.1:%1 foi cancelada: a gravação "
                      "pode ter sido feita ou não. Leia os dados de novo antes de repeti-la.")
           .arg(peer.port())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->ClearCalls();
    const auto call = net.AppServer().Start(c.method, c.params);
    EXPECT_FALSE(call->WaitFor(300));
    EXPECT_FALSE(call->Done());
    EXPECT_TRUE(net.Connected());
    // A started call holds no wait of the caller's.
    EXPECT_FALSE(ps::TNetConnection::CallWaiting());
    // The connection is the call's: another one fails at once.
    const auto other = net.AppServer().Start(QStringLiteral("GetDataData"), {"01", 0, 1});
    ASSERT_TRUE(other->Done());
    const QJsonObject refused = other->Reply();
    EXPECT_EQ(refused["error"]["code"].toInt(), ps::rpc::kUnreachable);
    EXPECT_TRUE(QString::fromStdString(peer.Received()).contains(c.method));

    const auto cancelled = std::chrono::steady_clock::now();
    call->Cancel();
    EXPECT_TRUE(call->WaitFor(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(1));
    const QJsonObject reply = call->Reply();
    EXPECT_EQ(Cancelled(reply), std::pair(c.code, true));
    EXPECT_EQ(reply["error"]["message"].toString(), c.message);
    // Not a failure to show; only a write that went out is worth a word.
    try {
      ps::CheckResultServ(reply, true, 0);
      ADD_FAILURE() << "no abort";
    } catch (const ps::ECallCancelled& e) {
      EXPECT_EQ(e.MaybeApplied(), c.write);
    }
    EXPECT_EQ(dialogs->Errors(), c.write ? QStringList{c.message} : QStringList{});
  }
  ps::SetDialogs(nullptr);
}

TEST_P(Client, ACallCancelledBeforeItsRequestWentOutWasNotSent) {
  if (tls()) GTEST_SKIP() << "the stalled peer is no server of either kind: once is enough";
  // Over TLS the stalled peer never answers the handshake: nothing of the request is sent.
  TStalledPeer peer;
  ps::TNetConnection net;
  peer.Aim(net, true);
  const auto call = net.AppServer().Start(QStringLiteral("SetFornData"), {QJsonObject{}});
  EXPECT_FALSE(call->WaitFor(300));
  call->Cancel();
  ASSERT_TRUE(call->WaitFor(1000));
  const QJsonObject reply = call->Reply();
  EXPECT_EQ(Cancelled(reply), std::pair(int(ps::rpc::kCancelled), true));
  EXPECT_FALSE(ps::CheckReply(reply).maybeApplied);
  EXPECT_FALSE(QString::fromStdString(peer.Received()).contains(QStringLiteral("SetFornData")));
}

TEST_P(Client, AConnectionServesTheNextCallAfterACancelAndTellsTheMainThreadWhenACallEnds) {
  // Cancelled on a stalled server, then pointed at the real one.
  auto peer = std::make_unique<TStalledPeer>();
  net_->SetConnected(false);
  const auto beforeConnect = std::exchange(net_->BeforeConnect, nullptr);
  net_->Host = QStringLiteral("127.0.0.1");
  net_->Port = peer->port();
  const bool tlsWanted = std::exchange(net_->Tls, false);
  const auto stalled = net_->AppServer().Start(QStringLiteral("GetFornMes"), {"01", "S1", 0, 1});
  EXPECT_FALSE(stalled->WaitFor(200));
  stalled->Cancel();
  ASSERT_TRUE(stalled->WaitFor(1000));
  const QJsonObject cancelled = stalled->Reply();
  EXPECT_EQ(cancelled["error"]["code"].toInt(), ps::rpc::kCancelled);
  net_->Tls = tlsWanted;
  net_->BeforeConnect = beforeConnect;
  peer.reset();

  const auto call = net_->AppServer().Start(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000});
  QObject context;
  QEventLoop loop;
  bool told = false;
  call->OnDone(&context, [&] {
    told = true;
    EXPECT_TRUE(call->Done());
    loop.quit();
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(told);
  EXPECT_TRUE(call->Reply().contains(QStringLiteral("result")))
      << QJsonDocument(call->Reply()).toJson().toStdString();
  // Asked once the call has ended: told soon after, and only while its context lives.
  bool late = false, gone = false;
  call->OnDone(&context, [&] { late = true; });
  {
    QObject shortLived;
    call->OnDone(&shortLived, [&] { gone = true; });
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(late);
  EXPECT_FALSE(gone);
}

// Call itself runs on the calling thread; one that lasts past a blink hands the user
// interface its turns, and the user's Cancelar ends it.
TEST_P(Client, ALongCallGivesTheUserInterfaceItsTurnsAndItsCancel) {
  auto dialogs = ps::ScriptedDialogs::Install();
  bool then = false;
  // What runs from the wait's turns knows a call is waiting.
  dialogs->CancelWaitAfter(300, [&] { then = ps::TNetConnection::CallWaiting(); });
  // A quick call to the real server never gets that far.
  EXPECT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 0, 100000})
                  .contains(QStringLiteral("result")));
  EXPECT_EQ(dialogs->PendingScripts(), 1u);

  TStalledPeer peer;
  ps::TNetConnection net;
  peer.Aim(net);
  const auto began = std::chrono::steady_clock::now();
  const QJsonObject reply = net.AppServer().Call(QStringLiteral("GetFornForn"), {"01", 0, 1});
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(Cancelled(reply), std::pair(int(ps::rpc::kCancelled), true));
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::CancelWait), 1);
  EXPECT_TRUE(then);
  EXPECT_FALSE(ps::TNetConnection::CallWaiting());
  EXPECT_FALSE(net.Connected());
  ps::SetDialogs(nullptr);
}

TEST_P(Client, ClosingAConnectionEndsItsCallInFlight) {
  if (tls()) GTEST_SKIP() << "the stalled peer is no server of either kind: once is enough";
  TStalledPeer peer;
  std::shared_ptr<ps::TPendingCall> call;
  {
    ps::TNetConnection net;
    peer.Aim(net);
    call = net.AppServer().Start(QStringLiteral("GetFornForn"), {"01", 0, 1});
    EXPECT_FALSE(call->WaitFor(100));
  }
  EXPECT_TRUE(call->Done());
  const QJsonObject reply = call->Reply();
  EXPECT_EQ(reply["error"]["code"].toInt(), ps::rpc::kCancelled);
}

// Runs every Client test once per value, and the value itself becomes the suffix of the test's
// name. Those that rely on a plain HTTP peer skip themselves when tls() is true.
INSTANTIATE_TEST_SUITE_P(Backends, Client, ::testing::Values("sqlite", "sqlite_tls"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest

// The server's transport against clients that misbehave: the call log, requests that are not
// HTTP the server accepts, too many connections and idle ones.

#include "ServerFixture.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pstest {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

// One keep-alive connection that sends raw bytes and reads one reply; every wait bounded.
class TRawConnection {
 public:
  // from: the loopback address the connection comes from (all of 127/8 is loopback).
  explicit TRawConnection(int port, const char* from = "127.0.0.1") : stream_(ioc_) {
    auto& socket = stream_.socket();
    socket.open(asio::ip::tcp::v4());
    socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(from), 0));
    stream_.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), quint16(port)));
  }
  // The reply's status, or 0 when the server closed the connection without one. head: the
  // reply is to a HEAD request and has no body, whatever its Content-Length says.
  int exchange(const std::string& bytes, QJsonObject* json = nullptr, bool head = false) {
    beast::error_code ec;
    stream_.expires_after(5s);
    asio::write(stream_, asio::buffer(bytes), ec);
    http::response_parser<http::string_body> parser;
    parser.skip(head);
    stream_.expires_after(5s);
    http::read(stream_, buffer_, parser, ec);
    if (ec) return 0;
    if (json)
      *json = QJsonDocument::fromJson(QByteArray::fromStdString(parser.get().body())).object();
    return parser.get().result_int();
  }
  void send(const std::string& bytes) {
    beast::error_code ec;
    stream_.expires_after(5s);
    asio::write(stream_, asio::buffer(bytes), ec);
  }
  // True when the server closes the connection within the wait, with nothing sent.
  bool closedByServerWithin(std::chrono::seconds wait) {
    char c;
    beast::error_code ec;
    stream_.expires_after(wait);
    stream_.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

std::string post(const std::string& body, const std::string& extraHeaders = {},
                 const std::string& contentType = "application/json") {
  return "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + contentType + "\r\n" +
         extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string chunked(const std::string& body) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size());
  return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
}

const std::string kMes =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TSR01300.rdmPrevSaida.GetFornMes\",\"params\":["
    "\"01\",\"S1\",1,2]}";

class Connections : public ServerTest {};

TEST_P(Connections, OneLogLinePerCallWithoutPasswordOrTokenAndNoForgedLines) {
  TCallLog log;
  ps::server::TServerConfig config;
  log.Attach(config);
  StartServer(config);  // logs the login of "ana"
  const std::string token = ps::TSession::Instance().token.toStdString();
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornMes"), {"01", "S1", 1, 2})), 0);
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornMes"), {"03", "S1", 1, 2})),
            ps::rpc::kCompanyDenied);
  // Names from the client with line breaks in them.
  TRawConnection raw(port_);
  EXPECT_EQ(raw.exchange(
                post("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TSR01300.rdmPrevSaida.Login\","
                     "\"params\":[\"x\\n2099-01-01 Login operador=ana 1ms ok\",\"senha-ana\"]}")),
            200);
  EXPECT_EQ(
      raw.exchange(post("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"A\\r\\nB\",\"params\":[]}")),
      200);
  // Letters beyond ASCII stay as they are; halves of a UTF-16 pair do not.
  EXPECT_EQ(raw.exchange(post("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"A\xC3\xA7\xC3\xA3o"
                              "\\u0001\xF0\x9F\x98\x80\",\"params\":[]}")),
            200);

  const QStringList lines = log.Lines();
  ASSERT_EQ(lines.size(), 6) << lines.join(QLatin1Char('|')).toStdString();
  struct Expected {
    const char* method;
    const char* operatorName;
    std::string outcome;
  };
  const Expected expected[] = {
      {"TSR01300.rdmPrevSaida.Login", "operador=ana ", " ok"},
      {"TSR01300.rdmPrevSaida.GetFornMes", "operador=ana ", " ok"},
      {"TSR01300.rdmPrevSaida.GetFornMes", "operador=ana ",
       " erro " + std::to_string(ps::rpc::kCompanyDenied)},
      {"TSR01300.rdmPrevSaida.Login", "operador=x?2099",
       " erro " + std::to_string(ps::rpc::kLoginFailed)},
      {"A??B", "operador=- ", " erro " + std::to_string(ps::rpc::kMethodNotFound)},
      {" A\xC3\xA7\xC3\xA3o??? ", "operador=- ",
       " erro " + std::to_string(ps::rpc::kMethodNotFound)}};
  for (int i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    const Expected& e = expected[i];
    EXPECT_TRUE(lines[i].contains(QString::fromUtf8(e.method)));
    // Each line starts with the local time of the call, to the millisecond.
    const QDateTime at =
        QDateTime::fromString(lines[i].section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
    EXPECT_TRUE(at.isValid());
    EXPECT_EQ(lines[i].indexOf(QLatin1Char(' ')), 23);
    EXPECT_LT(std::abs(at.secsTo(QDateTime::currentDateTime())), 120);
    EXPECT_TRUE(lines[i].contains(QLatin1String(e.operatorName)));
    EXPECT_TRUE(lines[i].endsWith(QString::fromStdString(e.outcome)));
    EXPECT_TRUE(lines[i].contains(QRegularExpression(QStringLiteral(" \\d+\\.\\d\\dms "))));
    EXPECT_FALSE(lines[i].contains(QLatin1Char('\n')) || lines[i].contains(QLatin1Char('\r')));
    EXPECT_FALSE(lines[i].contains(QStringLiteral("senha-ana")));
    EXPECT_FALSE(lines[i].contains(QString::fromStdString(token)));
  }
}

TEST_P(Connections, RequestsTheServerDoesNotTakeGetAnErrorAndTheServerGoesOn) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  const std::vector<Case> cases = {
      {"header over its limit", post(kMes, "X-Filler: " + std::string(20000, 'a') + "\r\n"), 400},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400},
      {"bad content length", "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
      {"another path", "POST /admin HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 404},
      {"another verb", "GET /rpc HTTP/1.1\r\nHost: x\r\n\r\n", 405},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRawConnection raw(port_);
    QJsonObject json;
    EXPECT_EQ(raw.exchange(c.bytes, &json), c.status);
    EXPECT_EQ(json[QStringLiteral("error")][QStringLiteral("code")].toInt(),
              ps::rpc::kInvalidRequest);
    EXPECT_EQ(Rows(QStringLiteral("GetFornMes"), {"01", "S1", 1, 2}).size(), 1);
  }
}

TEST_P(Connections, ConnectionsOverTheLimitAreClosedAndIdleOnesTimeOut) {
  ps::server::TServerConfig config;
  config.maxConnections = 2;
  config.idleTimeoutSeconds = 1;
  StartServer(config);
  net_.reset();
  std::this_thread::sleep_for(1500ms);  // the fixture's own connections have timed out
  const std::string auth =
      "Authorization: Bearer " + ps::TSession::Instance().token.toStdString() + "\r\n";

  auto a = std::make_unique<TRawConnection>(port_);
  TRawConnection b(port_);
  EXPECT_EQ(a->exchange(post(kMes, auth)), 200);
  EXPECT_EQ(b.exchange(post(kMes, auth)), 200);
  TRawConnection over(port_);
  EXPECT_EQ(over.exchange(post(kMes, auth)), 0);
  // A freed place is taken again.
  a.reset();
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    std::this_thread::sleep_for(20ms);
    status = TRawConnection(port_).exchange(post(kMes, auth));
  }
  EXPECT_EQ(status, 200);
  // A client that connects and sends nothing is let go after the idle time.
  EXPECT_TRUE(b.closedByServerWithin(4s));
}

TEST_P(Connections, HttpRulesForFramingMediaTypeOriginAndHead) {
  ps::server::TServerConfig config;
  config.allowedOrigins = QStringList{QStringLiteral("https://intranet.example:8443")};
  StartServer(config);
  const std::string auth =
      "Authorization: Bearer " + ps::TSession::Instance().token.toStdString() + "\r\n";
  const std::string head =
      "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + auth;
  struct Case {
    const char* name;
    std::string bytes;
    int status;
    bool connectionGoesOn;  // the next request on the same connection is answered
  };
  const std::vector<Case> cases = {
      {"chunked body", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(kMes), 200, true},
      {"last coding not chunked",
       head + "Transfer-Encoding: chunked, identity\r\n\r\n" + chunked(kMes), 400, false},
      {"identity alone",
       head + "Transfer-Encoding: identity\r\nContent-Length: " + std::to_string(kMes.size()) +
           "\r\n\r\n" + kMes,
       400, false},
      {"two fields, last not chunked",
       head + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n" + chunked(kMes), 400,
       false},
      {"content length with chunked",
       head + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(kMes), 400,
       false},
      {"unknown coding before chunked",
       head + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(kMes), 501, false},
      {"text/plain body", post(kMes, auth, "text/plain"), 415, true},
      {"form body", post(kMes, auth, "application/x-www-form-urlencoded"), 415, true},
      {"json with charset", post(kMes, auth, "Application/JSON; charset=utf-8"), 200, true},
      {"json with a blank before its parameter",
       post(kMes, auth, "application/json ;charset=utf-8"), 200, true},
      {"a longer type that starts as json", post(kMes, auth, "application/jsonx"), 415, true},
      {"json-rpc, as jsonrpclib sends it", post(kMes, auth, "application/json-rpc"), 200, true},
      {"jsonrequest", post(kMes, auth, "Application/JSONRequest; charset=utf-8"), 200, true},
      {"a longer type that starts as json-rpc", post(kMes, auth, "application/json-rpc2"), 415,
       true},
      {"json as a parameter only", post(kMes, auth, "text/plain; application/json"), 415, true},
      {"origin not allowed", post(kMes, auth + "Origin: https://evil.example\r\n"), 403, true},
      {"origin null", post(kMes, auth + "Origin: null\r\n"), 403, true},
      {"allowed origin", post(kMes, auth + "Origin: https://intranet.example:8443\r\n"), 200, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRawConnection raw(port_);
    QJsonObject json;
    ASSERT_EQ(raw.exchange(c.bytes, &json), c.status);
    if (c.status == 200)
      EXPECT_EQ(json[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")]
                    .toArray()
                    .size(),
                1);
    else
      EXPECT_EQ(json[QStringLiteral("error")][QStringLiteral("code")].toInt(), -32600);
    if (c.connectionGoesOn)
      EXPECT_EQ(raw.exchange(post(kMes, auth)), 200);
    else
      EXPECT_TRUE(raw.closedByServerWithin(3s));  // one reply, never a second one
  }
  // HEAD gets the status of a refused verb and no body, so a kept-alive connection goes on.
  TRawConnection raw(port_);
  EXPECT_EQ(raw.exchange("HEAD /rpc HTTP/1.1\r\nHost: x\r\n\r\n", nullptr, true), 405);
  QJsonObject json;
  EXPECT_EQ(raw.exchange(post(kMes, auth), &json), 200);
  EXPECT_TRUE(json.contains(QStringLiteral("result")));
}

TEST_P(Connections, SlowHeadersAreCutAndOneAddressCannotTakeEveryPlace) {
  ps::server::TServerConfig config;
  config.headerTimeoutSeconds = 1;
  config.idleTimeoutSeconds = 30;
  config.maxConnectionsPerPeer = 2;
  StartServer(config);
  net_.reset();
  const std::string auth =
      "Authorization: Bearer " + ps::TSession::Instance().token.toStdString() + "\r\n";
  // A header trickled a byte at a time is cut at the header time, not the idle time.
  {
    TRawConnection slow(port_);
    const std::string request = post(kMes, auth);
    const auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < 40; ++i) {
      slow.send(request.substr(i, 1));
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(slow.closedByServerWithin(3s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  }
  // A kept-alive connection may wait for its next request longer than the header time.
  TRawConnection kept(port_, "127.0.0.3");
  EXPECT_EQ(kept.exchange(post(kMes, auth)), 200);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(kept.exchange(post(kMes, auth)), 200);

  std::vector<std::unique_ptr<TRawConnection>> mine;
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {  // until the slow one's place is freed
    mine.clear();
    mine.push_back(std::make_unique<TRawConnection>(port_, "127.0.0.2"));
    status = mine.back()->exchange(post(kMes, auth));
    if (status != 200) std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(status, 200);
  mine.push_back(std::make_unique<TRawConnection>(port_, "127.0.0.2"));
  EXPECT_EQ(mine.back()->exchange(post(kMes, auth)), 200);
  TRawConnection third(port_, "127.0.0.2");
  EXPECT_EQ(third.exchange(post(kMes, auth)), 0);
  // Another address is still served.
  TRawConnection other(port_, "127.0.0.4");
  EXPECT_EQ(other.exchange(post(kMes, auth)), 200);
}

TEST_P(Connections, FailedLoginsWaitLongerEachTimeThenLockTheAddressOutAndItIsLogged) {
  TCallLog log;
  ps::server::TServerConfig config;
  log.Attach(config);
  config.loginLimits.freeFailures = 2;
  config.loginLimits.firstDelay = 400ms;
  config.loginLimits.maxDelay = 400ms;
  config.loginLimits.operatorMaxDelay = 400ms;
  config.loginLimits.peerLockoutFailures = 4;
  config.loginLimits.lockout = 3s;
  config.loginRefusalPause = 10ms;
  StartServer(config);
  // The reply's message: empty for a login that got a token.
  auto login = [&](const char* from, const char* password) {
    TRawConnection raw(port_, from);
    QJsonObject json;
    EXPECT_EQ(raw.exchange(post("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":"
                                "\"TSR01300.rdmPrevSaida.Login\",\"params\":[\"ana\",\"" +
                                std::string(password) + "\"]}"),
                           &json),
              200);
    EXPECT_EQ(json[QStringLiteral("id")].toInt(), 7);
    if (json[QStringLiteral("result")][QStringLiteral("token")].toString().size() > 20)
      return QString();
    EXPECT_EQ(json[QStringLiteral("error")][QStringLiteral("code")].toInt(), -32003);
    return json[QStringLiteral("error")][QStringLiteral("message")].toString();
  };
  const QString checked = QStringLiteral("Operador ou senha inválidos.");
  EXPECT_EQ(login("127.0.0.5", "errada1"), checked);
  EXPECT_EQ(login("127.0.0.5", "errada2"), checked);
  // Within the delay even the right password is not checked.
  EXPECT_TRUE(login("127.0.0.5", "senha-ana").contains(QStringLiteral("tente de novo em 1 s")));
  std::this_thread::sleep_for(450ms);
  EXPECT_EQ(login("127.0.0.5", "errada3"), checked);
  std::this_thread::sleep_for(450ms);
  EXPECT_EQ(login("127.0.0.5", "errada4"), checked);  // the address's fourth failure
  std::this_thread::sleep_for(450ms);
  EXPECT_TRUE(login("127.0.0.5", "senha-ana").contains(QStringLiteral("bloqueada")));
  {
    const QStringList lines = log.Lines();
    EXPECT_EQ(lines
                  .filter(QStringLiteral("entrada bloqueada para o endereço 127.0.0.5 após 4 "
                                         "falhas, até "))
                  .size(),
              1)
        << lines.join(QLatin1Char('\n')).toStdString();
    // Every attempt has its call line, the fixture's own login included.
    EXPECT_EQ(lines.filter(QStringLiteral("Login operador=ana")).size(), 7);
  }
  // The operator is not locked and another address may try once the delay is over; success
  // clears the operator's failures.
  EXPECT_EQ(login("127.0.0.6", "senha-ana"), QString());
  EXPECT_EQ(login("127.0.0.6", "errada5"), checked);
  EXPECT_EQ(login("127.0.0.6", "errada6"), checked);
  // The lockout (3 s from the fourth failure) ends.
  std::this_thread::sleep_for(3200ms);
  EXPECT_EQ(login("127.0.0.5", "senha-ana"), QString());
}

// The login's refusal message from an address, through a peer that may forward it; empty
// for a login that got a token.
QString LoginFrom(int port, const char* peer, const std::string& forwardedFor,
                  const std::string& name, const std::string& password) {
  TRawConnection raw(port, peer);
  QJsonObject json;
  raw.exchange(
      post("{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"TSR01300.rdmPrevSaida.Login\","
           "\"params\":[\"" +
               name + "\",\"" + password + "\"]}",
           forwardedFor.empty() ? std::string() : "X-Forwarded-For: " + forwardedFor + "\r\n"),
      &json);
  if (json[QStringLiteral("result")][QStringLiteral("token")].toString().size() > 20)
    return QString();
  return json[QStringLiteral("error")][QStringLiteral("message")].toString();
}

// Anyone who knows a clerk's name may make its logins wait, never lock it out: more failures
// from many addresses than a name's old lockout took, then the clerk gets in.
TEST_P(Connections, FailuresOfANameFromManyAddressesSlowItButNeverLockItOut) {
  ps::server::TServerConfig config;
  config.loginLimits.freeFailures = 2;
  config.loginLimits.firstDelay = 20ms;
  config.loginLimits.operatorMaxDelay = 80ms;
  config.loginLimits.peerLockoutFailures = 4;
  config.loginRefusalPause = 1ms;
  StartServer(config);
  int checked = 0;
  for (int i = 0; i < 30; ++i) {
    const std::string from = "127.0.1." + std::to_string(i + 1);
    QString said;
    for (int tries = 0; tries < 20; ++tries) {
      said = LoginFrom(port_, from.c_str(), {}, "ana", "errada");
      if (!said.contains(QStringLiteral("tente de novo"))) break;
      std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(said, QStringLiteral("Operador ou senha inválidos.")) << i;
    checked += said == QStringLiteral("Operador ou senha inválidos.");
  }
  EXPECT_EQ(checked, 30);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(LoginFrom(port_, "127.0.2.1", {}, "ana", "senha-ana"), QString());
}

// Behind a listed balancer every clerk comes from its address: failures count by the address
// the balancer forwards, so one address's wrong passwords lock out that address alone. From
// a peer that is not listed the header counts for nothing.
TEST_P(Connections, BehindATrustedProxyFailuresCountByTheForwardedAddress) {
  ps::server::TServerConfig config;
  config.loginLimits.freeFailures = 10;
  config.loginLimits.peerLockoutFailures = 3;
  config.loginRefusalPause = 1ms;
  QString why;
  config.trustedProxies = *ps::server::TAddressList::Parse(QStringLiteral("127.0.0.7"), &why);
  StartServer(config);
  const QString wrong = QStringLiteral("Operador ou senha inválidos.");
  // A client that writes a header of its own comes before what the balancer appends.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(LoginFrom(port_, "127.0.0.7", "127.0.3.9, 127.0.3.1", "bea", "x"), wrong);
  EXPECT_TRUE(LoginFrom(port_, "127.0.0.7", "127.0.3.1", "ana", "senha-ana")
                  .contains(QStringLiteral("bloqueada")));
  EXPECT_EQ(LoginFrom(port_, "127.0.0.7", "127.0.3.2", "ana", "senha-ana"), QString());
  EXPECT_EQ(LoginFrom(port_, "127.0.0.7", "127.0.3.9", "ana", "senha-ana"), QString());
  // Not listed: its own address counts, whatever it says it forwards.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(LoginFrom(port_, "127.0.0.8", "127.0.3." + std::to_string(20 + i), "bea", "x"),
              wrong);
  EXPECT_TRUE(LoginFrom(port_, "127.0.0.8", "127.0.3.30", "ana", "senha-ana")
                  .contains(QStringLiteral("bloqueada")));
}

TEST_P(Connections, HealthReadinessAndMetricsAnswerAsDocumented) {
  ps::server::TServerConfig config;
  QString why;
  config.metricsFrom = *ps::server::TAddressList::Parse(QStringLiteral("127.0.0.3"), &why);
  StartServer(config);
  // A call of each outcome to count. Two sessions: the fixture's login on each start.
  ASSERT_TRUE(Call(QStringLiteral("GetFornMes"), {"01", "S1", 1, 2}).contains("result"));
  EXPECT_EQ(ErrorCode(Call(QStringLiteral("GetFornMes"), {"03", "S1", 1, 2})),
            ps::rpc::kCompanyDenied);
  auto get = [&](const char* from, const std::string& target, const char* method = "GET") {
    TRawConnection raw(port_, from);
    QJsonObject json;
    const std::string request = std::string(method) + " " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
    const int status = raw.exchange(request, &json);
    return std::make_pair(status, json);
  };
  EXPECT_EQ(get("127.0.0.1", "/health"), std::make_pair(200, QJsonObject{{"status", "ok"}}));
  EXPECT_EQ(get("127.0.0.1", "/ready"), std::make_pair(200, QJsonObject{{"status", "ready"}}));
  EXPECT_EQ(get("127.0.0.1", "/health", "POST").first, 405);
  EXPECT_EQ(get("127.0.0.2", "/metrics").first, 403) << "not listed";

  // The text itself, from a listed address.
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.socket().open(asio::ip::tcp::v4());
  stream.socket().bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.3"), 0));
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), quint16(port_)));
  http::request<http::empty_body> req(http::verb::get, "/metrics", 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_EQ(res[http::field::content_type], "text/plain; version=0.0.4; charset=utf-8");
  const QString text = QString::fromStdString(res.body());
  for (const char* line :
       {"prevsaida_calls_total{method=\"Login\",outcome=\"ok\"} 1\n",
        "prevsaida_calls_total{method=\"GetFornMes\",outcome=\"ok\"} 1\n",
        "prevsaida_calls_total{method=\"GetFornMes\",outcome=\"CompanyDenied\"} 1\n",
        "prevsaida_call_duration_seconds_bucket{method=\"GetFornMes\",le=\"+Inf\"} 2\n",
        "prevsaida_call_duration_seconds_count{method=\"GetFornMes\"} 2\n",
        "# TYPE prevsaida_call_duration_seconds histogram\n", "prevsaida_sessions 2\n",
        "prevsaida_database_up 1\n", "# TYPE prevsaida_database_reconnects_total counter\n",
        "prevsaida_login_refusals_total{reason=\"bloqueio\"} ", "prevsaida_login_lockouts_total ",
        "prevsaida_open_connections "})
    EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
  // Every sample line is a name, labels perhaps, and a number.
  const QRegularExpression sample(
      QStringLiteral("^[a-z_]+(\\{[a-z]+=\"[^\"]*\"(,[a-z]+=\"[^\"]*\")*\\})? [0-9.e+-]+$"));
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    if (line.startsWith(QLatin1Char('#'))) continue;
    EXPECT_TRUE(sample.match(line).hasMatch()) << line.toStdString();
  }
}

TEST(AddressList, NetworksAndTheForwardedClient) {
  QString why;
  const auto list = ps::server::TAddressList::Parse(
      QStringLiteral(" 10.0.0.10, 192.168.4.0/22,::1, 2001:db8::/32"), &why);
  ASSERT_TRUE(list) << why.toStdString();
  for (const char* in : {"10.0.0.10", "192.168.7.255", "::1", "2001:db8:1::5", "::ffff:10.0.0.10"})
    EXPECT_TRUE(list->Contains(std::string(in))) << in;
  for (const char* out : {"10.0.0.11", "192.168.8.0", "::2", "2001:db9::1", "", "x"})
    EXPECT_FALSE(list->Contains(std::string(out))) << out;
  struct Case {
    const char* peer;
    const char* header;
    const char* client;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"10.0.0.10", "203.0.113.5", "203.0.113.5"},
           {"10.0.0.10", "1.1.1.1, 203.0.113.5", "203.0.113.5"},
           {"10.0.0.10", "203.0.113.5, 192.168.4.1", "203.0.113.5"},
           {"10.0.0.10", "[2001:db9::7]:443", "2001:db9::7"},
           {"10.0.0.10", "203.0.113.5:5123", "203.0.113.5"},
           {"10.0.0.10", "", "10.0.0.10"},
           {"10.0.0.10", "garbage", "10.0.0.10"},
           {"10.0.0.99", "203.0.113.5", "10.0.0.99"},
       })
    EXPECT_EQ(list->ClientOf(c.peer, c.header), c.client) << c.peer << " " << c.header;
  for (const char* bad : {"10.0.0.300", "10.0.0.0/33", "host.example", "10.0.0.1/x"})
    EXPECT_FALSE(ps::server::TAddressList::Parse(QString::fromLatin1(bad), &why)) << bad;
}

INSTANTIATE_TEST_SUITE_P(Transport, Connections, ::testing::Values("sqlite"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest

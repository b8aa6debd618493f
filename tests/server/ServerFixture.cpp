/*
 * Sends hand-built HTTP requests to a loopback port and prepares what the server tests stand on: a
 * migrated, seeded database, then a running server with a logged-in client. ServerTest::SetUp runs
 * DatabaseTest::SetUp first, because the server opens the database held by db_ and the login needs
 * the operator stored there. StartServer then works in a fixed order (server, port, session
 * settings, login, connection), each step using what came before. Tear-down releases the client,
 * the server and the database in that order. The client's settings sit in the process-wide
 * TSession, so they outlive a fixture unless they are put back.
 */
#include "ServerFixture.h"

#include "server/Operators.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace pstest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

TRawReply RawPost(int port, const std::string& body, const std::string& authorization) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::error_code ec;
  // A server killed before the connection is made gives no reply, like one killed later.
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), quint16(port)), ec);
  if (ec) return {};
  http::request<http::string_body> req(http::verb::post, "/rpc", 11);
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::content_type, "application/json");
  if (!authorization.empty()) req.set(http::field::authorization, authorization);
  req.body() = body;
  // Sets Content-Length from the body, so it must come after the body is assigned.
  req.prepare_payload();
  // A refused body may be cut short by the server; its reply is read all the same.
  http::write(stream, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  // The read overwrites ec, so an error left by the write is forgotten and the read alone decides
  // whether there was a reply.
  http::read(stream, buffer, res, ec);
  TRawReply out;
  if (ec) return out;
  out.status = res.result_int();
  out.body = res.body();
  // A body that is not a JSON object gives an empty object here; status and body still hold what
  // arrived.
  out.json = QJsonDocument::fromJson(QByteArray::fromStdString(res.body())).object();
  return out;
}

TRawReply RawGet(int port, const std::string& target) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::error_code ec;
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), quint16(port)), ec);
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1");
  if (!ec) http::write(stream, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  if (!ec) http::read(stream, buffer, res, ec);
  TRawReply out;
  if (ec) return out;
  out.status = res.result_int();
  out.body = res.body();
  return out;
}

void DatabaseTest::SetUp() {
  db_ = std::make_unique<TTestDatabase>(backend());
  // The skip leaves this function only, with ctx_ still null; a derived SetUp has to ask
  // IsSkipped() before it goes on.
  if (!db_->available()) GTEST_SKIP() << "PREVSAIDA_TEST_PG_URL is not set";
  ps::server::InitSecrets();
  ctx_ = std::make_unique<ps::server::TDbContext>(db_->parsed());
  ps::server::MigrateSchema(*ctx_);
  Exec(
      QStringLiteral("INSERT INTO EMPRESA (CDEMPRESA, NMEMPRESA) VALUES ('01', 'Empresa Um'), "
                     "('02', 'Empresa Dois'), ('03', 'Empresa Três')"));
  // The name of S3 holds an apostrophe, so it is bound as a parameter; inside the SQL literal it
  // would end the text early.
  Exec(QStringLiteral(
           "INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN) VALUES"
           " ('S1', '11222333000181', 'Alfa Comércio Ltda', 'J'),"
           " ('S2', '12345678909', 'Beatriz Souza', 'F'),"
           " ('S3', '98765432100', ?, 'F')"),
       {QStringLiteral("Zé d'Ávila; \"Filho\" --")});
  ps::server::SetOperator(*ctx_, QStringLiteral("ana"),
                          QStringList{QStringLiteral("01"), QStringLiteral("02")},
                          QStringLiteral("senha-ana"));
}

void DatabaseTest::TearDown() {
  ctx_.reset();
  db_.reset();
}

int DatabaseTest::SeedEntries() {
  const char* sql =
      "INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) VALUES (?, ?, ?, ?)";
  // Four entries of 01/S1 straddle the month: 1 and 31 January are inside, 31 December and 1
  // February one day outside. S2 and S3 share 15 January, which gives one date with two suppliers.
  for (const auto& [emp, forn, date, value] :
       std::initializer_list<std::tuple<const char*, const char*, const char*, double>>{
           {"01", "S1", "2024-01-01", 100.0},
           {"01", "S1", "2024-01-31", 200.5},
           {"01", "S1", "2023-12-31", 7.0},
           {"01", "S1", "2024-02-01", 8.0},
           {"01", "S2", "2024-01-15", 50.25},
           {"01", "S3", "2024-01-15", 10.0},
           {"02", "S1", "2024-01-10", 99.99},
           {"03", "S1", "2024-01-10", 1.0}})
    Exec(QString::fromLatin1(sql),
         {QString::fromLatin1(emp), QString::fromLatin1(forn), QString::fromLatin1(date), value});
  // Counts the whole table, so the result is 8 only when PREVSAIDA was empty before.
  return Count();
}

void ServerTest::SetUp() {
  DatabaseTest::SetUp();
  if (IsSkipped()) return;
  StartServer();
}

// Can be called again to restart with another configuration. A failed ASSERT returns from here
// with net_ still null.
void ServerTest::StartServer(ps::server::TServerConfig config) {
  net_.reset();
  server_.reset();
  config.database = db_->parsed();
  // Port 0 lets the system pick a free port; the number is known only after Start, from Port().
  config.listenPort = 0;
  if (config.threads == 0) config.threads = 4;
  ps::TSession& s = ps::TSession::Instance();
  if (tls()) {
    // Made once per fixture, so a restart keeps the certificate the client already trusts.
    if (certificate_.cert.isEmpty()) {
      QString why;
      ASSERT_TRUE(
          MakeTestCertificate(tlsDir_.path(), QStringLiteral("server"), QStringLiteral("localhost"),
                              QStringLiteral("DNS:localhost,IP:127.0.0.1"), &certificate_, &why))
          << why.toStdString();
    }
    config.tlsCertFile = certificate_.cert;
    config.tlsKeyFile = certificate_.key;
    s.settings.tls = true;
    s.settings.caFile = certificate_.cert;
  }
  server_ = std::make_unique<ps::server::TServer>(config);
  server_->Start();
  port_ = server_->Port();
  s.settings.host = QStringLiteral("127.0.0.1");
  s.settings.port = port_;
  // Login gives an empty text on success and the message otherwise. It needs the host and port set
  // just above.
  ASSERT_EQ(ps::Login(QStringLiteral("ana"), QStringLiteral("senha-ana")), QString());
  net_ = std::make_unique<ps::TNetConnection>(QStringLiteral("netPrevSaida"));
  net_->ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  net_->BeforeConnect = [](ps::TNetConnection& c) {
    c.Host = ps::WebURL();
    c.Port = ps::WebPort();
  };
  net_->SetConnected(true);
}

void ServerTest::TearDown() {
  net_.reset();
  server_.reset();
  DatabaseTest::TearDown();
  ps::TSession& s = ps::TSession::Instance();
  s.clear();
  // StartServer turns tls on but never off; left on, it would carry over to a plain HTTP test in
  // the same process.
  s.settings.tls = false;
  s.settings.caFile.clear();
}

QJsonObject ServerTest::Call(const QString& method, const QJsonArray& params) {
  return net_->AppServer().Call(method, params);
}

// The check does not stop the test: a failed call is reported and then yields an empty array,
// because missing keys read as undefined.
QJsonArray ServerTest::Rows(const QString& method, const QJsonArray& params) {
  const QJsonObject reply = Call(method, params);
  EXPECT_TRUE(reply.contains(QStringLiteral("result")))
      << method.toStdString() << ": " << QJsonDocument(reply).toJson().toStdString();
  return reply[QStringLiteral("result")][QStringLiteral("data")][QStringLiteral("rows")].toArray();
}

// Gives 0 for a reply without an error.
int ServerTest::ErrorCode(const QJsonObject& reply) const {
  return reply[QStringLiteral("error")][QStringLiteral("code")].toInt();
}

void DatabaseTest::Exec(const QString& sql, std::initializer_list<QVariant> values) {
  ctx_->Exec(sql, values).Finish();
}

// The condition is pasted into the SQL as it stands, so pass fixed text only. Gives -1 when the
// query returns no row.
int DatabaseTest::Count(const QString& where) {
  ps::TDbRows& q = ctx_->Exec(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA") +
                                  (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                              {});
  const int n = q.Next() ? q.Value(0).toInt() : -1;
  q.Finish();
  return n;
}

}  // namespace pstest

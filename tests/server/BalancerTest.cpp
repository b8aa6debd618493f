// Two prevsaida-server processes on one PostgreSQL database behind HAProxy, as an office
// with several servers runs them (HTTPS from the balancer to the servers): the balancer
// sends each call to the next server, the token of a login on one is good on the other, and
// what one writes the other reads at once.

#include "HostProgram.h"
#include "ServerFixture.h"
#include "ServerProcess.h"
#include "TestCertificate.h"
#include "TestDatabase.h"
#include "common/DateUtils.h"
#include "net/Session.h"
#include "rpc/RpcError.h"
#include "server/DbContext.h"
#include "server/Secrets.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pstest {
namespace {

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// haproxy in the foreground on a free loopback port with the configuration of
// docs/deploy.md, its addresses and files replaced by the test's: HTTPS with the certificate
// and key of frontPem, round robin over the given servers, which it reaches over HTTPS and
// trusts through caFile, each checked with GET /ready. Its statistics (on a port of their
// own) tell when it takes each server for up.
class THaproxy {
 public:
  THaproxy(const QString& binary, const std::vector<int>& servers, const QString& frontPem,
           const QString& caFile) {
    QFile doc(QStringLiteral(PS_SOURCE_DIR "/docs/deploy.md"));
    if (!doc.open(QIODevice::ReadOnly)) return;
    const QString text = QString::fromUtf8(doc.readAll());
    const qsizetype at = text.indexOf(QStringLiteral("/etc/haproxy/haproxy.cfg"));
    const qsizetype open = text.indexOf(QStringLiteral("```"), at);
    const qsizetype close = text.indexOf(QStringLiteral("```"), open + 3);
    if (at < 0 || open < 0 || close < 0) return;
    QString documented;
    for (const QString& line : text.mid(open + 3, close - open - 3).split(QLatin1Char('\n')))
      documented += line.trimmed() + QLatin1Char('\n');
    // A port found free may be taken by someone else before haproxy binds it: then it stops
    // at once, and is started again on others.
    for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
      {
        TBusyPort front, stats;
        port_ = front.port();
        statsPort_ = stats.port();
      }
      QString cfg = documented;
      const QList<std::pair<QString, QString>> swaps = {
          {QStringLiteral("10.0.0.10:8213"), QStringLiteral("127.0.0.1:%1").arg(port_)},
          {QStringLiteral("10.0.0.11:8213"), QStringLiteral("127.0.0.1:%1").arg(servers.at(0))},
          {QStringLiteral("10.0.0.12:8213"), QStringLiteral("127.0.0.1:%1").arg(servers.at(1))},
          {QStringLiteral("/etc/haproxy/prevsaida-ca.pem"), caFile},
          {QStringLiteral("/etc/haproxy/prevsaida.pem"), frontPem}};
      for (const auto& [from, to] : swaps) {
        if (!cfg.contains(from)) return;
        cfg.replace(from, to);
      }
      // The checks every second, so the test need not wait long for them.
      cfg.replace(QStringLiteral(" check "), QStringLiteral(" check inter 1s "));
      cfg += QStringLiteral("listen stats\nbind 127.0.0.1:%1\nstats enable\nstats uri /stats\n")
                 .arg(statsPort_);
      config_ = cfg;
      const QString file = dir_.filePath(QStringLiteral("haproxy.cfg"));
      QFile f(file);
      if (f.open(QIODevice::WriteOnly)) f.write(cfg.toUtf8());
      f.close();
      if (attempt > 0) {
        process_.kill();
        process_.waitForFinished(10000);
        output_ += QString::fromUtf8(process_.readAll());
      }
      process_.setProcessChannelMode(QProcess::MergedChannels);
      process_.start(binary, {QStringLiteral("-db"), QStringLiteral("-f"), file});
      process_.waitForStarted(10000);
      for (int i = 0; i < 600 && process_.state() != QProcess::NotRunning && !running(); ++i)
        QThread::msleep(100);
    }
  }
  ~THaproxy() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
  bool running() const {
    return process_.state() == QProcess::Running && Accepts(port_) && Accepts(statsPort_);
  }
  int port() const { return port_; }
  QString output() { return config_ + output_ + QString::fromUtf8(process_.readAll()); }

  // Waits (a minute at most) until haproxy takes every server of the office's backend for up.
  bool ServersUp() const {
    for (int i = 0; i < 600; ++i) {
      if (process_.state() != QProcess::Running) return false;
      int up = 0, servers = 0;
      for (const QString& line : StatsCsv().split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(','));
        // pxname, svname, ... status (the 18th field)
        if (f.size() < 18 || f[0] != QLatin1String("prevsaida_servers") ||
            f[1] == QLatin1String("BACKEND"))
          continue;
        ++servers;
        up += f[17] == QLatin1String("UP");
      }
      if (servers > 0 && up == servers) return true;
      QThread::msleep(100);
    }
    return false;
  }

 private:
  QString StatsCsv() const { return QString::fromStdString(RawGet(statsPort_, "/stats;csv").body); }

  QTemporaryDir dir_;
  QProcess process_;
  QString config_, output_;
  int port_ = 0, statsPort_ = 0;
};

// A login through the balancer over HTTPS, from a loopback address of its own; the reply.
QJsonObject LoginVia(int port, const char* from, const QString& caFile, const std::string& name,
                     const std::string& password) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace http = beast::http;
  asio::io_context ioc;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.load_verify_file(caFile.toStdString());
  tls.set_verify_mode(asio::ssl::verify_peer);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, tls);
  beast::error_code ec;
  auto& socket = beast::get_lowest_layer(stream).socket();
  socket.open(asio::ip::tcp::v4(), ec);
  socket.bind(asio::ip::tcp::endpoint(asio::ip::make_address(from), 0), ec);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(20));
  beast::get_lowest_layer(stream).connect(
      asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), quint16(port)), ec);
  if (!ec) stream.handshake(asio::ssl::stream_base::client, ec);
  http::request<http::string_body> req(http::verb::post, "/rpc", 11);
  req.set(http::field::host, "prevsaida-test");
  req.set(http::field::content_type, "application/json");
  req.body() =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"TSR01300.rdmPrevSaida.Login\",\"params\":[\"" +
      name + "\",\"" + password + "\"]}";
  req.prepare_payload();
  if (!ec) http::write(stream, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  if (!ec) http::read(stream, buffer, res, ec);
  if (ec) return {{"transport", QString::fromStdString(ec.message())}};
  return QJsonDocument::fromJson(QByteArray::fromStdString(res.body())).object();
}

QJsonObject Field(const char* name, const char* type, int size = 0) {
  QJsonObject f{{"name", name}, {"type", type}};
  if (size) f["size"] = size;
  return f;
}

TEST(Balancer, TwoServersOnOnePostgreSQLDatabaseBehindHAProxy) {
  const QString haproxy = QStandardPaths::findExecutable(
      QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
  const QString onPath = QStandardPaths::findExecutable(QStringLiteral("haproxy"));
  if (haproxy.isEmpty() && onPath.isEmpty())
    GTEST_SKIP() << "haproxy is not installed (apt-get install haproxy; scripts/install-deps.sh "
                    "does it)";
  TTestDatabase db("postgresql");
  if (!db.available()) GTEST_SKIP() << "PREVSAIDA_TEST_PG_URL is not set";
  const QStringList base{QStringLiteral("--database"), db.url()};
  ASSERT_EQ(MakeDemo(db.url(), "pw-balancer").toStdString(), "");
  QString supplier;
  {
    ps::server::InitSecrets();
    ps::server::TDbContext ctx(db.parsed());
    ps::TDbRows& q = ctx.Exec(QStringLiteral("SELECT MIN(CDFORNECED) FROM FORNECEDOR"), {});
    ASSERT_TRUE(q.Next());
    supplier = q.Value(0).toString();
    q.Finish();
  }

  // HTTPS from the client to the balancer and from the balancer to the servers, with one
  // certificate for all. With the call log: it tells which server took which call.
  QTemporaryDir tls;
  TTestCertificate certificate;
  QString why;
  ASSERT_TRUE(
      MakeTestCertificate(tls.path(), QStringLiteral("cert"), QStringLiteral("prevsaida-test"),
                          QStringLiteral("DNS:prevsaida-test,IP:127.0.0.1"), &certificate, &why))
      << why.toStdString();
  const QString& cert = certificate.cert;
  const QString& key = certificate.key;
  const QStringList serve = base + QStringList{QStringLiteral("serve"),
                                               QStringLiteral("--listen"),
                                               QStringLiteral("127.0.0.1:0"),
                                               QStringLiteral("--tls-cert"),
                                               cert,
                                               QStringLiteral("--tls-key"),
                                               key,
                                               QStringLiteral("--trusted-proxies"),
                                               QStringLiteral("127.0.0.1")};
  TServeProcess a(serve), b(serve);
  ASSERT_GT(a.port(), 0);
  ASSERT_GT(b.port(), 0);
  // haproxy wants the certificate and its key in one file.
  const QString front = tls.filePath(QStringLiteral("front.pem"));
  {
    QFile out(front), c(cert), k(key);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && c.open(QIODevice::ReadOnly) &&
                k.open(QIODevice::ReadOnly));
    out.write(c.readAll() + k.readAll());
  }
  THaproxy balancer(haproxy.isEmpty() ? onPath : haproxy, {a.port(), b.port()}, front, cert);
  ASSERT_TRUE(balancer.running()) << balancer.output().toStdString();
  // Both servers pass haproxy's check (GET /ready) before the first call.
  ASSERT_TRUE(balancer.ServersUp()) << balancer.output().toStdString();

  ps::TSession::Instance().settings.host = QStringLiteral("127.0.0.1");
  ps::TSession::Instance().settings.port = balancer.port();
  ps::TSession::Instance().settings.tls = true;
  ps::TSession::Instance().settings.caFile = cert;
  ASSERT_EQ(ps::Login(QStringLiteral("demo"), QStringLiteral("pw-balancer")), QString());

  // Entries far from the demonstration months. Each write is followed by two reads, so
  // that with the calls taken in turn every server both writes and reads the other's rows.
  const QJsonArray fields{Field("CDEMPRESA", "string", 2), Field("CDFORNECED", "string", 21),
                          Field("DTPREVSAIDA", "datetime"), Field("VRPREVSAIDA", "float")};
  const int first = 20000;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const QJsonObject cs{
        {"fields", fields},
        {"changes",
         QJsonArray{QJsonObject{{"op", "insert"},
                                {"values", QJsonArray{"01", supplier, first + i, 10.0 + i}}}}}};
    const QJsonObject written = CallServer(balancer.port(), QStringLiteral("SetFornData"), {cs});
    ASSERT_TRUE(written.contains(QStringLiteral("result")))
        << QJsonDocument(written).toJson().toStdString();
    for (int read = 0; read < 2; ++read) {
      const QJsonObject reply = CallServer(balancer.port(), QStringLiteral("GetFornData"),
                                           {"01", supplier, first, first + 9});
      const QJsonArray rows = reply["result"]["data"]["rows"].toArray();
      ASSERT_EQ(rows.size(), i + 1) << QJsonDocument(reply).toJson().toStdString();
      EXPECT_DOUBLE_EQ(rows.last().toArray()[3].toDouble(), 10.0 + i);
    }
  }
  ps::TSession::Instance().clear();
  ps::TSession::Instance().settings = ps::TSessionSettings{};

  const QString logA = a.errorsOnce(QStringLiteral("SetFornData"));
  const QString logB = b.errorsOnce(QStringLiteral("SetFornData"));
  // One server issued the token, the other took calls with it.
  EXPECT_NE(logA.contains(QStringLiteral("Login")), logB.contains(QStringLiteral("Login")))
      << logA.toStdString() << "\n"
      << logB.toStdString();
  for (const QString* log : {&logA, &logB}) {
    EXPECT_TRUE(log->contains(QStringLiteral("SetFornData"))) << log->toStdString();
    EXPECT_TRUE(log->contains(QStringLiteral("GetFornData"))) << log->toStdString();
    EXPECT_TRUE(log->contains(QStringLiteral("operador=demo"))) << log->toStdString();
    EXPECT_FALSE(log->contains(QStringLiteral("erro"))) << log->toStdString();
  }

  // A clerk's desk prints TSR013 through the balancer, its database address the clerks'
  // role, which reads the two registers alone: the rows come from the servers. After the
  // logs above are read: the desk's own login may go to either server.
  {
    QTemporaryDir home;
    const QString pdf = home.filePath(QStringLiteral("tsr013.pdf"));
    const QString from = ps::OleToDate(first).toString(QStringLiteral("dd/MM/yyyy"));
    const QString to = ps::OleToDate(first + 9).toString(QStringLiteral("dd/MM/yyyy"));
    const THostRun run = RunHostProgram(
        QStringLiteral(PS_HOST_EXE),
        {QStringLiteral("--server"), QStringLiteral("https://127.0.0.1:%1").arg(balancer.port()),
         QStringLiteral("--ca-file"), cert, QStringLiteral("--database"), db.ClerkUrl(),
         QStringLiteral("--operator"), QStringLiteral("demo"), QStringLiteral("--password-stdin"),
         QStringLiteral("--report"), QStringLiteral("TSR013"), QStringLiteral("--from"), from,
         QStringLiteral("--to"), to, QStringLiteral("--pdf"), pdf},
        "pw-balancer", home.path());
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QString printed = PdfTextOf(pdf);
    // 10,00 + 11,00 + 12,00 + 13,00, written above through both servers.
    EXPECT_TRUE(printed.contains(QRegularExpression(QStringLiteral("Total geral\\s+46,00"))))
        << printed.toStdString();
  }

  // One clerk's machine types wrong passwords through both servers, until it is made to
  // wait; another clerk's machine gets in at once, on each server. Each failure a server
  // counts doubles its wait, so the wait comes however long an attempt takes on a busy
  // machine, before the lockout (10 failures on one server).
  int waits = 0;
  for (int i = 0; i < 16 && waits == 0; ++i) {
    const QJsonObject r = LoginVia(balancer.port(), "127.0.0.2", cert, "outro", "errada");
    EXPECT_EQ(r["error"]["code"].toInt(), ps::rpc::kLoginFailed)
        << QJsonDocument(r).toJson().toStdString();
    waits += r["error"]["message"].toString().contains(QStringLiteral("tente de novo"));
  }
  EXPECT_GT(waits, 0) << "the failures count for the machine that made them";
  for (int i = 0; i < 2; ++i) {
    const QJsonObject r = LoginVia(balancer.port(), "127.0.0.3", cert, "demo", "pw-balancer");
    EXPECT_TRUE(r["result"]["token"].toString().size() > 20)
        << QJsonDocument(r).toJson().toStdString();
  }
}

}  // namespace
}  // namespace pstest

// The server process with a certificate made for the test, reached by the real client over
// HTTPS: what the clerk's calls need works as in clear text, and a server whose certificate
// or name does not check out, or that speaks the other protocol, gets a clear refusal and
// never the password or the token.

#include "ServerProcess.h"
#include "TestCertificate.h"
#include "TestDatabase.h"
#include "common/Exceptions.h"
#include "net/Session.h"
#include "net/TNetConnection.h"
#include "rpc/RpcError.h"

#include "server/Secrets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pstest {
namespace {

// The tests run a real server process for each backend and drive it with the client code from this
// process. SetUp fills a database and makes four certificates, serve starts a server with one of
// them, and aim points the client at a server by writing the shared session settings. A test then
// logs in or calls through ps::Login or a TNetConnection. It judges the outcome by the message
// returned and by logged, which counts what reached the server. The session is one object for the
// whole process, so TearDown has to empty it between tests.
class Tls : public ::testing::TestWithParam<std::string> {
 protected:
  // A skip or a failed ASSERT here returns at once and the test body does not run, but TearDown
  // still does. The fixture is built anew for each test, so no test sees another's database or
  // certificates.
  void SetUp() override {
    db_ = std::make_unique<TTestDatabase>(GetParam());
    if (!db_->available()) GTEST_SKIP() << "PREVSAIDA_TEST_PG_URL is not set";
    ps::server::InitSecrets();
    ASSERT_EQ(MakeDemo(db_->url(), "pw-tls").toStdString(), "");
    QString why;
    ASSERT_TRUE(MakeTestCertificate(dir_.path(), QStringLiteral("server"),
                                    QStringLiteral("localhost"),
                                    QStringLiteral("DNS:localhost,IP:127.0.0.1"), &server_, &why))
        << why.toStdString();
    // The same names, another key: what an impostor would show.
    ASSERT_TRUE(MakeTestCertificate(dir_.path(), QStringLiteral("stranger"),
                                    QStringLiteral("localhost"),
                                    QStringLiteral("DNS:localhost,IP:127.0.0.1"), &stranger_, &why))
        << why.toStdString();
    ASSERT_TRUE(MakeTestCertificate(
        dir_.path(), QStringLiteral("other-name"), QStringLiteral("outro.exemplo"),
        QStringLiteral("DNS:outro.exemplo,IP:127.0.0.1"), &otherName_, &why))
        << why.toStdString();
    // The reverse of other-name: it holds localhost and no IP entry, so it fails when the client
    // connects to 127.0.0.1.
    ASSERT_TRUE(MakeTestCertificate(dir_.path(), QStringLiteral("other-address"),
                                    QStringLiteral("localhost"), QStringLiteral("DNS:localhost"),
                                    &otherAddress_, &why))
        << why.toStdString();
  }
  // Without the reset, the login and the CA file of one test would still be in force in the next,
  // and a login expected to fail or succeed could do so for the wrong reason.
  void TearDown() override {
    ps::TSession& s = ps::TSession::Instance();
    s.clear();
    s.settings = ps::TSessionSettings{};
  }

  // serve over HTTPS with the call log on the error output.
  std::unique_ptr<TServeProcess> serve(const TTestCertificate& certificate) {
    // Port 0 lets the system pick a free port, so several servers can run side by side in one
    // test; the real one comes from port(). The caller owns the process and must keep the pointer
    // while it needs the server.
    return std::make_unique<TServeProcess>(QStringList{
        QStringLiteral("--database"), db_->url(), QStringLiteral("serve"),
        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--tls-cert"),
        certificate.cert, QStringLiteral("--tls-key"), certificate.key});
  }
  // Only changes the settings: it neither connects nor drops a login already made. An empty caFile
  // stands for the system's authorities.
  static void aim(const QString& host, int port, bool tls, const QString& caFile) {
    ps::TSessionSettings& s = ps::TSession::Instance().settings;
    s.host = host;
    s.port = port;
    s.tls = tls;
    s.caFile = caFile;
  }
  // The lines of a server's call log for a method, once a line for marker is in it.
  static int logged(TServeProcess& server, const QString& method, const QString& marker) {
    // The marker must be a call made no earlier than the ones counted, or their lines might not be
    // there yet. The space after the method keeps a longer name with the same beginning out of the
    // count.
    return int(server.errorsOnce(marker).count(QStringLiteral("rdmPrevSaida.") + method +
                                               QLatin1Char(' ')));
  }

  std::unique_ptr<TTestDatabase> db_;
  // Holds the certificate and key files that the servers and the client are given by path. It
  // outlives the servers, which are local to the test bodies.
  QTemporaryDir dir_;
  TTestCertificate server_, stranger_, otherName_, otherAddress_;
};

// Login returns an empty string on success and the message to show otherwise, hence the
// comparisons with QString().
TEST_P(Tls, LoginReadsAndAChangeSetGoOverHttpsOnOneKeptSocket) {
  auto server = serve(server_);
  ASSERT_GT(server->port(), 0);
  // By name, then by address: the certificate holds both.
  aim(QStringLiteral("localhost"), server->port(), true, server_.cert);
  ASSERT_EQ(ps::Login(QStringLiteral("demo"), QStringLiteral("pw-tls")), QString());
  ASSERT_TRUE(ps::TSession::Instance().loggedIn());

  ps::TNetConnection net;
  net.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  int connects = 0;
  // Runs when the component connects, so connects counts the openings. It also sets the address in
  // place of the name used for the login, which brings the certificate's IP entry into play.
  net.BeforeConnect = [&](ps::TNetConnection& c) {
    ++connects;
    c.Host = QStringLiteral("127.0.0.1");
    c.Port = server->port();
  };
  net.SetConnected(true);
  ASSERT_TRUE(net.Connected());
  // The values of a change follow the order of this list: 20000 is DTPREVSAIDA, a date given as a
  // plain number, and 12.5 is VRPREVSAIDA.
  const QJsonArray fields{QJsonObject{{"name", "CDEMPRESA"}, {"type", "string"}, {"size", 2}},
                          QJsonObject{{"name", "CDFORNECED"}, {"type", "string"}, {"size", 21}},
                          QJsonObject{{"name", "DTPREVSAIDA"}, {"type", "datetime"}},
                          QJsonObject{{"name", "VRPREVSAIDA"}, {"type", "float"}}};
  const QJsonObject written = net.AppServer().Call(
      QStringLiteral("SetFornData"),
      {QJsonObject{{"fields", fields},
                   {"changes",
                    QJsonArray{QJsonObject{
                        {"op", "insert"}, {"values", QJsonArray{"01", "000001", 20000, 12.5}}}}}}});
  ASSERT_TRUE(written.contains(QStringLiteral("result")))
      << QJsonDocument(written).toJson().toStdString();
  // The range 19990 to 20010 encloses the date 20000 just written, so that one row must come back,
  // with 12.5 at index 3. The second pass shows that the socket survives a read.
  for (int i = 0; i < 2; ++i) {
    const QJsonObject read =
        net.AppServer().Call(QStringLiteral("GetFornData"), {"01", "000001", 19990, 20010});
    const QJsonArray rows = read["result"]["data"]["rows"].toArray();
    ASSERT_EQ(rows.size(), 1) << QJsonDocument(read).toJson().toStdString();
    EXPECT_DOUBLE_EQ(rows[0].toArray()[3].toDouble(), 12.5);
  }
  EXPECT_EQ(connects, 1);  // the socket opened ahead carried every call
  EXPECT_EQ(logged(*server, QStringLiteral("GetFornData"), QStringLiteral("GetFornData")), 2);
  // The write went out before the reads, so once a GetFornData line is in the log, the line for
  // SetFornData is there too.
  EXPECT_EQ(logged(*server, QStringLiteral("SetFornData"), QStringLiteral("GetFornData")), 1);
}

TEST_P(Tls, AServerWhoseCertificateDoesNotCheckOutGetsNeitherPasswordNorToken) {
  auto server = serve(server_);
  auto otherName = serve(otherName_);
  auto otherAddress = serve(otherAddress_);
  ASSERT_GT(server->port(), 0);
  ASSERT_GT(otherName->port(), 0);
  ASSERT_GT(otherAddress->port(), 0);
  // Each case breaks one check only. The first two use the good server and change what the client
  // trusts; the last two trust the server's own certificate, so that only the host can be at
  // fault.
  const struct {
    const char* name;
    TServeProcess* server;
    QString host;
    QString caFile;
    QString why;
  } cases[] = {
      {"a certificate of another authority", server.get(), QStringLiteral("127.0.0.1"),
       stranger_.cert,
       QStringLiteral("o certificado não foi emitido por uma autoridade do arquivo ") +
           stranger_.cert},
      {"the system's authorities only", server.get(), QStringLiteral("127.0.0.1"), QString(),
       QStringLiteral("o certificado não foi emitido por uma autoridade confiável deste "
                      "computador")},
      {"a certificate for another name", otherName.get(), QStringLiteral("localhost"),
       otherName_.cert, QStringLiteral("o certificado não é do endereço localhost")},
      {"a certificate for another address", otherAddress.get(), QStringLiteral("127.0.0.1"),
       otherAddress_.cert, QStringLiteral("o certificado não é do endereço 127.0.0.1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    aim(c.host, c.server->port(), true, c.caFile);
    const QString refusal = ps::Login(QStringLiteral("demo"), QStringLiteral("pw-tls"));
    // The whole text is compared, so each reason must be the exact one and not just some refusal.
    EXPECT_EQ(refusal.toStdString(),
              QStringLiteral("Não foi possível verificar o certificado do servidor de aplicação "
                             "%1:%2: %3. Nada foi enviado ao servidor.")
                  .arg(c.host)
                  .arg(c.server->port())
                  .arg(c.why)
                  .toStdString());
    EXPECT_FALSE(ps::TSession::Instance().loggedIn());
  }

  // With a token from a good login, a call to a server that fails the check does not go out.
  aim(QStringLiteral("127.0.0.1"), server->port(), true, server_.cert);
  // The session needs a real token first, or the refused call below would have none to give away.
  ASSERT_EQ(ps::Login(QStringLiteral("demo"), QStringLiteral("pw-tls")), QString());
  ps::TNetConnection impostor;
  impostor.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  impostor.CaFile = stranger_.cert;
  // With ThrowException not yet set, the failure shows only in Connected() and in the error object
  // that Call returns; once it is set, the same attempt throws.
  impostor.SetConnected(true);
  EXPECT_FALSE(impostor.Connected());
  const QJsonObject refused =
      impostor.AppServer().Call(QStringLiteral("GetFornMes"), {"01", "000001", 0, 100000});
  EXPECT_EQ(refused["error"]["code"].toInt(), ps::rpc::kUnreachable);
  EXPECT_TRUE(refused["error"]["message"].toString().startsWith(
      QStringLiteral("Não foi possível verificar o certificado")))
      << QJsonDocument(refused).toJson().toStdString();
  impostor.ThrowException = true;
  EXPECT_THROW(impostor.SetConnected(true), ps::EPsError);

  // Each server then takes one call it may check, and its log shows that nothing came
  // before it: no login and no call with the token.
  EXPECT_TRUE(CallServer(server->port(), QStringLiteral("GetFornMes"), {"01", "000001", 0, 100000})
                  .contains(QStringLiteral("result")));
  EXPECT_EQ(logged(*server, QStringLiteral("GetFornMes"), QStringLiteral("GetFornMes")), 1);
  // The one Login is the good one made above. The two refused attempts at this server would have
  // made it three.
  EXPECT_EQ(logged(*server, QStringLiteral("Login"), QStringLiteral("GetFornMes")), 1);
  // Now the host matches the certificate: the address here, the name localhost for the next
  // server. One Login in each log means that the refused attempt never arrived as a call.
  aim(QStringLiteral("127.0.0.1"), otherName->port(), true, otherName_.cert);
  EXPECT_EQ(ps::Login(QStringLiteral("demo"), QStringLiteral("pw-tls")), QString());
  EXPECT_EQ(logged(*otherName, QStringLiteral("Login"), QStringLiteral("Login")), 1);
  aim(QStringLiteral("localhost"), otherAddress->port(), true, otherAddress_.cert);
  EXPECT_EQ(ps::Login(QStringLiteral("demo"), QStringLiteral("pw-tls")), QString());
  EXPECT_EQ(logged(*otherAddress, QStringLiteral("Login"), QStringLiteral("Login")), 1);
}

// Both mismatches must give a message that tells the user which scheme to use, not a general
// connection error, and leave the session logged out.
TEST_P(Tls, ClearTextAgainstHttpsAndHttpsAgainstClearTextAreToldApart) {
  auto secure = serve(server_);
  // Built from the URL alone, without certificate options, this server speaks clear text.
  TServeProcess plain(db_->url());
  ASSERT_GT(secure->port(), 0);
  ASSERT_GT(plain.port(), 0);

  aim(QStringLiteral("127.0.0.1"), secure->port(), false, QString());
  EXPECT_EQ(ps::Login(QStringLiteral("demo"), QStringLiteral("pw-tls")).toStdString(),
            "Este servidor de aplicação atende apenas HTTPS; use https:// no endereço do "
            "servidor.");
  EXPECT_FALSE(ps::TSession::Instance().loggedIn());

  aim(QStringLiteral("127.0.0.1"), plain.port(), true, server_.cert);
  EXPECT_EQ(ps::Login(QStringLiteral("demo"), QStringLiteral("pw-tls")).toStdString(),
            QStringLiteral("O servidor de aplicação 127.0.0.1:%1 não atende HTTPS; confira o "
                           "endereço do servidor (http:// ou https://).")
                .arg(plain.port())
                .toStdString());
  EXPECT_FALSE(ps::TSession::Instance().loggedIn());

  // The server goes on serving HTTPS after the clear-text request.
  aim(QStringLiteral("127.0.0.1"), secure->port(), true, server_.cert);
  EXPECT_EQ(ps::Login(QStringLiteral("demo"), QStringLiteral("pw-tls")), QString());
}

// The handshake openssl s_client makes with the server for the options given: true when it
// was agreed.
bool Handshakes(int port, const QStringList& options) {
  QProcess client;
  // s_client writes to both output channels; merging them lets the search below see everything.
  client.setProcessChannelMode(QProcess::MergedChannels);
  client.start(QStringLiteral("openssl"),
               QStringList{QStringLiteral("s_client"), QStringLiteral("-connect"),
                           QStringLiteral("127.0.0.1:%1").arg(port)} +
                   options);
  // End of input makes s_client quit after the handshake; otherwise it would wait for something to
  // send until the timeout.
  client.closeWriteChannel();
  client.waitForFinished(20000);
  const QString out = QString::fromUtf8(client.readAll());
  // s_client prints "Cipher is (NONE)" when no suite was agreed, so the exit status is not relied
  // on alone.
  return client.exitCode() == 0 && !out.contains(QStringLiteral("Cipher is (NONE)"));
}

// TLS 1.2 with forward-secret AEAD suites only, TLS 1.3; no CBC, no SHA-1, nothing older.
TEST_P(Tls, OnlyTheIntermediateProfileIsOffered) {
  const auto server = serve(server_);
  ASSERT_GT(server->port(), 0);
  struct Case {
    QStringList options;
    bool agreed;
  };
  // Each refused entry offers the server a single thing outside the profile: CBC suites with
  // SHA-1, SHA-384 and SHA-256, a suite without ephemeral key exchange, and TLS 1.1. SECLEVEL=0 is
  // there so that the client's own OpenSSL is willing to offer the old version and the refusal is
  // the server's.
  const std::vector<Case> cases = {
      {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}, true},
      {{"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"}, true},
      {{"-tls1_3"}, true},
      {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA"}, false},
      {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES256-SHA384"}, false},
      {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256"}, false},
      {{"-tls1_2", "-cipher", "AES128-GCM-SHA256"}, false},
      {{"-tls1_1", "-cipher", "ALL:@SECLEVEL=0"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Handshakes(server->port(), c.options), c.agreed) << c.options.join(' ').toStdString();
}

// A key or certificate that cannot be used stops the start with a message that names the
// file and says why.
TEST_P(Tls, AnUnusableKeyOrCertificateIsNamedWithTheReason) {
  struct Case {
    QString cert, key, said;
  };
  const QString missing = dir_.filePath(QStringLiteral("nao-existe.pem"));
  // In order: a missing key, a missing certificate, a file that exists but holds a certificate
  // where the key should be, and a sound key that belongs to another certificate.
  const std::vector<Case> cases = {
      {server_.cert, missing, missing + QStringLiteral(" não existe")},
      {missing, server_.key, missing + QStringLiteral(" não existe")},
      {server_.cert, server_.cert,
       QStringLiteral("Não foi possível ler a chave TLS ") + server_.cert},
      {server_.cert, stranger_.key,
       QStringLiteral("A chave TLS %1 não é a do certificado %2").arg(stranger_.key, server_.cert)},
  };
  for (const Case& c : cases) {
    // RunServer gives the exit code and the error text of a run that has ended, so the server must
    // stop by itself here.
    const TRun run =
        RunServer({QStringLiteral("--database"), db_->url(), QStringLiteral("serve"),
                   QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                   QStringLiteral("--tls-cert"), c.cert, QStringLiteral("--tls-key"), c.key});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
  }
}

// The parameter becomes the end of the test's name, as in
// Backends/Tls.OnlyTheIntermediateProfileIsOffered/sqlite. The postgresql runs are skipped when no
// test server is configured.
INSTANTIATE_TEST_SUITE_P(Backends, Tls, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace pstest

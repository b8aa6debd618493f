// prevsaida-server --config: options from a file, the command line over the file, and
// files that are refused before any database is touched.

#include "ServerProcess.h"
#include "net/Session.h"
#include "server/ConfigFile.h"
#include "server/ServeOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/stat.h>

namespace pstest {
namespace {

class ConfigFile : public ::testing::Test {
 protected:
  QString write(const QByteArray& text,
                QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
    const QString file = dir_.filePath(QStringLiteral("prevsaida-server.conf"));
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    EXPECT_TRUE(f.setPermissions(mode));
    return file;
  }
  QString db(const char* name) const {
    return QStringLiteral("sqlite:") + dir_.filePath(QString::fromLatin1(name));
  }
  bool exists(const char* name) const {
    return QFileInfo::exists(dir_.filePath(QString::fromLatin1(name)));
  }

  QTemporaryDir dir_;
};

// The file knows every option of serve's table by its name, a switch as yes or no, and
// hands each on as the command line's flag.
TEST_F(ConfigFile, EveryOptionOfServeIsAKeyOfTheFile) {
  QByteArray text = "database = " + db("a.db").toUtf8() + "\n";
  QStringList expected;
  for (const ps::server::TServeOption& o : ps::server::ServeOptions()) {
    text += QByteArray(o.name) + (o.value ? " = valor\n" : " = yes\n");
    expected << QStringLiteral("--") + QLatin1String(o.name);
    if (o.value) expected << QStringLiteral("valor");
  }
  QString error;
  const auto read = ps::server::ReadConfigFile(write(text), &error);
  ASSERT_TRUE(read.has_value()) << error.toStdString();
  EXPECT_EQ(read->serveArgs, expected);
  EXPECT_FALSE(ps::server::ReadConfigFile(write("nao-existe = 1\n"), &error).has_value());
  EXPECT_TRUE(error.contains(QStringLiteral("nao-existe"))) << error.toStdString();
}

TEST_F(ConfigFile, ServesFromTheFileAlone) {
  const QString file = write(
      "# the office server\n"
      "\n"
      "database = " +
      db("a.db").toUtf8() +
      "\n"
      "  listen   =  127.0.0.1:0  \n"
      "threads = 2\n"
      "quiet = no\n");
  // init takes the database from the file and leaves the serve options alone.
  const TRun init = RunServer({QStringLiteral("--config"), file, QStringLiteral("init")});
  ASSERT_EQ(init.exitCode, 0) << init.err.toStdString();
  EXPECT_TRUE(exists("a.db"));
  ASSERT_EQ(RunServer({QStringLiteral("--config"), file, QStringLiteral("operator"),
                       QStringLiteral("ze"), QStringLiteral("--password-stdin")},
                      "senha-ze")
                .exitCode,
            0);

  TServeProcess server({QStringLiteral("--config"), file, QStringLiteral("serve")});
  ASSERT_GT(server.port(), 0);
  ps::TSession::Instance().settings.host = QStringLiteral("127.0.0.1");
  ps::TSession::Instance().settings.port = server.port();
  EXPECT_EQ(ps::Login(QStringLiteral("ze"), QStringLiteral("senha-ze")), QString());
  ps::TSession::Instance().clear();
  // "quiet = no": the call is logged.
  const QString log = server.errorsOnce(QStringLiteral("Login"));
  EXPECT_TRUE(log.contains(QStringLiteral("Login"))) << log.toStdString();
}

TEST_F(ConfigFile, TheCommandLineWins) {
  // The file's port is taken, its database is another one and it asks for silence.
  TBusyPort busy;
  ASSERT_GT(busy.port(), 0);
  const QString file = write("database = " + db("file.db").toUtf8() + "\nlisten = 127.0.0.1:" +
                             QByteArray::number(busy.port()) + "\nquiet = yes\n");
  ASSERT_EQ(RunServer({QStringLiteral("--config"), file, QStringLiteral("--database"),
                       db("line.db"), QStringLiteral("init")})
                .exitCode,
            0);
  EXPECT_TRUE(exists("line.db"));
  EXPECT_FALSE(exists("file.db"));

  TServeProcess server({QStringLiteral("--database"), db("line.db"), QStringLiteral("--config"),
                        file, QStringLiteral("serve"), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0")});
  ASSERT_GT(server.port(), 0);
  EXPECT_NE(server.port(), busy.port());
  EXPECT_FALSE(exists("file.db"));
}

// [::1] is the machine's own address, as 127.0.0.1 is: served without TLS and without
// allow-plain-http.
TEST_F(ConfigFile, TheIpv6LoopbackIsLocal) {
  {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor probe(ioc);
    boost::system::error_code ec;
    probe.open(boost::asio::ip::tcp::v6(), ec);
    if (!ec) probe.bind({boost::asio::ip::make_address("::1"), 0}, ec);
    if (ec) GTEST_SKIP() << "this machine has no IPv6 loopback";
  }
  const QString file = write("database = " + db("v6.db").toUtf8() + "\nlisten = [::1]:0\n");
  TServeProcess server({QStringLiteral("--config"), file, QStringLiteral("serve")});
  ASSERT_GT(server.port(), 0);
  boost::asio::io_context ioc;
  boost::beast::tcp_stream stream(ioc);
  stream.connect({boost::asio::ip::make_address("::1"), quint16(server.port())});
  boost::beast::http::request<boost::beast::http::empty_body> req(boost::beast::http::verb::get,
                                                                  "/health", 11);
  req.set(boost::beast::http::field::host, "[::1]");
  boost::beast::http::write(stream, req);
  boost::beast::flat_buffer buffer;
  boost::beast::http::response<boost::beast::http::string_body> res;
  boost::beast::http::read(stream, buffer, res);
  EXPECT_EQ(res.result_int(), 200);
}

TEST_F(ConfigFile, BadFilesAreRefused) {
  const QByteArray never = "database = " + db("never.db").toUtf8() + "\n";
  struct TCase {
    const char* what;
    QByteArray text;
    const char* command;
    const char* message;
  };
  const std::vector<TCase> cases = {
      {"no equals sign", never + "listen 127.0.0.1:0\n", "init", "linha 2"},
      {"unknown key", never + "porta = 8213\n", "init", "chave desconhecida \"porta\""},
      {"repeated key", never + "listen = 127.0.0.1:1\nlisten = 127.0.0.1:2\n", "init",
       "linha 3: \"listen\" repetida"},
      {"empty value", never + "listen =\n", "init", "\"listen\" sem valor"},
      {"bad switch", never + "quiet = talvez\n", "init", "yes ou no"},
      {"bad address", "database = mysql://x\n", "init", "Endereço do banco de dados inválido"},
      {"password in the address", "database = postgresql://ps:segredo@127.0.0.1/ps\n", "init",
       "PGPASSFILE"},
      {"bad serve value", never + "threads = 0\n", "serve", "--threads"},
      {"certificate without its key", never + "tls-cert = /nenhum/cert.pem\n", "serve",
       "vão juntos"},
      {"plain HTTP off loopback, switched off",
       never + "listen = 192.0.2.1:8213\nallow-plain-http = no\n", "serve", "--allow-plain-http"},
      {"NUL in a value", never + QByteArray("listen = 127.0.0.1:0\0x\n", 24), "serve",
       "linha 2: caractere NUL"},
      {"unbounded body", never + "max-body = 99999999999\n", "serve", "de 1024 a 67108864"},
      {"unbounded reply", never + "max-reply = 1000\n", "serve", "de 65536 a 268435456"},
      {"password as an option", "database = postgresql://ps@127.0.0.1/ps?password=segredo\n",
       "init", "PGPASSFILE"},
      {"unknown address option", "database = postgresql://ps@127.0.0.1/ps?sslmod=require\n", "init",
       "sslmod"},
      {"trusted proxy not an address", never + "trusted-proxies = balanceador\n", "serve",
       "balanceador"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QString file = write(c.text);
    const TRun r = RunServer({QStringLiteral("--config"), file, QString::fromLatin1(c.command)});
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.message))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("segredo")));
    EXPECT_FALSE(exists("never.db"));
  }

  const TRun missing =
      RunServer({QStringLiteral("--config"), dir_.filePath(QStringLiteral("none.conf")),
                 QStringLiteral("init")});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_TRUE(missing.err.contains(QStringLiteral("none.conf"))) << missing.err.toStdString();

  // Anyone who may change the file could point the server at another database.
  const QString shared = write(never, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::WriteGroup);
  const TRun r = RunServer({QStringLiteral("--config"), shared, QStringLiteral("init")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("go-w"))) << r.err.toStdString();
  EXPECT_FALSE(exists("never.db"));

  EXPECT_EQ(RunServer({QStringLiteral("--config")}).exitCode, 2);

  // A file of its owner alone, in a folder others may write to: they could put another file
  // in its place. A folder with the sticky bit (as /tmp) lets nobody do that.
  const QString mine = write(never);
  for (const bool sticky : {false, true}) {
    SCOPED_TRACE(sticky ? "sticky" : "not sticky");
    ASSERT_EQ(::chmod(QFile::encodeName(dir_.path()).constData(), sticky ? 01777 : 0777), 0);
    const TRun open = RunServer({QStringLiteral("--config"), mine, QStringLiteral("init")});
    EXPECT_EQ(open.exitCode, sticky ? 0 : 2) << open.err.toStdString();
    EXPECT_EQ(open.err.contains(QStringLiteral("outros usuários")), !sticky)
        << open.err.toStdString();
    EXPECT_EQ(exists("never.db"), sticky);
  }
  ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
}

}  // namespace
}  // namespace pstest

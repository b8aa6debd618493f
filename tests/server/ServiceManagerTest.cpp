// The server as the service manager runs it: refused at start, with a message naming the
// database and exit status 1, when the database takes no write or has a schema newer than
// the program; once serving, ready and its watchdog fed through the notify socket.

#include "ServerProcess.h"
#include "TestDatabase.h"
#include "server/Schema.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

namespace pstest {
namespace {

class StartChecks : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<TTestDatabase>(GetParam());
    if (!db_->available()) GTEST_SKIP() << "PREVSAIDA_TEST_PG_URL is not set";
    ASSERT_EQ(
        RunServer({QStringLiteral("--database"), db_->url(), QStringLiteral("init")}).exitCode, 0);
  }
  // serve on url: it must stop at once with status 1 and a message naming shown.
  void ExpectRefused(const QString& url, const QString& shown, const QString& why) {
    const TRun run = RunServer({QStringLiteral("--database"), url, QStringLiteral("serve"),
                                QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("atendendo"))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(shown)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(why)) << run.err.toStdString();
  }
  std::unique_ptr<TTestDatabase> db_;
};

TEST_P(StartChecks, ASchemaNewerThanTheProgramIsRefused) {
  const int newer = ps::server::LatestSchemaVersion() + 1;
  {
    ps::server::TDbContext ctx(db_->parsed());
    ctx.Exec(QStringLiteral("INSERT INTO PS_SCHEMA (NRVERSAO) VALUES (?)"), {newer}).Finish();
  }
  ExpectRefused(db_->url(), db_->parsed().Display(),
                QStringLiteral("versão %1 do esquema, mais nova que a %2")
                    .arg(newer)
                    .arg(ps::server::LatestSchemaVersion()));
  // init says the same and changes nothing.
  const TRun init = RunServer({QStringLiteral("--database"), db_->url(), QStringLiteral("init")});
  EXPECT_EQ(init.exitCode, 1);
  EXPECT_TRUE(init.err.contains(QStringLiteral("atualize o programa"))) << init.err.toStdString();
}

TEST_P(StartChecks, ADatabaseThatTakesNoWriteIsRefused) {
  if (GetParam() == "sqlite") {
    // A file whose format says "read only" to SQLite: its write version above 2. Unlike
    // file permissions, it holds for every user, root too.
    const QString path = db_->parsed().path;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(18));
    ASSERT_EQ(f.write("\x03", 1), 1);
    f.close();
    ExpectRefused(db_->url(), db_->parsed().Display(), QStringLiteral("não"));
  } else {
    // The clerks' role may read the registers and write nothing.
    {
      ps::server::TDbContext ctx(db_->parsed());
      (void)ctx;
    }
    const QString clerk = db_->ClerkUrl();
    ExpectRefused(clerk, ps::ParseDbUrl(clerk)->Display(), QStringLiteral("banco de dados"));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, StartChecks, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// A datagram socket standing in for the service manager's.
class TNotifySocket {
 public:
  TNotifySocket() {
    path_ = dir_.filePath(QStringLiteral("notify")).toStdString();
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    timeval t{0, 200000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~TNotifySocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  // The messages received within ms.
  QStringList Receive(int ms) {
    QStringList out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      char buf[512];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) out << QString::fromUtf8(buf, int(n));
    }
    return out;
  }

 private:
  QTemporaryDir dir_;
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

TEST(ServiceManager, ReadyOnceServingAndTheWatchdogFedWhileTheWorkersAnswer) {
  TTestDatabase db("sqlite");
  TNotifySocket notify;
  ASSERT_TRUE(notify.ok());
  qputenv("NOTIFY_SOCKET", QByteArray::fromStdString(notify.path()));
  qputenv("WATCHDOG_USEC", "300000");
  QStringList before, during, after;
  {
    TServeProcess server(db.url());
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    ASSERT_GT(server.port(), 0);
    during = notify.Receive(1500);
  }
  after = notify.Receive(500);
  ASSERT_FALSE(during.isEmpty());
  EXPECT_TRUE(during.first().startsWith(QStringLiteral("READY=1")))
      << during.join('|').toStdString();
  // Every 100 ms: at least a few in a second and a half.
  EXPECT_GE(during.filter(QStringLiteral("WATCHDOG=1")).size(), 5)
      << during.join('|').toStdString();
  EXPECT_TRUE(after.contains(QStringLiteral("STOPPING=1"))) << after.join('|').toStdString();
}

}  // namespace
}  // namespace pstest

/*
 * Starts the server executable as a child process and hands its results back to the tests.
 * One-shot runs feed standard input, wait, and return the exit code with both output streams; the
 * demo data is built from two such runs in order, since the second needs what the first created.
 * The long-lived child is watched on standard output until its port appears, and the port stays 0
 * if it never does. Calls then go to that port over loopback, and destroying the object ends the
 * child.
 */
#include "ServerProcess.h"

#include "net/TNetConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace pstest {

QString ServerBinary() {
  return qEnvironmentVariable("PS_BUILD_DIR") + QStringLiteral("/bin/prevsaida-server");
}

TRun RunServer(const QStringList& args, const QByteArray& input) {
  QProcess p;
  p.start(ServerBinary(), args);
  p.write(input);
  p.closeWriteChannel();
  p.waitForFinished(60000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

QString MakeDemo(const QString& url, const QByteArray& password) {
  const QStringList base{QStringLiteral("--database"), url};
  const TRun demo = RunServer(base + QStringList{QStringLiteral("demo")});
  if (demo.exitCode != 0) return QStringLiteral("demo: ") + demo.err;
  const TRun op = RunServer(base + QStringList{QStringLiteral("operator"), QStringLiteral("demo"),
                                               QStringLiteral("--password-stdin")},
                            password);
  if (op.exitCode != 0) return QStringLiteral("operator: ") + op.err;
  return {};
}

QJsonObject CallServer(int port, const QString& method, const QJsonArray& params) {
  ps::TNetConnection net;
  net.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  net.Host = QStringLiteral("127.0.0.1");
  net.Port = port;
  return net.AppServer().Call(method, params);
}

TBusyPort::TBusyPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname reads the
  // choice back. If a step fails, port_ stays 0.
  if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 1) == 0 &&
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port_ = ntohs(a.sin_port);
}

TBusyPort::~TBusyPort() {
  if (fd_ >= 0) ::close(fd_);
}

TServeProcess::TServeProcess(const QStringList& arguments) {
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  process_.start(ServerBinary(), arguments);
  while (port_ == 0 && process_.waitForReadyRead(20000)) {
    const QString line = QString::fromUtf8(process_.readLine());
    const int at = int(line.lastIndexOf(QLatin1Char(':')));
    if (line.contains(QStringLiteral("atendendo em")))
      port_ = line.mid(at + 1).section(QLatin1Char('/'), 0, 0).toInt();
  }
}

TServeProcess::TServeProcess(const QString& url, const QStringList& extra)
    : TServeProcess(QStringList{QStringLiteral("--database"), url, QStringLiteral("serve"),
                                QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                QStringLiteral("--quiet")} +
                    extra) {}

TServeProcess::~TServeProcess() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    // A child that ignores the polite request for 10 s is killed, and the last wait collects it
    // before QProcess is destroyed.
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
}

void TServeProcess::kill() {
  ::kill(pid_t(process_.processId()), SIGKILL);
  process_.waitForFinished(10000);
}

QString TServeProcess::errorsOnce(const QString& text) {
  // waitForReadyRead watches only the current read channel, hence the switch and the switch back.
  // Reading drains the pipe, so errors_ accumulates across calls and text seen earlier is still
  // found.
  process_.setReadChannel(QProcess::StandardError);
  for (int i = 0; i < 100 && !errors_.contains(text); ++i) {
    process_.waitForReadyRead(100);
    errors_ += QString::fromUtf8(process_.readAllStandardError());
  }
  process_.setReadChannel(QProcess::StandardOutput);
  return errors_;
}

}  // namespace pstest

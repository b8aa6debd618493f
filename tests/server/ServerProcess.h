#pragma once
// The prevsaida-server executable run as a child process: one-shot sub-commands, and a
// "serve" child whose port is read from the line it prints once listening.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pstest {

QString ServerBinary();

struct TRun {
  int exitCode = -1;
  QString out, err;
};

TRun RunServer(const QStringList& args, const QByteArray& input = {});

// The demonstration data in the database at url, and password for its operator "demo";
// the output of the step that failed, or an empty text.
QString MakeDemo(const QString& url, const QByteArray& password);

// A call on TSR01300.rdmPrevSaida at 127.0.0.1:port through the real client, with the
// session's token.
QJsonObject CallServer(int port, const QString& method, const QJsonArray& params);

// A loopback port held open (listening) for the life of the object; TBusyPort().port() is
// a port that was free a moment ago.
class TBusyPort {
 public:
  TBusyPort();
  ~TBusyPort();
  TBusyPort(const TBusyPort&) = delete;
  TBusyPort& operator=(const TBusyPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class TServeProcess {
 public:
  // The whole command line, e.g. {"--config", file, "serve"}.
  explicit TServeProcess(const QStringList& arguments);
  // serve on a free loopback port, without the call log.
  TServeProcess(const QString& url, const QStringList& extra = {});
  ~TServeProcess();
  TServeProcess(const TServeProcess&) = delete;
  TServeProcess& operator=(const TServeProcess&) = delete;

  int port() const { return port_; }
  void kill();
  // The error output (the call log unless --quiet), once it holds text or after 10 s.
  QString errorsOnce(const QString& text);

 private:
  QProcess process_;
  int port_ = 0;
  QString errors_;
};

}  // namespace pstest

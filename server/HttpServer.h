#pragma once
// The HTTP/1.1 side of the application server: POST /rpc with keep-alive, on a pool of
// threads that each own one database connection.

#include "db/DbUrl.h"
#include "server/AddressList.h"
#include "server/LoginGuard.h"
#include "server/Sessions.h"
#include "server/psServerExport.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace ps::server {

struct PS_SERVER_EXPORT TServerConfig {
  TDbUrl database;
  QString listenHost = QStringLiteral("127.0.0.1");
  int listenPort = 8213;  // 0 = any free port, see TServer::Port
  int threads = 0;        // 0 = one per core this process may run on, at least 2;
                          // on PostgreSQL four per core, 8 to 16
  size_t maxBodyBytes = 1 << 20;
  int idleTimeoutSeconds = 60;
  // A request's header must be complete this long after its first byte (or after the
  // connection opened): a client that trickles its header is dropped long before the idle
  // time, so slow sockets cannot hold the server's places.
  int headerTimeoutSeconds = 10;
  // Open connections beyond these are closed as soon as they are accepted, so idle or slow
  // clients cannot use up the process's file descriptors; one address cannot take them all.
  int maxConnections = 4096;
  int maxConnectionsPerPeer = 64;
  // Browsers send Origin on cross-site requests; the desktop client sends none. A request
  // with an Origin that is not listed here is refused.
  QStringList allowedOrigins;
  // Password checks at once (each hashes with 64 MiB), on threads apart from the workers,
  // and how many may wait for one; more are refused at once.
  int loginThreads = 1;
  // Reports are read on threads apart from the workers, each with its own connection, so a
  // long reading holds up no other call; more readings wait for one of them.
  int reportThreads = 2;
  int maxPendingLogins = 32;
  TLoginLimits loginLimits;
  // Balancers whose X-Forwarded-For names the client whose failed logins count (the
  // connection limits stay per peer); from any other peer the header is ignored.
  TAddressList trustedProxies;
  // Besides loopback, the peers that may read GET /metrics.
  TAddressList metricsFrom;
  // A refused login (throttled, locked out, too many waiting) is answered after this pause.
  std::chrono::milliseconds loginRefusalPause{1000};
  // Both set: HTTPS (PEM certificate chain and private key).
  QString tlsCertFile;
  QString tlsKeyFile;
  TServiceOptions service;
  // One line per call (method, operator, duration, outcome); empty = no log.
  std::function<void(const QString& line)> log;
  // The longest a waiting call (AguardaAlteracoes) waits before it answers that nothing
  // changed, at most rpc::kMaxWaitSeconds.
  std::chrono::milliseconds changeWait{std::chrono::seconds(25)};
};

class PS_SERVER_EXPORT TServer {
 public:
  explicit TServer(TServerConfig config);
  ~TServer();  // stops
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  // Opens one connection per worker and starts listening; EPsError when the database or
  // the address cannot be used.
  void Start();
  int Port() const;
  // Client connections open now.
  int OpenConnections() const;
  // True when every worker ran a task posted to it within bound: none is stuck (the
  // service manager's watchdog is fed only then).
  bool Alive(std::chrono::milliseconds bound);
  // Calls waiting for changes now.
  int WaitingCalls() const;
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ps::server

#pragma once
// The HTTP/1.1 side of the application server: POST /rpc with keep-alive, on a pool of
// threads that each own one database connection.

#include "db/DbUrl.h"
#include "rdmPrevSaida.h"

#include <QString>

#include <functional>
#include <memory>

namespace ps::server {

struct TServerConfig {
  TDbUrl database;
  QString listenHost = QStringLiteral("127.0.0.1");
  int listenPort = 8213;  // 0 = any free port, see TServer::Port
  int threads = 0;        // 0 = one per core this process may run on, at least 2
  size_t maxBodyBytes = 1 << 20;
  int idleTimeoutSeconds = 60;
  // Open connections beyond this are closed as soon as they are accepted, so idle or slow
  // clients cannot use up the process's file descriptors.
  int maxConnections = 256;
  TServiceOptions service;
  // One line per call (method, operator, duration, outcome); empty = no log.
  std::function<void(const QString& line)> log;
};

// The cores this process may run on (its CPU affinity, e.g. under taskset).
int UsableCores();

class TServer {
 public:
  explicit TServer(TServerConfig config);
  ~TServer();  // stops
  TServer(const TServer&) = delete;
  TServer& operator=(const TServer&) = delete;

  // Opens one connection per worker and starts listening; EPsError when the database or
  // the address cannot be used.
  void Start();
  int Port() const;
  void Stop();
  // Blocks until Stop is called (from another thread or a signal handler of the caller).
  void Wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace ps::server

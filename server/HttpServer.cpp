// The application server's listener and its threads: the workers (one database connection
// each), the login and report threads, and the connections they are handed.

#include "server/HttpServer.h"

#include "server/HttpSession.h"
#include "server/ProcessLimits.h"
#include "server/TlsContext.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ps::server {

struct TServer::Impl {
  TServerConfig config;
  // Declared before the contexts, whose destruction frees the last sessions.
  TConnectionCount count;
  TMetrics metrics;
  TChangeBus bus;
  std::optional<TChangeListener> listener;
  std::optional<asio::ssl::context> tls;
  // One context per worker: a connection's handlers all run on the thread that owns its
  // database connection, and no call hops between threads.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<std::optional<asio::executor_work_guard<asio::io_context::executor_type>>> work;
  // The deadlines of each worker's connections (its timer goes before its context).
  std::vector<std::unique_ptr<TSweep>> sweeps;
  TWorkerPool pool{contexts};
  // After the contexts: a login still queued at the end holds a session whose socket
  // belongs to a worker's context.
  std::optional<TLoginService> login;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> loginWork;
  std::optional<TReportService> reports;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> reportWork;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;
  std::mutex mutex;
  bool stopped = false;
  int port = 0;
  size_t next = 0;

  std::optional<asio::steady_timer> retry;

  void Accept() {
    asio::io_context& target = *contexts[next++ % contexts.size()];
    acceptor->async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
      if (ec) {
        // Out of descriptors or memory: accepting again at once would spin.
        retry->expires_after(std::chrono::milliseconds(100));
        retry->async_wait([this](beast::error_code e) {
          if (!e && acceptor->is_open()) Accept();
        });
        return;
      }
      beast::error_code ignored;
      const auto remote = socket.remote_endpoint(ignored);
      std::string peer = remote.address().to_string(ignored);
      if (!count.Take(peer, config.maxConnections, config.maxConnectionsPerPeer)) {
        socket.close(ignored);
      } else {
        socket.set_option(tcp::no_delay(true), ignored);
        if (tls)
          std::make_shared<THttpSession<asio::ssl::stream<tcp::socket>>>(
              config, count, *login, metrics, *reports, bus, pool, std::move(peer),
              std::move(socket), *tls)
              ->Run();
        else
          std::make_shared<THttpSession<tcp::socket>>(config, count, *login, metrics, *reports, bus,
                                                      pool, std::move(peer), std::move(socket))
              ->Run();
      }
      Accept();
    });
  }
};

TServer::TServer(TServerConfig config) : d_(std::make_unique<Impl>()) {
  d_->config = std::move(config);
}

TServer::~TServer() {
  Stop();
}

void TServer::Start() {
  Impl& d = *d_;
  int n = d.config.threads;
  if (n <= 0) {
    // A worker on PostgreSQL waits for the database's answer with its core idle: four per
    // core keep the cores busy (8 to 16, each a connection to the database). On SQLite the
    // statement runs on the worker's own core.
    n = d.config.database.isSQLite() ? std::max(UsableCores(), 2)
                                     : std::clamp(4 * UsableCores(), 8, 16);
  }
  if (n < 2) n = 2;

  beast::error_code ec;
  const auto address = asio::ip::make_address(d.config.listenHost.toStdString(), ec);
  if (ec)
    throw EPsError(QStringLiteral("Endereço de escuta inválido: %1.").arg(d.config.listenHost));
  tcp::endpoint endpoint(address, quint16(d.config.listenPort));
  if (!d.config.tlsCertFile.isEmpty() || !d.config.tlsKeyFile.isEmpty()) {
    d.tls.emplace(asio::ssl::context::tls_server);
    LoadTlsContext(*d.tls, d.config.tlsCertFile, d.config.tlsKeyFile);
  }
  RaiseOpenFileLimit(d.config.maxConnections + 64);
  for (int i = 0; i < n; ++i) {
    d.contexts.push_back(std::make_unique<asio::io_context>(1));
    d.work.emplace_back(d.contexts.back()->get_executor());
    d.sweeps.push_back(std::make_unique<TSweep>(*d.contexts.back()));
  }
  d.login.emplace(d.config.loginLimits);
  d.loginWork.emplace(d.login->context.get_executor());
  const int loginThreads = std::max(1, d.config.loginThreads);
  d.reports.emplace();
  d.reportWork.emplace(d.reports->context.get_executor());
  const int reportThreads = std::max(1, d.config.reportThreads);
  const int all = n + loginThreads + reportThreads;
  d.acceptor.emplace(*d.contexts[0]);
  d.retry.emplace(*d.contexts[0]);
  d.acceptor->open(endpoint.protocol(), ec);
  if (!ec) d.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) d.acceptor->bind(endpoint, ec);
  if (!ec) d.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw EPsError(QStringLiteral("Não foi possível escutar em %1:%2: %3")
                       .arg(d.config.listenHost)
                       .arg(d.config.listenPort)
                       .arg(QString::fromStdString(ec.message())));
  d.port = d.acceptor->local_endpoint().port();

  // Every worker opens its connection before the first request is accepted.
  std::mutex m;
  std::condition_variable ready;
  int opened = 0;
  QString failure;
  for (int i = 0; i < all; ++i) {
    d.threads.emplace_back([&d, &m, &ready, &opened, &failure, i, n, loginThreads] {
      std::optional<TDbContext> ctx;
      try {
        ctx.emplace(d.config.database);
      } catch (const EPsError& e) {
        std::lock_guard lock(m);
        failure = e.message();
      }
      {
        std::lock_guard lock(m);
        ++opened;
      }
      ready.notify_all();
      if (!ctx) return;
      t_db = &*ctx;
      if (i < n) {
        TSweep::OfThisThread() = d.sweeps[size_t(i)].get();
        TWorkerPool::t_worker = size_t(i);
        d.sweeps[size_t(i)]->Start();
        d.contexts[size_t(i)]->run();
      } else if (i < n + loginThreads) {
        // Hashes yield the cores to reads: a flood of logins must not slow the clerks down.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
        d.login->context.run();
      } else {
        d.reports->context.run();
      }
      t_db = nullptr;
    });
  }
  {
    std::unique_lock lock(m);
    ready.wait(lock, [&] { return opened == all; });
  }
  if (!failure.isEmpty()) {
    Stop();
    throw EPsError(failure);
  }
  d.listener.emplace(d.bus, d.config.database);
  d.listener->Start();
  d.Accept();
}

int TServer::Port() const {
  return d_->port;
}

bool TServer::Alive(std::chrono::milliseconds bound) {
  struct TCount {
    std::mutex m;
    std::condition_variable cv;
    size_t done = 0;
  };
  auto count = std::make_shared<TCount>();
  for (auto& c : d_->contexts)
    asio::post(*c, [count] {
      std::lock_guard lock(count->m);
      ++count->done;
      count->cv.notify_all();
    });
  std::unique_lock lock(count->m);
  return count->cv.wait_for(lock, bound, [&] { return count->done == d_->contexts.size(); });
}

int TServer::OpenConnections() const {
  return d_->count.Live();
}

int TServer::WaitingCalls() const {
  return d_->bus.Waiting();
}

void TServer::Stop() {
  Impl& d = *d_;
  {
    std::lock_guard lock(d.mutex);
    if (d.stopped) return;
    d.stopped = true;
  }
  if (d.acceptor && !d.contexts.empty()) {
    asio::post(*d.contexts[0], [&d] {
      beast::error_code ignored;
      d.acceptor->close(ignored);
      d.retry->cancel();
    });
  }
  if (d.listener) d.listener->Stop();
  for (auto& w : d.work) w.reset();
  for (auto& c : d.contexts) c->stop();
  d.loginWork.reset();
  if (d.login) d.login->context.stop();
  d.reportWork.reset();
  if (d.reports) d.reports->context.stop();
  for (std::thread& t : d.threads)
    if (t.joinable()) t.join();
  d.threads.clear();
}

}  // namespace ps::server

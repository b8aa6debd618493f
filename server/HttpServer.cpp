#include "HttpServer.h"

#include "DbContext.h"
#include "RpcErrors.h"
#include "RpcHandler.h"
#include "common/Exceptions.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QDateTime>

#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ps::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Each worker thread's own connection: Qt connections may only be used by their thread.
thread_local TDbContext* t_db = nullptr;

// Method and operator names come from the client: control characters would forge or break
// log lines.
QString printable(const QString& text) {
  QString out = text;
  for (QChar& c : out)
    if (!c.isPrint()) c = QLatin1Char('?');
  return out;
}

class THttpSession : public std::enable_shared_from_this<THttpSession> {
 public:
  THttpSession(tcp::socket&& socket, const TServerConfig& config, std::atomic<int>& live)
      : stream_(std::move(socket)), config_(config), live_(live) {
    ++live_;
  }
  ~THttpSession() { --live_; }

  void run() {
    asio::dispatch(stream_.get_executor(),
                   beast::bind_front_handler(&THttpSession::read, shared_from_this()));
  }

 private:
  void read() {
    parser_.emplace();
    parser_->body_limit(config_.maxBodyBytes);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(std::chrono::seconds(config_.idleTimeoutSeconds));
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&THttpSession::onRead, shared_from_this()));
  }

  void onRead(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
        ec == asio::error::eof) {
      close();
      return;
    }
    if (ec == http::error::body_limit) {
      drainAfterReply_ = true;
      respond(http::status::payload_too_large,
              RpcErrorReply(kInvalidRequest,
                            QStringLiteral("Requisição maior que o limite de %1 bytes.")
                                .arg(config_.maxBodyBytes)),
              false);
      return;
    }
    if (ec) {
      respond(http::status::bad_request,
              RpcErrorReply(kInvalidRequest, QStringLiteral("Requisição HTTP inválida.")), false);
      return;
    }
    http::request<http::string_body>& req = parser_->get();
    const bool keepAlive = req.keep_alive();
    if (req.target() != "/rpc") {
      respond(
          http::status::not_found,
          RpcErrorReply(kInvalidRequest, QStringLiteral("Endereço desconhecido; use POST /rpc.")),
          keepAlive);
      return;
    }
    if (req.method() != http::verb::post) {
      respond(http::status::method_not_allowed,
              RpcErrorReply(kInvalidRequest, QStringLiteral("Use POST /rpc.")), keepAlive);
      return;
    }
    const auto started = std::chrono::steady_clock::now();
    TCallRecord record;
    const auto auth = req[http::field::authorization];
    const QByteArray body =
        QByteArray::fromRawData(req.body().data(), qsizetype(req.body().size()));
    QByteArray out = HandleRpc(*t_db, config_.service, body,
                               QByteArray(auth.data(), qsizetype(auth.size())), &record);
    if (config_.log) {
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
              .count();
      config_.log(QStringLiteral("%1 %2 operador=%3 %4ms %5")
                      .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                           record.method.isEmpty() ? QStringLiteral("-")
                                                   : printable(record.method.left(80)),
                           record.operatorName.isEmpty() ? QStringLiteral("-")
                                                         : printable(record.operatorName))
                      .arg(ms, 0, 'f', 2)
                      .arg(record.errorCode == 0
                               ? QStringLiteral("ok")
                               : QStringLiteral("erro %1").arg(record.errorCode)));
    }
    if (out.isEmpty()) {
      respond(http::status::no_content, {}, keepAlive);
      return;
    }
    respond(http::status::ok, out, keepAlive);
  }

  void respond(http::status status, const QByteArray& body, bool keepAlive) {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::server, "prevsaida-server");
    if (!body.isEmpty()) res->set(http::field::content_type, "application/json; charset=utf-8");
    res->keep_alive(keepAlive);
    res->body().assign(body.constData(), size_t(body.size()));
    res->prepare_payload();
    response_ = res;
    stream_.expires_after(std::chrono::seconds(30));
    http::async_write(
        stream_, *res,
        beast::bind_front_handler(&THttpSession::onWrite, shared_from_this(), keepAlive));
  }

  void onWrite(bool keepAlive, beast::error_code ec, std::size_t) {
    response_.reset();
    if (!ec && drainAfterReply_) {
      drain();
      return;
    }
    if (ec || !keepAlive) {
      close();
      return;
    }
    read();
  }

  // The client is still sending a body that was refused: reading (and dropping) the rest
  // for a moment lets it receive the reply instead of a reset connection.
  void drain() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(std::chrono::seconds(2));
    stream_.async_read_some(asio::buffer(drainBuffer_),
                            [self = shared_from_this()](beast::error_code e, std::size_t n) {
                              self->drained_ += n;
                              if (e || self->drained_ > (size_t(64) << 20))
                                self->close();
                              else
                                self->drain();
                            });
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<void> response_;
  bool drainAfterReply_ = false;
  size_t drained_ = 0;
  std::array<char, 16384> drainBuffer_{};
  const TServerConfig& config_;
  std::atomic<int>& live_;
};

}  // namespace

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return int(std::thread::hardware_concurrency());
}

struct TServer::Impl {
  TServerConfig config;
  // Declared before the contexts, whose destruction frees the last sessions.
  std::atomic<int> live{0};
  // One context per worker: a connection's handlers all run on the thread that owns its
  // database connection, and no call hops between threads.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<std::optional<asio::executor_work_guard<asio::io_context::executor_type>>> work;
  std::optional<tcp::acceptor> acceptor;
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::condition_variable cv;
  bool stopped = false;
  int port = 0;
  size_t next = 0;

  std::optional<asio::steady_timer> retry;

  void accept() {
    asio::io_context& target = *contexts[next++ % contexts.size()];
    acceptor->async_accept(target, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
      if (ec) {
        // Out of descriptors or memory: accepting again at once would spin.
        retry->expires_after(std::chrono::milliseconds(100));
        retry->async_wait([this](beast::error_code e) {
          if (!e && acceptor->is_open()) accept();
        });
        return;
      }
      beast::error_code ignored;
      if (live.load() >= config.maxConnections) {
        socket.close(ignored);
      } else {
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<THttpSession>(std::move(socket), config, live)->run();
      }
      accept();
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
  int n = d.config.threads > 0 ? d.config.threads : UsableCores();
  if (n < 2) n = 2;

  beast::error_code ec;
  const auto address = asio::ip::make_address(d.config.listenHost.toStdString(), ec);
  if (ec)
    throw EPsError(QStringLiteral("Endereço de escuta inválido: %1.").arg(d.config.listenHost));
  tcp::endpoint endpoint(address, quint16(d.config.listenPort));
  for (int i = 0; i < n; ++i) {
    d.contexts.push_back(std::make_unique<asio::io_context>(1));
    d.work.emplace_back(d.contexts.back()->get_executor());
  }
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
  for (int i = 0; i < n; ++i) {
    d.threads.emplace_back([&d, &m, &ready, &opened, &failure, i] {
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
      d.contexts[size_t(i)]->run();
      t_db = nullptr;
    });
  }
  {
    std::unique_lock lock(m);
    ready.wait(lock, [&] { return opened == n; });
  }
  if (!failure.isEmpty()) {
    Stop();
    throw EPsError(failure);
  }
  d.accept();
}

int TServer::Port() const {
  return d_->port;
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
  for (auto& w : d.work) w.reset();
  for (auto& c : d.contexts) c->stop();
  for (std::thread& t : d.threads)
    if (t.joinable()) t.join();
  d.threads.clear();
  d.cv.notify_all();
}

void TServer::Wait() {
  std::unique_lock lock(d_->mutex);
  d_->cv.wait(lock, [this] { return d_->stopped; });
}

}  // namespace ps::server

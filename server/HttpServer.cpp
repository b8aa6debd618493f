#include "HttpServer.h"

#include "CallLog.h"
#include "ChangeBus.h"
#include "DbContext.h"
#include "LoginGuard.h"
#include "Metrics.h"
#include "Reports.h"
#include "RpcHandler.h"
#include "common/Exceptions.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <malloc.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace ps::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Each worker thread's own connection: Qt connections may only be used by their thread.
thread_local TDbContext* t_db = nullptr;

// After a large reply the allocator hands its free pages back (each worker's arena would
// otherwise keep the peak of a burst of large replies), at most once a second.
void ReleaseMemoryAfter(size_t replyBytes) {
  static std::atomic<std::chrono::steady_clock::rep> last{0};
  if (replyBytes < (size_t(1) << 20)) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  auto before = last.load();
  if (now - before < std::chrono::steady_clock::duration(std::chrono::seconds(1)).count() ||
      !last.compare_exchange_strong(before, now))
    return;
  malloc_trim(0);
}

// Open connections in all and per peer address; a session holds its place until it ends.
struct TConnectionCount {
  std::mutex mutex;
  int live = 0;
  std::unordered_map<std::string, int> perPeer;

  bool Take(const std::string& peer, int maxLive, int maxPerPeer) {
    std::lock_guard lock(mutex);
    int& n = perPeer[peer];
    if (live >= maxLive || n >= maxPerPeer) {
      if (n == 0) perPeer.erase(peer);
      return false;
    }
    ++live;
    ++n;
    return true;
  }
  void Give(const std::string& peer) {
    std::lock_guard lock(mutex);
    --live;
    auto it = perPeer.find(peer);
    if (it != perPeer.end() && --it->second <= 0) perPeer.erase(it);
  }
  int Live() {
    std::lock_guard lock(mutex);
    return live;
  }
};

// Logins run on threads of their own, a few at a time, so password hashes (64 MiB each)
// neither take the read workers nor grow the memory without bound.
struct TLoginService {
  explicit TLoginService(const TLoginLimits& limits) : guard(limits) {}
  TLoginGuard guard;
  asio::io_context context;
  std::atomic<int> pending{0};
};

// Report readings run on threads of their own (TServerConfig::reportThreads).
struct TReportService {
  asio::io_context context;
};

// A body that asks for a report's rows: it goes to a report thread. One that spells the
// method with escapes runs on its worker, under the same rules and time limit.
bool IsReportReading(const QByteArray& body) {
  return std::string_view(body.constData(), size_t(body.size())).find(".GetRelatorio\"") !=
         std::string_view::npos;
}

// True once the peer of the socket has closed its side or the socket failed: a report's
// reading for it stops. Asked from the report thread; a poll does not touch the socket.
bool PeerGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// The operator name of a Login call, or nothing for any other body. A body without the name
// is parsed all the same when it holds an escape, which could spell it.
std::optional<QString> LoginOperator(const QByteArray& body, QJsonValue* id) {
  // string_view's search: QByteArray's sets up a table for every search, a few thousand
  // instructions per call.
  const std::string_view text(body.constData(), size_t(body.size()));
  if (text.find("Login") == text.npos && text.find("\\u") == text.npos) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  const QJsonObject o = doc.object();
  if (o.value(QStringLiteral("method")).toString() !=
      QLatin1String(rpc::kServerObject) + QStringLiteral(".Login"))
    return std::nullopt;
  *id = o.value(QStringLiteral("id"));
  if (!id->isString() && !id->isDouble()) *id = QJsonValue::Null;
  const QJsonValue params = o.value(QStringLiteral("params"));
  return params.isObject() ? params[QStringLiteral("operator")].toString()
                           : params.toArray().at(0).toString();
}

QByteArray LoginRefusal(const QJsonValue& id, const QString& message) {
  return rpc::Encode(rpc::ErrorReply(id, rpc::kLoginFailed, message));
}

// RFC 9112 6.1: the only transfer coding accepted is a lone "chunked". A request whose last
// coding is not chunked has no knowable end (400); other codings before it are not
// implemented (501); Content-Length with Transfer-Encoding is refused as a smuggling attempt.
std::optional<http::status> BadFraming(const http::request_parser<http::string_body>& parser) {
  const auto& req = parser.get();
  QList<QByteArray> codings;
  for (auto it = req.find(http::field::transfer_encoding);
       it != req.end() && it->name() == http::field::transfer_encoding; ++it) {
    const QByteArray value(it->value().data(), qsizetype(it->value().size()));
    for (const QByteArray& c : value.split(',')) codings << c.trimmed().toLower();
  }
  if (codings.isEmpty() && req.find(http::field::transfer_encoding) == req.end())
    return std::nullopt;
  if (codings.isEmpty() || codings.last() != "chunked") return http::status::bad_request;
  if (req.find(http::field::content_length) != req.end()) return http::status::bad_request;
  if (codings.size() != 1) return http::status::not_implemented;
  return std::nullopt;
}

// The media type before any parameter, without surrounding blanks, in any case. Besides
// application/json, the two types JSON-RPC clients send by habit (Python's jsonrpclib sends
// application/json-rpc, older browser libraries application/jsonrequest).
bool IsJson(beast::string_view contentType) {
  const std::string_view text(contentType.data(), contentType.size());
  const std::string_view type = text.substr(0, text.find(';'));
  const QByteArrayView media = QByteArrayView(type.data(), qsizetype(type.size())).trimmed();
  for (const char* accepted :
       {"application/json", "application/json-rpc", "application/jsonrequest"})
    if (media.compare(accepted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

using Clock = std::chrono::steady_clock;

// The workers' shared queue of batch calls run side by side. The worker that got the batch
// runs its first call, hands the others to the queue and asks other workers to take them;
// while it waits for them it runs any queued call itself, so a batch is never left waiting
// for workers that are all waiting too.
class TWorkerPool : public TSideBySide {
 public:
  explicit TWorkerPool(std::vector<std::unique_ptr<asio::io_context>>& contexts)
      : contexts_(contexts) {}

  void RunAll(std::vector<std::function<void(TDbContext&)>>& jobs) override {
    TBatch batch;
    batch.left = jobs.size();
    {
      std::lock_guard lock(mutex_);
      for (size_t i = 1; i < jobs.size(); ++i) queue_.push_back({&jobs[i], &batch});
    }
    for (size_t i = 1; i < jobs.size(); ++i) {
      // Another worker than this one, in turn.
      size_t w = next_.fetch_add(1) % contexts_.size();
      if (w == t_worker && contexts_.size() > 1) w = (w + 1) % contexts_.size();
      asio::post(*contexts_[w], [this] { RunQueued(); });
    }
    Run({&jobs[0], &batch});
    std::unique_lock lock(mutex_);
    while (batch.left > 0) {
      if (queue_.empty()) {
        done_.wait(lock);
        continue;
      }
      const TJob job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      Run(job);
      lock.lock();
    }
  }

  // Which worker this thread is (set by each worker before it runs).
  static thread_local size_t t_worker;

 private:
  struct TBatch {
    size_t left = 0;
  };
  struct TJob {
    std::function<void(TDbContext&)>* run;
    TBatch* batch;
  };

  void RunQueued() {
    std::unique_lock lock(mutex_);
    if (queue_.empty()) return;  // taken meanwhile by the worker waiting for it
    const TJob job = queue_.front();
    queue_.pop_front();
    lock.unlock();
    Run(job);
  }

  void Run(const TJob& job) {
    (*job.run)(*t_db);
    std::lock_guard lock(mutex_);
    if (--job.batch->left == 0) done_.notify_all();
  }

  std::vector<std::unique_ptr<asio::io_context>>& contexts_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<TJob> queue_;
};

thread_local size_t TWorkerPool::t_worker = SIZE_MAX;

// What the sweep of a worker closes once its deadline has passed.
class TDeadlined {
 public:
  virtual ~TDeadlined() = default;
  Clock::time_point deadline = Clock::time_point::max();
  virtual void Expire() = 0;
};

// The deadlines of one worker's connections. A connection's deadline is a time it stores at
// each step of a request (no timer is armed or cancelled per request, which cost two system
// calls each); the sweep looks them over a few times a second and closes the late ones.
class TSweep {
 public:
  static constexpr std::chrono::milliseconds kPeriod{100};

  explicit TSweep(asio::io_context& context) : timer_(context) {}
  void Start() { Arm(); }
  // On the worker's thread.
  void Add(std::weak_ptr<TDeadlined> connection) { connections_.push_back(std::move(connection)); }
  static TSweep*& OfThisThread() {
    thread_local TSweep* sweep = nullptr;
    return sweep;
  }

 private:
  void Arm() {
    timer_.expires_after(kPeriod);
    timer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      Sweep();
      Arm();
    });
  }
  void Sweep() {
    const auto now = Clock::now();
    std::vector<std::shared_ptr<TDeadlined>> late;
    std::erase_if(connections_, [&](const std::weak_ptr<TDeadlined>& w) {
      const auto c = w.lock();
      if (!c) return true;
      if (c->deadline <= now) late.push_back(c);
      return false;
    });
    for (const auto& c : late) c->Expire();
  }

  asio::steady_timer timer_;
  std::vector<std::weak_ptr<TDeadlined>> connections_;
};

// One connection: requests read and parsed as they come, each answered with one write of
// the whole reply (status line, fields and body in one buffer). Stream is a TCP socket or a
// TLS stream over one.
template <class Stream>
class THttpSession : public TDeadlined,
                     public TWaitHook,
                     public std::enable_shared_from_this<THttpSession<Stream>> {
 public:
  template <class... Args>
  THttpSession(const TServerConfig& config, TConnectionCount& count, TLoginService& login,
               TMetrics& metrics, TReportService& reports, TChangeBus& bus, TWorkerPool& pool,
               std::string peer, Args&&... args)
      : stream_(std::forward<Args>(args)...),
        config_(config),
        count_(count),
        login_(login),
        metrics_(metrics),
        reports_(reports),
        bus_(bus),
        pool_(pool),
        peer_(std::move(peer)) {}
  ~THttpSession() override { count_.Give(peer_); }

  void Run() {
    asio::dispatch(stream_.get_executor(), [self = this->shared_from_this()] { self->Start(); });
  }

  void Expire() override { Close(); }

 private:
  static constexpr size_t kKeptReplyBytes = 64 * 1024;
  static constexpr bool kTls = !std::is_same_v<Stream, tcp::socket>;
  static constexpr size_t kReadSize = 16 * 1024;

  tcp::socket& Socket() { return beast::get_lowest_layer(stream_); }

  void Within(std::chrono::seconds limit) { deadline = Clock::now() + limit; }

  void Start() {
    if (TSweep* sweep = TSweep::OfThisThread()) sweep->Add(this->shared_from_this());
    beast::error_code ignored;
    Socket().non_blocking(true, ignored);
    // The first request's header has the header time from the connection's opening (and,
    // over TLS, again from the end of the handshake).
    Within(std::chrono::seconds(config_.headerTimeoutSeconds));
    if constexpr (kTls) {
      beast::async_detect_ssl(Socket(), buffer_,
                              [self = this->shared_from_this()](beast::error_code ec, bool tls) {
                                if (ec)
                                  self->Close();
                                else if (!tls)
                                  self->RefuseClearText();
                                else
                                  self->Handshake();
                              });
    } else {
      NextRequest(true);
    }
  }

  void Handshake() {
    stream_.async_handshake(
        asio::ssl::stream_base::server, buffer_.data(),
        [self = this->shared_from_this()](beast::error_code ec, std::size_t used) {
          self->buffer_.consume(used);
          if (ec)
            self->Close();
          else
            self->NextRequest(true);
        });
  }

  // A client without TLS on the HTTPS port is told so in its own terms, then dropped.
  void RefuseClearText() {
    out_ = ReplyText(
        http::status::bad_request,
        RpcErrorReply(rpc::kInvalidRequest, QStringLiteral("Este servidor de aplicação atende "
                                                           "apenas HTTPS; use https:// no "
                                                           "endereço do servidor.")),
        false, false);
    Within(std::chrono::seconds(10));
    asio::async_write(Socket(), asio::buffer(out_),
                      [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                        if (ec)
                          self->Close();
                        else
                          self->Drain(self->Socket());
                      });
  }

  // A new request: its bytes may be here already (sent behind the last one). A kept-alive
  // connection waits up to the idle time for the next request's first byte; from there its
  // header has the header time (the first request's runs from the connection's opening).
  void NextRequest(bool first = false) {
    parser_.emplace();
    parser_->body_limit(config_.maxBodyBytes);
    parser_->header_limit(16 * 1024);
    headerChecked_ = false;
    awaitingFirstByte_ = !first && buffer_.size() == 0;
    Within(std::chrono::seconds(awaitingFirstByte_ ? config_.idleTimeoutSeconds
                                                   : config_.headerTimeoutSeconds));
    if (buffer_.size() > 0)
      Parse();
    else
      ReadMore();
  }

  // More bytes of the request. On a plain socket the read waits for the socket to be
  // readable and then reads what is there: one receive per request, and no receive that
  // finds nothing.
  void ReadMore() {
    if constexpr (kTls) {
      stream_.async_read_some(buffer_.prepare(kReadSize),
                              [self = this->shared_from_this()](
                                  beast::error_code ec, std::size_t n) { self->OnBytes(ec, n); });
    } else {
      Socket().async_wait(
          tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) {
              self->Close();
              return;
            }
            const size_t n = self->Socket().read_some(self->buffer_.prepare(kReadSize), ec);
            if (ec == asio::error::would_block) {
              self->ReadMore();
              return;
            }
            self->OnBytes(ec, n);
          });
    }
  }

  void OnBytes(beast::error_code ec, std::size_t n) {
    if (ec) {
      // The peer went away (or the deadline closed the socket): nothing to answer.
      Close();
      return;
    }
    buffer_.commit(n);
    if (awaitingFirstByte_) {
      awaitingFirstByte_ = false;
      Within(std::chrono::seconds(config_.headerTimeoutSeconds));
    }
    Parse();
  }

  // Feeds the parser what has been read; reads more, refuses the request or handles it.
  void Parse() {
    beast::error_code ec;
    while (!parser_->is_done()) {
      if (buffer_.size() == 0) {
        ReadMore();
        return;
      }
      buffer_.consume(parser_->put(buffer_.data(), ec));
      if (ec == http::error::need_more) {
        ReadMore();
        return;
      }
      if (ec) {
        Refuse(ec);
        return;
      }
      if (parser_->is_header_done() && !headerChecked_) {
        headerChecked_ = true;
        if (const auto status = BadFraming(*parser_)) {
          // The end of this request cannot be found, so the connection cannot go on.
          Respond(*status,
                  RpcErrorReply(rpc::kInvalidRequest,
                                QStringLiteral("Transfer-Encoding não aceito; use "
                                               "Content-Length ou apenas chunked.")),
                  false);
          return;
        }
        // The body has the idle time.
        Within(std::chrono::seconds(config_.idleTimeoutSeconds));
      }
    }
    deadline = Clock::time_point::max();  // the call runs without a deadline
    OnRequest();
  }

  // A request the parser refused: answered, and the connection ends.
  void Refuse(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      drainAfterReply_ = true;
      Respond(http::status::payload_too_large,
              RpcErrorReply(rpc::kInvalidRequest,
                            QStringLiteral("Requisição maior que o limite de %1 bytes.")
                                .arg(config_.maxBodyBytes)),
              false);
      return;
    }
    Respond(http::status::bad_request,
            RpcErrorReply(rpc::kInvalidRequest, QStringLiteral("Requisição HTTP inválida.")),
            false);
  }

  void OnRequest() {
    http::request<http::string_body>& req = parser_->get();
    const bool keepAlive = req.keep_alive();
    head_ = req.method() == http::verb::head;
    if (req.target() == "/health" || req.target() == "/ready" || req.target() == "/metrics") {
      Service(req, keepAlive);
      return;
    }
    {
      std::string forwarded;
      const auto [from, to] = req.equal_range("X-Forwarded-For");
      for (auto it = from; it != to; ++it) {
        if (!forwarded.empty()) forwarded += ',';
        forwarded.append(it->value().data(), it->value().size());
      }
      client_ = config_.trustedProxies.ClientOf(peer_, forwarded);
    }
    if (req.target() != "/rpc") {
      Respond(http::status::not_found,
              RpcErrorReply(rpc::kInvalidRequest,
                            QStringLiteral("Endereço desconhecido; use POST /rpc.")),
              keepAlive);
      return;
    }
    if (req.method() != http::verb::post) {
      Respond(http::status::method_not_allowed,
              RpcErrorReply(rpc::kInvalidRequest, QStringLiteral("Use POST /rpc.")), keepAlive);
      return;
    }
    const auto origin = req.find(http::field::origin);
    if (origin != req.end()) {
      const QString value = QString::fromLatin1(origin->value().data(), origin->value().size());
      if (!config_.allowedOrigins.contains(value, Qt::CaseInsensitive)) {
        Respond(http::status::forbidden,
                RpcErrorReply(
                    rpc::kInvalidRequest,
                    QStringLiteral("Origem não permitida: %1.").arg(Printable(value.left(200)))),
                keepAlive);
        return;
      }
    }
    if (!IsJson(req[http::field::content_type])) {
      Respond(
          http::status::unsupported_media_type,
          RpcErrorReply(rpc::kInvalidRequest, QStringLiteral("O corpo deve ser application/json.")),
          keepAlive);
      return;
    }
    const auto started = Clock::now();
    const auto auth = req[http::field::authorization];
    const QByteArray body(req.body().data(), qsizetype(req.body().size()));
    QJsonValue id;
    if (const auto name = LoginOperator(body, &id)) {
      Login(*name, id, body, keepAlive, started);
      return;
    }
    if (IsReportReading(body)) {
      Report(body, QByteArray(auth.data(), qsizetype(auth.size())), keepAlive, started);
      return;
    }
    std::vector<TCallRecord> records;
    const QByteArray authorization(auth.data(), qsizetype(auth.size()));
    QByteArray out =
        HandleRpc(*t_db, config_.service, body, authorization, records, this, false, &pool_);
    for (const TCallRecord& record : records)
      for (const TVersionRaise& r : record.effects.raised) bus_.Raised(r.company, r.version);
    if (records.size() == 1 && records.front().effects.waitId) {
      Await(records.front().effects.waitId, body, authorization, keepAlive, started);
      return;
    }
    for (const TCallRecord& record : records) LogCall(record, started);
    Reply(out, keepAlive);
  }

  // The service's own addresses: /health (the process serves), /ready (its database
  // answers a round trip within 2 s) and /metrics (from loopback or a listed address only).
  void Service(const http::request<http::string_body>& req, bool keepAlive) {
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      Respond(http::status::method_not_allowed,
              RpcErrorReply(rpc::kInvalidRequest, QStringLiteral("Use GET.")), keepAlive);
      return;
    }
    if (req.target() == "/health") {
      Respond(http::status::ok, QByteArrayLiteral("{\"status\":\"ok\"}"), keepAlive);
      return;
    }
    QString why;
    const bool ready = t_db->Ping(std::chrono::milliseconds(2000), &why);
    if (req.target() == "/ready") {
      if (ready)
        Respond(http::status::ok, QByteArrayLiteral("{\"status\":\"ready\"}"), keepAlive);
      else
        Respond(http::status::service_unavailable,
                QByteArrayLiteral("{\"status\":\"unavailable\",\"reason\":\"banco de dados "
                                  "indisponível\"}"),
                keepAlive);
      return;
    }
    // The machine's own loopback address, or a listed one.
    if (peer_ != "127.0.0.1" && peer_ != "::1" && !config_.metricsFrom.Contains(peer_)) {
      Respond(http::status::forbidden,
              RpcErrorReply(rpc::kInvalidRequest,
                            QStringLiteral("Métricas só para a máquina local ou os endereços de "
                                           "metrics-allow.")),
              keepAlive);
      return;
    }
    TGauges gauges;
    gauges.databaseReady = ready;
    gauges.openConnections = count_.Live();
    gauges.waitingCalls = bus_.Waiting();
    if (ready) {
      try {
        gauges.sessions =
            t_db->ScalarInt(QStringLiteral("SELECT COUNT(*) FROM SESSAO WHERE NRVALIDADE > ?"),
                            {QDateTime::currentSecsSinceEpoch()});
      } catch (const EPsError&) {
      }
    }
    Respond(http::status::ok, metrics_.Text(gauges), keepAlive,
            "text/plain; version=0.0.4; charset=utf-8");
  }

  // On a report thread, while this session's own thread goes on with its other connections;
  // a client that closes its connection meanwhile stops the reading.
  void Report(const QByteArray& body, const QByteArray& auth, bool keepAlive,
              std::chrono::steady_clock::time_point started) {
    const int fd = Socket().native_handle();
    asio::post(reports_.context,
               [self = this->shared_from_this(), body, auth, keepAlive, started, fd] {
                 std::vector<TCallRecord> records;
                 QByteArray out;
                 {
                   const TClientWatch watch([fd] { return PeerGone(fd); });
                   out = HandleRpc(*t_db, self->config_.service, body, auth, records);
                 }
                 asio::post(self->stream_.get_executor(), [self, records, out, keepAlive, started] {
                   for (const TCallRecord& record : records) self->LogCall(record, started);
                   self->Reply(out, keepAlive);
                 });
               });
  }

  // TWaitHook: a wake comes on any thread and is taken on this connection's own.
  std::uint64_t Wait(const QString& company, qint64 version) override {
    return bus_.Wait(
        company, version,
        [weak = this->weak_from_this(), executor = stream_.get_executor()](std::uint64_t id) {
          asio::post(executor, [weak, id] {
            if (const auto self = weak.lock()) self->Answer(id, false);
          });
        });
  }
  void Drop(std::uint64_t id) override { bus_.Drop(id); }

  // A call left waiting: answered when its wait is woken, at the end of the wait time, or
  // never when the client goes away first. It holds no thread and no database connection.
  void Await(std::uint64_t id, const QByteArray& body, const QByteArray& authorization,
             bool keepAlive, Clock::time_point started) {
    owed_.emplace(TOwed{id, body, authorization, keepAlive, started,
                        asio::steady_timer(stream_.get_executor())});
    owed_->timer.expires_after(
        std::min(config_.changeWait, std::chrono::milliseconds(rpc::kMaxWaitSeconds * 1000)));
    owed_->timer.async_wait([weak = this->weak_from_this(), id](beast::error_code ec) {
      const auto self = weak.lock();
      if (!ec && self) self->Answer(id, true);
    });
    WatchPeer();
  }

  // The owed reply, made by the same call again: what changed, or at the end of the wait
  // time the same version. Nothing for a wait answered already (a wake and the time-out may
  // both come).
  void Answer(std::uint64_t id, bool ranOut) {
    if (!owed_ || owed_->id != id) return;
    const QByteArray body = std::move(owed_->body);
    const QByteArray authorization = std::move(owed_->authorization);
    const bool keepAlive = owed_->keepAlive;
    const Clock::time_point started = owed_->started;
    EndWait();
    std::vector<TCallRecord> records;
    const QByteArray out =
        HandleRpc(*t_db, config_.service, body, authorization, records, nullptr, ranOut);
    for (const TCallRecord& record : records) LogCall(record, started);
    Reply(out, keepAlive);
  }

  void EndWait() {
    if (!owed_) return;
    bus_.Drop(owed_->id);
    owed_.reset();  // its timer cancelled
    beast::error_code ignored;
    Socket().cancel(ignored);  // the watch below
  }

  // While a call waits, a client that closes its socket ends the wait at once (a screen
  // closed, a call cancelled). Bytes sent meanwhile stay unread until the reply is out.
  void WatchPeer() {
    Socket().async_wait(
        tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code ec) {
          if (ec || !self->owed_) return;
          char probe = 0;
          const ssize_t n =
              ::recv(self->Socket().native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
          if (n > 0) return;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            self->WatchPeer();
            return;
          }
          self->Close();
        });
  }

  void Reply(const QByteArray& out, bool keepAlive) {
    if (out.isEmpty())
      Respond(http::status::no_content, {}, keepAlive);
    else
      Respond(http::status::ok, out, keepAlive);
  }

  // A call of a batch is marked "lote=K/N" (its place and the batch's length) and timed on
  // its own.
  void LogCall(const TCallRecord& record, Clock::time_point started) {
    const double ms = std::chrono::duration<double, std::milli>(
                          record.batchSize > 0 ? record.elapsed : Clock::now() - started)
                          .count();
    metrics_.Call(record.method, record.errorCode, ms / 1000);
    if (!config_.log) return;
    config_.log(CallLogLine(record, ms));
  }

  // A login is checked on a login thread unless its operator or address must wait; a refused
  // one is answered after a pause, so a flood of guesses gets one reply per second per
  // connection and costs no hash.
  void Login(const QString& name, const QJsonValue& id, const QByteArray& body, bool keepAlive,
             Clock::time_point started) {
    const auto verdict = login_.guard.Check(name, client_, Clock::now());
    QString refusal;
    if (verdict.lockedUntil) {
      refusal = QStringLiteral("Entrada bloqueada por excesso de tentativas sem sucesso até %1.")
                    .arg(verdict.lockedUntil->toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
      metrics_.LoginRefused("bloqueio");
    } else if (!verdict.allowed) {
      refusal = QStringLiteral("Muitas tentativas de entrada sem sucesso; tente de novo em %1 s.")
                    .arg((verdict.retryAfter.count() + 999) / 1000);
      metrics_.LoginRefused("espera");
    } else if (login_.pending.fetch_add(1) >= config_.maxPendingLogins) {
      --login_.pending;
      refusal = QStringLiteral("O servidor está ocupado com outras entradas; tente de novo.");
      metrics_.LoginRefused("ocupado");
    }
    if (!refusal.isEmpty()) {
      TCallRecord record;
      record.method = QLatin1String(rpc::kServerObject) + QStringLiteral(".Login");
      record.operatorName = name.left(30);
      record.errorCode = rpc::kLoginFailed;
      LogCall(record, started);
      tarpit_.emplace(stream_.get_executor());
      tarpit_->expires_after(config_.loginRefusalPause);
      tarpit_->async_wait([self = this->shared_from_this(), out = LoginRefusal(id, refusal),
                           keepAlive](beast::error_code) { self->Reply(out, keepAlive); });
      return;
    }
    asio::post(login_.context, [self = this->shared_from_this(), body, name, keepAlive, started] {
      std::vector<TCallRecord> records;
      const QByteArray out = HandleRpc(*t_db, self->config_.service, body, {}, records);
      const TCallRecord record = records.front();
      // Only a password check counts: a database out of reach is nobody's failed login.
      QStringList lockouts;
      if (record.errorCode == 0 || record.errorCode == rpc::kLoginFailed)
        lockouts =
            self->login_.guard.Record(name, self->client_, record.errorCode == 0, Clock::now());
      self->metrics_.Lockouts(int(lockouts.size()));
      --self->login_.pending;
      asio::post(self->stream_.get_executor(), [self, record, started, out, keepAlive, lockouts] {
        self->LogCall(record, started);
        if (self->config_.log)
          for (const QString& l : lockouts) self->config_.log(LogLine(l));
        self->Reply(out, keepAlive);
      });
    });
  }

  // The whole reply in one buffer. The reply to HEAD keeps the fields of the reply to POST,
  // but never a body: the client would read it as the start of the next reply.
  std::string ReplyText(http::status status, const QByteArray& body, bool keepAlive, bool head,
                        std::string_view type = "application/json; charset=utf-8") const {
    std::string out;
    out.reserve(size_t(body.size()) + 200);
    out += "HTTP/1.1 ";
    char number[24];
    out.append(number, std::to_chars(number, number + sizeof number, unsigned(status)).ptr);
    out += ' ';
    const auto reason = http::obsolete_reason(status);
    out.append(reason.data(), reason.size());
    out += "\r\nServer: prevsaida-server\r\n";
    if (!body.isEmpty()) {
      out += "Content-Type: ";
      out += type;
      out += "\r\n";
    }
    // Clients replace a kept socket before it has been idle this long.
    if (keepAlive) {
      out += "Keep-Alive: timeout=";
      out.append(number,
                 std::to_chars(number, number + sizeof number, config_.idleTimeoutSeconds).ptr);
      out += "\r\n";
    } else {
      out += "Connection: close\r\n";
    }
    // A 204 has no body and says no length.
    if (status != http::status::no_content) {
      out += "Content-Length: ";
      out.append(number, std::to_chars(number, number + sizeof number, body.size()).ptr);
      out += "\r\n";
    }
    out += "\r\n";
    if (!head) out.append(body.constData(), size_t(body.size()));
    return out;
  }

  void Respond(http::status status, const QByteArray& body, bool keepAlive,
               std::string_view type = "application/json; charset=utf-8") {
    out_ = ReplyText(status, body, keepAlive, head_, type);
    head_ = false;
    Within(std::chrono::seconds(30));
    size_t sent = 0;
    if constexpr (!kTls) {
      // Most replies fit the socket's buffer: written at once, with no handler to run.
      beast::error_code ec;
      sent = Socket().write_some(asio::buffer(out_), ec);
      if (ec && ec != asio::error::would_block) {
        Close();
        return;
      }
      if (sent == out_.size()) {
        OnWrite(keepAlive, {}, true);
        return;
      }
    }
    asio::async_write(
        stream_, asio::buffer(out_.data() + sent, out_.size() - sent),
        [self = this->shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
          self->OnWrite(keepAlive, ec, false);
        });
  }

  void OnWrite(bool keepAlive, beast::error_code ec, bool inline_) {
    // A kept connection keeps no large reply's buffer.
    if (out_.capacity() > kKeptReplyBytes) {
      const size_t sent = out_.size();
      std::string().swap(out_);
      ReleaseMemoryAfter(sent);
    }
    if (!ec && drainAfterReply_) {
      Drain(stream_);
      return;
    }
    if (ec || !keepAlive) {
      Close();
      return;
    }
    // Requests sent behind this one are taken on the next turn, not deeper in this one.
    if (inline_ && buffer_.size() > 0)
      asio::post(stream_.get_executor(),
                 [self = this->shared_from_this()] { self->NextRequest(); });
    else
      NextRequest();
  }

  // The client is still sending a body that was refused: reading (and dropping) the rest
  // for a moment lets it receive the reply instead of a reset connection.
  template <class From>
  void Drain(From& from) {
    beast::error_code ignored;
    Socket().shutdown(tcp::socket::shutdown_send, ignored);
    Within(std::chrono::seconds(2));
    if (!drainBuffer_) drainBuffer_ = std::make_unique<std::array<char, 16384>>();
    from.async_read_some(asio::buffer(*drainBuffer_), [self = this->shared_from_this(), &from](
                                                          beast::error_code e, std::size_t n) {
      self->drained_ += n;
      if (e || self->drained_ > (size_t(64) << 20))
        self->Close();
      else
        self->Drain(from);
    });
  }

  void Close() {
    EndWait();
    deadline = Clock::time_point::max();
    beast::error_code ec;
    Socket().shutdown(tcp::socket::shutdown_send, ec);
    Socket().close(ec);
  }

  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool headerChecked_ = false;
  bool awaitingFirstByte_ = false;
  std::string out_;
  bool head_ = false;
  bool drainAfterReply_ = false;
  size_t drained_ = 0;
  std::unique_ptr<std::array<char, 16384>> drainBuffer_;
  const TServerConfig& config_;
  TConnectionCount& count_;
  TLoginService& login_;
  TMetrics& metrics_;
  TReportService& reports_;
  TChangeBus& bus_;
  TWorkerPool& pool_;
  std::string peer_;
  // The request's client: the peer, or the address a trusted proxy says it forwards.
  std::string client_;
  std::optional<asio::steady_timer> tarpit_;
  // The reply a waiting call is owed, and what makes it.
  struct TOwed {
    std::uint64_t id;
    QByteArray body, authorization;
    bool keepAlive;
    Clock::time_point started;
    asio::steady_timer timer;
  };
  std::optional<TOwed> owed_;
};

}  // namespace

// Every open connection is a descriptor; the usual soft limit of 1024 would make the
// connection limit a lie.
static void RaiseOpenFileLimit(int wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= rlim_t(wanted)) return;
  limit.rlim_cur = std::min(limit.rlim_max, rlim_t(wanted));
  setrlimit(RLIMIT_NOFILE, &limit);
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return int(std::thread::hardware_concurrency());
}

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
  std::condition_variable cv;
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
    d.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                       asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
    // The intermediate profile of the usual server-side TLS guidelines: TLS 1.2 with
    // forward-secret AEAD suites only, and TLS 1.3 (whose suites all are).
    SSL_CTX* native = d.tls->native_handle();
    SSL_CTX_set_cipher_list(native,
                            "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                            "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                            "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
                            "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:"
                            "DHE-RSA-CHACHA20-POLY1305");
    SSL_CTX_set1_groups_list(native, "X25519:prime256v1:secp384r1");
    SSL_CTX_set_dh_auto(native, 1);
    const auto readable = [](const QString& file, const char* what) {
      const QFileInfo info(file);
      if (!info.exists())
        throw EPsError(QStringLiteral("%1 TLS %2 não existe.").arg(QLatin1String(what), file));
      if (!info.isFile() || !info.isReadable())
        throw EPsError(
            QStringLiteral("%1 TLS %2 não pode ser lido (permissão de leitura para o usuário do "
                           "serviço).")
                .arg(QLatin1String(what), file));
    };
    // OpenSSL's own reason, as "no start line" for a file that holds no PEM block.
    // OpenSSL's reason, as asio took it from the error queue ("no start line" for a file
    // without a PEM block).
    const auto why = [](const beast::error_code& e) {
      ERR_clear_error();
      const char* text = ERR_reason_error_string(static_cast<unsigned long>(e.value()));
      return text ? QString::fromLatin1(text) : QString::fromStdString(e.message());
    };
    const auto mismatch = [&] {
      return QStringLiteral("A chave TLS %1 não é a do certificado %2.")
          .arg(d.config.tlsKeyFile, d.config.tlsCertFile);
    };
    readable(d.config.tlsCertFile, "O certificado");
    readable(d.config.tlsKeyFile, "A chave");
    ERR_clear_error();
    d.tls->use_certificate_chain_file(d.config.tlsCertFile.toStdString(), ec);
    if (ec)
      throw EPsError(QStringLiteral("Não foi possível ler o certificado TLS %1 (PEM): %2")
                         .arg(d.config.tlsCertFile, why(ec)));
    d.tls->use_private_key_file(d.config.tlsKeyFile.toStdString(), asio::ssl::context::pem, ec);
    if (ec) {
      const QString reason = why(ec);
      if (ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == X509_R_KEY_VALUES_MISMATCH)
        throw EPsError(mismatch());
      throw EPsError(QStringLiteral("Não foi possível ler a chave TLS %1 (PEM, sem senha): %2")
                         .arg(d.config.tlsKeyFile, reason));
    }
    if (SSL_CTX_check_private_key(native) != 1) {
      ERR_clear_error();
      throw EPsError(mismatch());
    }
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
  std::lock_guard lock(d_->count.mutex);
  return d_->count.live;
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
  d.cv.notify_all();
}

void TServer::Wait() {
  std::unique_lock lock(d_->mutex);
  d_->cv.wait(lock, [this] { return d_->stopped; });
}

}  // namespace ps::server

#pragma once
// One client connection of the server: its requests read, routed and answered.

#include "common/Exceptions.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"
#include "server/CallLog.h"
#include "server/ChangeBus.h"
#include "server/ConnectionCount.h"
#include "server/HttpFraming.h"
#include "server/HttpServer.h"
#include "server/LoginService.h"
#include "server/Metrics.h"
#include "server/ProcessLimits.h"
#include "server/ReportService.h"
#include "server/Reports.h"
#include "server/RpcHandler.h"
#include "server/Sweep.h"
#include "server/WorkerPool.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QDateTime>
#include <QJsonValue>

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ps::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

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
        false, false, config_.idleTimeoutSeconds);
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

  void Respond(http::status status, const QByteArray& body, bool keepAlive,
               std::string_view type = "application/json; charset=utf-8") {
    out_ = ReplyText(status, body, keepAlive, head_, config_.idleTimeoutSeconds, type);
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

}  // namespace ps::server

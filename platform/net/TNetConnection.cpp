// The connection to the application server: the socket, TLS and one HTTP exchange.
#include "net/TNetConnection.h"

#include "ServerExchange.h"

#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "net/Session.h"
#include "rpc/Envelope.h"
#include "rpc/RpcError.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace ps {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kMaxReplyBytes = size_t(256) << 20;
// A call on the calling thread that has not ended within this time gives the user interface
// a turn every slice.
constexpr auto kBlink = std::chrono::milliseconds(50);
constexpr auto kSlice = std::chrono::milliseconds(10);

}  // namespace

struct TNetConnection::Impl {
  asio::io_context ioc;
  // One of the two is open while connected.
  std::optional<beast::tcp_stream> plain;
  std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
  // Kept across sockets; rebuilt when the trusted certificates change.
  std::optional<asio::ssl::context> tlsContext;
  QString tlsContextCaFile;
  beast::flat_buffer buffer;
  std::chrono::steady_clock::time_point lastUse;  // socket opened or last reply read
  int serverIdleMs = 0;  // the server's idle time as its replies announce it; 0 unknown
  int nextId = 0;
  QString lastError;

  // The exchange in flight: its cancel flag (null between calls), its number (a stopping
  // request posted for an earlier one finds another number), the resolver it waits on, and
  // whether its request has started to go out.
  const std::atomic<bool>* cancelFlag = nullptr;
  std::atomic<unsigned> exchangeNo{0};
  asio::ip::tcp::resolver* resolving = nullptr;
  bool sent = false;
  // A call made on the calling thread: the timer of its first blink, the user interface's
  // wait once the blink has passed, and its cancel flag.
  bool onCaller = false;
  std::optional<asio::steady_timer> blink;  // marks the end of the call's first blink
  bool blinked = false;
  std::unique_ptr<IServerWait> wait;
  bool waitAsked = false;
  std::atomic<bool> callerCancel{false};

  // The connection's own thread, started with the first call; one job at a time.
  std::thread worker;
  std::mutex jobMutex;
  std::condition_variable jobReady;
  std::function<void()> job;
  bool stopping = false;
  std::shared_ptr<TPendingCall::State> running;  // the call in flight, under jobMutex

  ~Impl() {
    {
      std::lock_guard lock(jobMutex);
      stopping = true;
    }
    jobReady.notify_all();
    if (worker.joinable()) worker.join();
    close();
  }

  std::shared_ptr<TPendingCall::State> inFlight() {
    std::lock_guard lock(jobMutex);
    return running;
  }

  // Runs f on the connection's thread.
  void submit(std::function<void()> f) {
    std::lock_guard lock(jobMutex);
    job = std::move(f);
    if (!worker.joinable()) worker = std::thread([this] { loop(); });
    jobReady.notify_one();
  }

  void loop() {
    for (;;) {
      std::function<void()> f;
      {
        std::unique_lock lock(jobMutex);
        jobReady.wait(lock, [this] { return stopping || job; });
        if (!job) return;
        f = std::move(job);
        job = nullptr;
      }
      f();
    }
  }

  bool cancelRequested() const { return cancelFlag && cancelFlag->load(); }

  // Stops whatever the exchange in flight waits for; runs on the connection's thread.
  void interruptNow() {
    if (open()) tcp().cancel();
    if (resolving) resolving->cancel();
  }

  bool open() const { return plain || secure; }
  beast::tcp_stream& tcp() { return secure ? beast::get_lowest_layer(*secure) : *plain; }

  // Runs f on whichever stream is open.
  template <class F>
  auto onStream(F f) {
    return secure ? f(*secure) : f(*plain);
  }

  // Runs one asynchronous operation to its end on the private context; the stream's
  // expiry turns a hang into beast::error::timeout.
  template <class Start>
  beast::error_code run(Start start) {
    if (cancelRequested()) return asio::error::operation_aborted;
    beast::error_code result = asio::error::would_block;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    turn([&result] { return result != asio::error::would_block; });
    return result;
  }

  // Runs the private context until done() or for at most limit. On the connection's thread
  // (or with no user interface to turn) at one go; on the calling thread in slices once the
  // call has run a blink, with a turn of the user interface's wait between them.
  template <class Done>
  void turn(Done done, std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    using clock = std::chrono::steady_clock;
    const auto until = limit ? clock::now() + *limit : clock::time_point::max();
    for (;;) {
      ioc.restart();
      if (!onCaller || (waitAsked && !wait)) {
        if (limit)
          ioc.run_until(until);
        else
          ioc.run();
        return;
      }
      const auto now = clock::now();
      if (done() || now >= until) return;
      if (!blinked) {
        // Handler by handler until the operation or the blink ends: most calls end here.
        ioc.run_one();
        continue;
      }
      if (!waitAsked) {
        waitAsked = true;
        wait = Dialogs().BeginServerWait();
        continue;
      }
      if (wait && wait->Tick() && !callerCancel) {
        callerCancel = true;
        interruptNow();
      }
      ioc.run_until(std::min(until, now + kSlice));
    }
  }

  // True when the open socket must not carry the next request: idle for longer than the
  // server keeps an idle socket (less a margin), or already closed by the server.
  bool stale(int keepAliveIdleMs) {
    if (!open()) return false;
    int limit = keepAliveIdleMs;
    if (serverIdleMs > 0) limit = std::min(limit, serverIdleMs / 4 * 3);
    if (std::chrono::steady_clock::now() - lastUse >= std::chrono::milliseconds(limit)) return true;
    return peerClosed();
  }

  // True when the peer has closed the socket (or sent something unasked).
  bool peerClosed() {
    if (!open()) return false;
    auto& socket = tcp().socket();
    beast::error_code ec;
    socket.non_blocking(true, ec);
    char probe = 0;
    socket.receive(asio::buffer(&probe, 1), tcp::socket::message_peek, ec);
    beast::error_code ignored;
    socket.non_blocking(false, ignored);
    if (ec == asio::error::would_block) return false;
    return !secure || ec || tlsClosed();
  }

  // Bytes are waiting on a TLS socket: a TLS 1.3 server sends its session tickets after the
  // handshake, unasked, and they say nothing about the socket. The TLS layer takes what is
  // there without waiting; only a close, an error or application data means it is gone.
  bool tlsClosed() {
    char byte = 0;
    beast::error_code result = asio::error::would_block;
    tcp().expires_never();
    secure->async_read_some(asio::buffer(&byte, 1),
                            [&result](beast::error_code e, std::size_t) { result = e; });
    ioc.restart();
    ioc.poll();
    if (result != asio::error::would_block) return true;
    tcp().cancel();
    ioc.restart();
    ioc.run();
    return result != asio::error::operation_aborted;
  }

  void close() {
    if (open()) {
      beast::error_code ignored;
      tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
      tcp().socket().close(ignored);
      secure.reset();
      plain.reset();
    }
    buffer.consume(buffer.size());
  }

  // Learns the server's idle time from "Keep-Alive: timeout=N" (seconds).
  void noteKeepAlive(beast::string_view header) {
    const QString value = QString::fromLatin1(header.data(), qsizetype(header.size()));
    for (const QString& part : value.split(QLatin1Char(','))) {
      const QString p = part.trimmed();
      if (!p.startsWith(QLatin1String("timeout="), Qt::CaseInsensitive)) continue;
      bool ok = false;
      const int seconds = p.mid(8).toInt(&ok);
      if (ok && seconds > 0 && seconds < 24 * 3600) serverIdleMs = seconds * 1000;
    }
  }
};

TNetConnection::TNetConnection(QString name)
    : Name(std::move(name)),
      Host(TSession::Instance().settings.host),
      Port(TSession::Instance().settings.port),
      Tls(TSession::Instance().settings.tls),
      CaFile(TSession::Instance().settings.caFile),
      ConnectTimeoutMs(TSession::Instance().settings.connectTimeoutMs),
      CallTimeoutMs(TSession::Instance().settings.callTimeoutMs),
      KeepAliveIdleMs(TSession::Instance().settings.keepAliveIdleMs),
      d_(std::make_unique<Impl>()) {}

TNetConnection::~TNetConnection() {
  if (const auto call = d_->inFlight()) {
    TPendingCall(call).Cancel();
    std::unique_lock lock(call->mutex);
    call->ended.wait(lock, [&] { return call->done; });
  }
}

bool TNetConnection::Connected() const {
  // A call in flight holds the socket (or is opening one).
  return d_->inFlight() || d_->open();
}

TServerObject& TNetConnection::AppServer() {
  return server_;
}

namespace {

QString unreachableText(const net::TCallSettings& c) {
  return QStringLiteral("Não foi possível conectar ao servidor de aplicação %1:%2.")
      .arg(c.host)
      .arg(c.port);
}

// The sentence ends with end: a full stop, or what a write adds.
QString timedOutText(const net::TCallSettings& c, const char* end = ".") {
  return QStringLiteral("O servidor de aplicação %1:%2 não respondeu a tempo%3")
      .arg(c.host)
      .arg(c.port)
      .arg(QString::fromUtf8(end));
}

QString brokenText(const net::TCallSettings& c, const char* end = ".") {
  return QStringLiteral("A conexão com o servidor de aplicação %1:%2 foi interrompida%3")
      .arg(c.host)
      .arg(c.port)
      .arg(QString::fromUtf8(end));
}

struct TOpenFailure {
  int code = 0;  // 0: open
  QString message;
};

// Why the server's certificate was not accepted, for the clerk.
QString certificateText(const net::TCallSettings& c, long verifyResult) {
  QString why;
  switch (verifyResult) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      why = QStringLiteral("o certificado não é do endereço %1").arg(c.host);
      break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      why = QStringLiteral("o certificado está vencido");
      break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      why = QStringLiteral(
          "o certificado ainda não é válido (confira a data e a hora deste computador)");
      break;
    case X509_V_ERR_CERT_REVOKED:
      why = QStringLiteral("o certificado foi revogado");
      break;
    default:
      why = c.caFile.isEmpty()
                ? QStringLiteral(
                      "o certificado não foi emitido por uma autoridade confiável deste "
                      "computador")
                : QStringLiteral("o certificado não foi emitido por uma autoridade do arquivo %1")
                      .arg(c.caFile);
  }
  return QStringLiteral(
             "Não foi possível verificar o certificado do servidor de aplicação %1:%2: "
             "%3. Nada foi enviado ao servidor.")
      .arg(c.host)
      .arg(c.port)
      .arg(why);
}

// The TLS settings of c on d's context: the trusted certificates, TLS 1.2 or later, and
// the server's certificate always verified.
QString prepareTls(const net::TCallSettings& c, auto& d) {
  if (d.tlsContext && d.tlsContextCaFile == c.caFile) return {};
  d.tlsContext.reset();
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                  asio::ssl::context::no_tlsv1_1);
  beast::error_code ec;
  if (c.caFile.isEmpty())
    ctx.set_default_verify_paths(ec);
  else
    ctx.load_verify_file(c.caFile.toStdString(), ec);
  if (ec)
    return c.caFile.isEmpty()
               ? QStringLiteral("Não foi possível ler os certificados confiáveis deste computador.")
               : QStringLiteral("Não foi possível ler o arquivo de certificados confiáveis %1.")
                     .arg(c.caFile);
  ctx.set_verify_mode(asio::ssl::verify_peer);
  d.tlsContext.emplace(std::move(ctx));
  d.tlsContextCaFile = c.caFile;
  return {};
}

// The TLS handshake on d's connected socket, with the server's certificate checked against
// the trusted ones and against the host name (or address) c was told to reach.
TOpenFailure handshake(const net::TCallSettings& c, auto& d) {
  SSL* ssl = d.secure->native_handle();
  const std::string host = c.host.toStdString();
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  if (ec) {
    // A name: sent for the server to pick its certificate, and matched against it.
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  }
  d.tcp().expires_after(std::chrono::milliseconds(c.connectTimeoutMs));
  ec = d.run(
      [&](auto handler) { d.secure->async_handshake(asio::ssl::stream_base::client, handler); });
  if (!ec) return {};
  const long verified = SSL_get_verify_result(ssl);
  if (ec == beast::error::timeout) return {rpc::kTimedOut, timedOutText(c)};
  if (verified != X509_V_OK) return {rpc::kUnreachable, certificateText(c, verified)};
  if (ec.category() == asio::error::get_ssl_category() &&
      ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_WRONG_VERSION_NUMBER)
    return {rpc::kUnreachable,
            QStringLiteral("O servidor de aplicação %1:%2 não atende HTTPS; confira o endereço do "
                           "servidor (http:// ou https://).")
                .arg(c.host)
                .arg(c.port)};
  return {rpc::kUnreachable,
          QStringLiteral("Não foi possível estabelecer uma conexão segura (TLS) com o servidor de "
                         "aplicação %1:%2.")
              .arg(c.host)
              .arg(c.port)};
}

// The failure of a step the user cancelled.
TOpenFailure cancelledFailure() {
  return {rpc::kCancelled, QStringLiteral("Operação cancelada.")};
}

// Opens the socket of c within its connect time-out, over TLS when c asks for it.
TOpenFailure openSocket(const net::TCallSettings& c, auto& d) {
  d.close();
  if (c.tls) {
    const QString why = prepareTls(c, d);
    if (!why.isEmpty()) return {rpc::kUnreachable, why};
  }
  beast::error_code ec;
  const auto address = asio::ip::make_address(c.host.toStdString(), ec);
  tcp::resolver::results_type endpoints;
  std::optional<tcp::endpoint> direct;
  if (!ec) {
    direct = tcp::endpoint(address, quint16(c.port));
  } else {
    // A host name: resolved within the same time-out.
    tcp::resolver resolver(d.ioc);
    beast::error_code rec = asio::error::would_block;
    d.resolving = &resolver;
    resolver.async_resolve(c.host.toStdString(), std::to_string(c.port),
                           [&](beast::error_code e, tcp::resolver::results_type r) {
                             rec = e;
                             endpoints = std::move(r);
                           });
    d.turn([&rec] { return rec != asio::error::would_block; },
           std::chrono::milliseconds(c.connectTimeoutMs));
    if (rec == asio::error::would_block) {
      resolver.cancel();
      d.ioc.restart();
      d.ioc.run();
    }
    d.resolving = nullptr;
    if (d.cancelRequested()) return cancelledFailure();
    if (rec || endpoints.empty()) return {rpc::kUnreachable, unreachableText(c)};
  }
  if (c.tls)
    d.secure.emplace(d.ioc, *d.tlsContext);
  else
    d.plain.emplace(d.ioc);
  d.tcp().expires_after(std::chrono::milliseconds(c.connectTimeoutMs));
  if (direct) {
    ec = d.run([&](auto handler) { d.tcp().async_connect(*direct, handler); });
  } else {
    ec = d.run([&](auto handler) { d.tcp().async_connect(endpoints, handler); });
  }
  if (ec) {
    d.close();
    if (d.cancelRequested()) return cancelledFailure();
    return {rpc::kUnreachable, unreachableText(c)};
  }
  beast::error_code ignored;
  d.tcp().socket().set_option(tcp::no_delay(true), ignored);
  if (c.tls) {
    const TOpenFailure failure = handshake(c, d);
    if (failure.code) {
      d.close();
      return d.cancelRequested() ? cancelledFailure() : failure;
    }
  }
  d.lastUse = std::chrono::steady_clock::now();
  return {};
}

// The settings a call takes from its connection.
net::TCallSettings settingsOf(const TNetConnection& c) {
  net::TCallSettings s;
  s.host = c.Host;
  s.port = c.Port;
  s.tls = c.Tls;
  s.caFile = c.CaFile;
  s.connectTimeoutMs = c.ConnectTimeoutMs;
  s.callTimeoutMs = c.CallTimeoutMs;
  s.keepAliveIdleMs = c.KeepAliveIdleMs;
  s.throwException = c.ThrowException;
  s.token = TSession::Instance().token.toStdString();
  return s;
}

// One HTTP exchange on the connection's thread: the request, then its reply or the
// failure reply made here.
net::TExchange post(TNetConnection::Impl& d, const net::TCallSettings& c, const QByteArray& body,
                    int id, bool idempotent) {
  net::TExchange out;
  out.id = id;
  out.resendSafe = idempotent;

  auto fail = [&](int code, const QString& message) {
    if (!d.cancelRequested()) out.failure = net::TReplyMaker::Failure(out.id, code, message);
    // The user cancelled: nothing was applied, unless a write had gone out, which is then
    // as any write left without a reply.
    else if (d.sent && !idempotent)
      out.failure = net::TReplyMaker::Failure(
          out.id, rpc::kNoReplyToWrite,
          QStringLiteral("A espera pelo servidor de aplicação %1:%2 foi cancelada%3")
              .arg(c.host)
              .arg(c.port)
              .arg(QString::fromUtf8(kWriteMayBeStored)),
          true);
    else
      out.failure = net::TReplyMaker::Failure(out.id, rpc::kCancelled,
                                              QStringLiteral("Operação cancelada."), true);
    return std::move(out);
  };

  for (int attempt = 0; attempt < 2; ++attempt) {
    // A socket opened before this call (by SetConnected or an earlier call) may still be
    // closed by the server as the request goes out.
    const bool kept = d.open();
    if (!d.open()) {
      const TOpenFailure why = openSocket(c, d);
      if (why.code) return fail(why.code, why.message);
    }
    http::request<http::string_body> req(http::verb::post, "/rpc", 11);
    req.set(http::field::host, QStringLiteral("%1:%2").arg(c.host).arg(c.port).toStdString());
    req.set(http::field::content_type, "application/json");
    req.set(http::field::accept, "application/json");
    if (!c.token.empty()) req.set(http::field::authorization, "Bearer " + c.token);
    req.keep_alive(true);
    req.body().assign(body.constData(), size_t(body.size()));
    req.prepare_payload();

    d.tcp().expires_after(std::chrono::milliseconds(c.callTimeoutMs));
    beast::error_code ec = d.onStream([&](auto& stream) {
      return d.run([&](auto handler) {
        d.sent = true;
        http::async_write(stream, req, handler);
      });
    });
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxReplyBytes);
    if (!ec)
      ec = d.onStream([&](auto& stream) {
        return d.run([&](auto handler) { http::async_read(stream, d.buffer, parser, handler); });
      });
    if (ec) {
      const bool timedOut = ec == beast::error::timeout;
      const bool gotNothing = !parser.got_some();
      d.close();
      if (d.cancelRequested()) return fail(rpc::kCancelled, {});
      // A kept socket that broke before any reply (the server closed it just as the
      // request went out): a read is sent once more on a fresh socket.
      if (idempotent && !timedOut && kept && gotNothing && attempt == 0) continue;
      // The request may have reached the server: a write is neither "stored" nor "not".
      if (!idempotent)
        return fail(rpc::kNoReplyToWrite, timedOut ? timedOutText(c, kWriteMayBeStored)
                                                   : brokenText(c, kWriteMayBeStored));
      if (timedOut) return fail(rpc::kTimedOut, timedOutText(c));
      return fail(rpc::kUnreachable, brokenText(c));
    }
    auto& res = parser.get();
    d.noteKeepAlive(res[http::field::keep_alive]);
    if (res.keep_alive()) {
      d.lastUse = std::chrono::steady_clock::now();
    } else {
      d.close();
    }
    out.status = res.result_int();
    out.body = std::move(res.body());
    return out;
  }
  return fail(rpc::kUnreachable, unreachableText(c));
}

}  // namespace

namespace {
std::atomic<int> g_callsWaiting{0};
}  // namespace

bool TNetConnection::CallWaiting() {
  return g_callsWaiting.load() > 0;
}

void TNetConnection::SetConnected(bool connected) {
  if (const auto call = d_->inFlight()) {
    // The socket is the call's until it ends: a close stops the call first.
    if (connected) return;
    TPendingCall(call).Cancel();
    std::unique_lock lock(call->mutex);
    call->ended.wait(lock, [&] { return call->done; });
  }
  if (!connected) {
    d_->close();
    return;
  }
  if (d_->open()) return;
  if (BeforeConnect) BeforeConnect(*this);
  d_->lastError = openSocket(settingsOf(*this), *d_).message;
  if (!d_->lastError.isEmpty() && ThrowException) throw EPsError(d_->lastError);
}

int TNetConnection::NextCallId() {
  return ++d_->nextId;
}

std::shared_ptr<TPendingCall> TServerObject::Launch(const QByteArray& body, std::vector<int> ids,
                                                    bool batch, bool resendSafe, bool here) {
  TNetConnection& c = connection_;
  TNetConnection::Impl& d = *c.d_;
  auto state = std::make_shared<TPendingCall::State>();
  state->ids = std::move(ids);
  state->batch = batch;
  std::shared_ptr<TPendingCall> call(new TPendingCall(state));
  const int id = state->ids.front();
  if (d.inFlight()) {
    state->settings = settingsOf(c);
    net::TExchange busy;
    busy.id = id;
    busy.failure = net::TReplyMaker::Failure(
        id, rpc::kUnreachable,
        QStringLiteral("Outra chamada ao servidor de aplicação ainda está em andamento nesta "
                       "conexão."));
    state->Finish(std::move(busy));
    return call;
  }
  // The connection's own fields are read here, on the calling thread, never by the exchange.
  if (d.stale(c.KeepAliveIdleMs)) d.close();
  if (!d.open() && c.BeforeConnect) c.BeforeConnect(c);
  state->settings = settingsOf(c);
  {
    std::lock_guard lock(d.jobMutex);
    d.running = state;
  }
  if (here) {
    // On the calling thread, the user interface's wait turned while it runs.
    struct TOnCaller {
      TNetConnection::Impl& d;
      explicit TOnCaller(TNetConnection::Impl& impl) : d(impl) {
        ++g_callsWaiting;
        d.callerCancel = false;
        d.cancelFlag = &d.callerCancel;
        d.sent = false;
        d.onCaller = true;
        d.waitAsked = false;
        d.blinked = false;
        d.blink.emplace(d.ioc, kBlink);
        d.blink->async_wait([&impl](beast::error_code ec) {
          if (!ec) impl.blinked = true;
        });
      }
      ~TOnCaller() {
        d.blink->cancel();
        d.ioc.restart();
        d.ioc.poll();  // the cancelled timer's handler, so that no later run meets it
        d.blink.reset();
        d.onCaller = false;
        d.cancelFlag = nullptr;
        {
          std::lock_guard lock(d.jobMutex);
          d.running.reset();
        }
        d.wait.reset();  // the wait ends: what the user did meanwhile comes in
        --g_callsWaiting;
      }
    };
    net::TExchange outcome;
    {
      const TOnCaller onCaller(d);
      outcome = post(d, state->settings, body, id, resendSafe);
    }
    state->Finish(std::move(outcome));
    return call;
  }
  d.submit([&d, state, body, id, resendSafe] {
    const unsigned no = ++d.exchangeNo;
    d.cancelFlag = &state->cancelled;
    d.sent = false;
    {
      std::lock_guard lock(state->mutex);
      state->interrupt = [&d, no] {
        asio::post(d.ioc, [&d, no] {
          if (d.exchangeNo == no) d.interruptNow();
        });
      };
    }
    net::TExchange outcome = post(d, state->settings, body, id, resendSafe);
    {
      std::lock_guard lock(state->mutex);
      state->interrupt = nullptr;
    }
    d.cancelFlag = nullptr;
    ++d.exchangeNo;  // a stop posted too late finds no exchange of its number
    {
      std::lock_guard lock(d.jobMutex);
      d.running.reset();
    }
    state->Finish(std::move(outcome));
  });
  return call;
}

// ---- the pending call --------------------------------------------------------------------

void TPendingCall::State::Finish(net::TExchange outcome) {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex);
    exchange = std::move(outcome);
    done = true;
    callbacks.swap(onDone);
  }
  ended.notify_all();
  for (const auto& f : callbacks) f();
}

TPendingCall::~TPendingCall() = default;

bool TPendingCall::WaitFor(int ms) {
  std::unique_lock lock(s_->mutex);
  return s_->ended.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)),
                            [this] { return s_->done; });
}

void TPendingCall::Cancel() {
  s_->cancelled = true;
  std::lock_guard lock(s_->mutex);
  if (!s_->done && s_->interrupt) s_->interrupt();
}

bool TPendingCall::Done() const {
  std::lock_guard lock(s_->mutex);
  return s_->done;
}

void TPendingCall::OnDone(QObject* context, std::function<void()> done) {
  // The guard is made and read on the main thread only; the call's thread just posts it.
  std::function<void()> deliver = [guard = QPointer<QObject>(context),
                                   done = std::move(done)]() mutable {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          app,
          [guard = std::move(guard), done = std::move(done)] {
            if (guard) done();
          },
          Qt::QueuedConnection);
  };
  {
    std::lock_guard lock(s_->mutex);
    if (!s_->done) {
      s_->onDone.push_back(std::move(deliver));
      return;
    }
  }
  deliver();
}

}  // namespace ps

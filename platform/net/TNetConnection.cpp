// The connection to the application server: the socket, TLS and one HTTP exchange.
#include "net/TNetConnection.h"

#include "ServerExchange.h"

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

#include <algorithm>
#include <chrono>
#include <optional>

namespace ps {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kMaxReplyBytes = size_t(256) << 20;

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
    beast::error_code result = asio::error::would_block;
    start([&result](beast::error_code ec, auto&&...) { result = ec; });
    ioc.restart();
    ioc.run();
    return result;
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
  d_->close();
}

bool TNetConnection::Connected() const {
  return d_->open();
}

TServerObject& TNetConnection::AppServer() {
  return server_;
}

namespace {

QString unreachableText(const TNetConnection& c) {
  return QStringLiteral("Não foi possível conectar ao servidor de aplicação %1:%2.")
      .arg(c.Host)
      .arg(c.Port);
}

// The sentence ends with end: a full stop, or what a write adds.
QString timedOutText(const TNetConnection& c, const char* end = ".") {
  return QStringLiteral("O servidor de aplicação %1:%2 não respondeu a tempo%3")
      .arg(c.Host)
      .arg(c.Port)
      .arg(QString::fromUtf8(end));
}

QString brokenText(const TNetConnection& c, const char* end = ".") {
  return QStringLiteral("A conexão com o servidor de aplicação %1:%2 foi interrompida%3")
      .arg(c.Host)
      .arg(c.Port)
      .arg(QString::fromUtf8(end));
}

struct TOpenFailure {
  int code = 0;  // 0: open
  QString message;
};

// Why the server's certificate was not accepted, for the clerk.
QString certificateText(const TNetConnection& c, long verifyResult) {
  QString why;
  switch (verifyResult) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      why = QStringLiteral("o certificado não é do endereço %1").arg(c.Host);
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
      why = c.CaFile.isEmpty()
                ? QStringLiteral(
                      "o certificado não foi emitido por uma autoridade confiável deste "
                      "computador")
                : QStringLiteral("o certificado não foi emitido por uma autoridade do arquivo %1")
                      .arg(c.CaFile);
  }
  return QStringLiteral(
             "Não foi possível verificar o certificado do servidor de aplicação %1:%2: "
             "%3. Nada foi enviado ao servidor.")
      .arg(c.Host)
      .arg(c.Port)
      .arg(why);
}

// The TLS settings of c on d's context: the trusted certificates, TLS 1.2 or later, and
// the server's certificate always verified.
QString prepareTls(const TNetConnection& c, auto& d) {
  if (d.tlsContext && d.tlsContextCaFile == c.CaFile) return {};
  d.tlsContext.reset();
  asio::ssl::context ctx(asio::ssl::context::tls_client);
  ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                  asio::ssl::context::no_tlsv1_1);
  beast::error_code ec;
  if (c.CaFile.isEmpty())
    ctx.set_default_verify_paths(ec);
  else
    ctx.load_verify_file(c.CaFile.toStdString(), ec);
  if (ec)
    return c.CaFile.isEmpty()
               ? QStringLiteral("Não foi possível ler os certificados confiáveis deste computador.")
               : QStringLiteral("Não foi possível ler o arquivo de certificados confiáveis %1.")
                     .arg(c.CaFile);
  ctx.set_verify_mode(asio::ssl::verify_peer);
  d.tlsContext.emplace(std::move(ctx));
  d.tlsContextCaFile = c.CaFile;
  return {};
}

// The TLS handshake on d's connected socket, with the server's certificate checked against
// the trusted ones and against the host name (or address) c was told to reach.
TOpenFailure handshake(TNetConnection& c, auto& d) {
  SSL* ssl = d.secure->native_handle();
  const std::string host = c.Host.toStdString();
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  if (ec) {
    // A name: sent for the server to pick its certificate, and matched against it.
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  }
  d.tcp().expires_after(std::chrono::milliseconds(c.ConnectTimeoutMs));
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
                .arg(c.Host)
                .arg(c.Port)};
  return {rpc::kUnreachable,
          QStringLiteral("Não foi possível estabelecer uma conexão segura (TLS) com o servidor de "
                         "aplicação %1:%2.")
              .arg(c.Host)
              .arg(c.Port)};
}

// Opens the socket of c within its connect time-out, over TLS when c asks for it.
TOpenFailure openSocket(TNetConnection& c, auto& d) {
  d.close();
  if (c.BeforeConnect) c.BeforeConnect(c);
  if (c.Tls) {
    const QString why = prepareTls(c, d);
    if (!why.isEmpty()) return {rpc::kUnreachable, why};
  }
  beast::error_code ec;
  const auto address = asio::ip::make_address(c.Host.toStdString(), ec);
  tcp::resolver::results_type endpoints;
  std::optional<tcp::endpoint> direct;
  if (!ec) {
    direct = tcp::endpoint(address, quint16(c.Port));
  } else {
    // A host name: resolved within the same time-out.
    tcp::resolver resolver(d.ioc);
    beast::error_code rec = asio::error::would_block;
    resolver.async_resolve(c.Host.toStdString(), std::to_string(c.Port),
                           [&](beast::error_code e, tcp::resolver::results_type r) {
                             rec = e;
                             endpoints = std::move(r);
                           });
    d.ioc.restart();
    d.ioc.run_for(std::chrono::milliseconds(c.ConnectTimeoutMs));
    if (rec == asio::error::would_block) {
      resolver.cancel();
      d.ioc.restart();
      d.ioc.run();
    }
    if (rec || endpoints.empty()) return {rpc::kUnreachable, unreachableText(c)};
  }
  if (c.Tls)
    d.secure.emplace(d.ioc, *d.tlsContext);
  else
    d.plain.emplace(d.ioc);
  d.tcp().expires_after(std::chrono::milliseconds(c.ConnectTimeoutMs));
  if (direct) {
    ec = d.run([&](auto handler) { d.tcp().async_connect(*direct, handler); });
  } else {
    ec = d.run([&](auto handler) { d.tcp().async_connect(endpoints, handler); });
  }
  if (ec) {
    d.close();
    return {rpc::kUnreachable, unreachableText(c)};
  }
  beast::error_code ignored;
  d.tcp().socket().set_option(tcp::no_delay(true), ignored);
  if (c.Tls) {
    const TOpenFailure failure = handshake(c, d);
    if (failure.code) {
      d.close();
      return failure;
    }
  }
  d.lastUse = std::chrono::steady_clock::now();
  return {};
}

}  // namespace

void TNetConnection::SetConnected(bool connected) {
  if (!connected) {
    d_->close();
    return;
  }
  if (Connected()) return;
  d_->lastError = openSocket(*this, *d_).message;
  if (!d_->lastError.isEmpty() && ThrowException) throw EPsError(d_->lastError);
}
int TNetConnection::NextCallId() {
  return ++d_->nextId;
}

TServerObject::TExchange TServerObject::Post(const QByteArray& body, int id, bool idempotent) {
  TNetConnection& c = connection_;
  auto& d = *c.d_;
  TExchange out;
  out.id = id;
  out.resendSafe = idempotent;

  auto fail = [&](int code, const QString& message) {
    if (c.ThrowException) throw EPsError(message);
    out.failure = rpc::ErrorReply(out.id, code, message);
    return std::move(out);
  };

  for (int attempt = 0; attempt < 2; ++attempt) {
    if (d.stale(c.KeepAliveIdleMs)) d.close();
    // A socket opened before this call (by SetConnected or an earlier call) may still be
    // closed by the server as the request goes out.
    const bool kept = c.Connected();
    if (!c.Connected()) {
      const TOpenFailure why = openSocket(c, d);
      if (why.code) return fail(why.code, why.message);
    }
    http::request<http::string_body> req(http::verb::post, "/rpc", 11);
    req.set(http::field::host, QStringLiteral("%1:%2").arg(c.Host).arg(c.Port).toStdString());
    req.set(http::field::content_type, "application/json");
    req.set(http::field::accept, "application/json");
    const QString& token = TSession::Instance().token;
    if (!token.isEmpty()) req.set(http::field::authorization, "Bearer " + token.toStdString());
    req.keep_alive(true);
    req.body().assign(body.constData(), size_t(body.size()));
    req.prepare_payload();

    d.tcp().expires_after(std::chrono::milliseconds(c.CallTimeoutMs));
    beast::error_code ec = d.onStream([&](auto& stream) {
      return d.run([&](auto handler) { http::async_write(stream, req, handler); });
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

}  // namespace ps

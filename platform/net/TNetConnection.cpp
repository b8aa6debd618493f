#include "net/TNetConnection.h"

#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "data/JsonReader.h"
#include "net/Session.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <cmath>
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

QString timedOutText(const TNetConnection& c) {
  return QStringLiteral("O servidor de aplicação %1:%2 não respondeu a tempo.")
      .arg(c.Host)
      .arg(c.Port);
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

// One call's exchange: the reply's text and HTTP status, or the failure reply made here.
struct TServerObject::TExchange {
  int id = 0;
  std::string body;
  int status = 0;
  std::optional<QJsonObject> failure;
};

namespace {

// Only a read may go out twice: a change set or a removal the server may already have
// applied is never sent again.
bool resendSafe(const QString& method) {
  const rpc::TMethodDesc* desc = rpc::FindMethod(method);
  return desc && desc->resendSafe;
}

}  // namespace

TServerObject::TExchange TServerObject::Exchange(const QString& method, const QJsonArray& params) {
  TNetConnection& c = connection_;
  const int id = ++c.d_->nextId;
  return Post(rpc::Encode(rpc::Request(c.ServerName + QLatin1Char('.') + method, params, id)), id,
              resendSafe(method));
}

TServerObject::TExchange TServerObject::Post(const QByteArray& body, int id, bool idempotent) {
  TNetConnection& c = connection_;
  auto& d = *c.d_;
  TExchange out;
  out.id = id;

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
      if (timedOut) return fail(rpc::kTimedOut, timedOutText(c));
      return fail(rpc::kUnreachable,
                  QStringLiteral("A conexão com o servidor de aplicação %1:%2 foi interrompida.")
                      .arg(c.Host)
                      .arg(c.Port));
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

QJsonObject TServerObject::ReplyObject(const TExchange& x) {
  if (x.failure) return *x.failure;
  QJsonParseError perr{};
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray::fromRawData(x.body.data(), qsizetype(x.body.size())), &perr);
  if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
    const TNetConnection& c = connection_;
    const QString message =
        QStringLiteral("Resposta inválida do servidor de aplicação %1:%2 (HTTP %3).")
            .arg(c.Host)
            .arg(c.Port)
            .arg(x.status);
    if (c.ThrowException) throw EPsError(message);
    return rpc::ErrorReply(x.id, rpc::kBadReply, message);
  }
  return doc.object();
}

QJsonObject TServerObject::Call(const QString& method, const QJsonArray& params) {
  return ReplyObject(Exchange(method, params));
}

namespace {

// A reply object read from the cursor to its end: the id it carries (0 for none or one that
// is not a whole number) and where a plain success's payload lies: the result's "data"
// member when it is an object, or the result itself when it has no "data". No payload when
// the reply carries "error", has no object result, spells a key with escapes or has a
// "data" of another kind: such replies are read as objects, as Call reads them. Throws
// JsonReader::Error for text that is not JSON.
struct TReplyScan {
  int id = 0;
  const char* payload = nullptr;
  const char* payloadEnd = nullptr;
};

TReplyScan scanReply(dataset::JsonReader& in) {
  // The key at the cursor, or nothing when it has escapes.
  auto key = [&in]() -> std::optional<std::string_view> {
    const char* raw = nullptr;
    size_t size = 0;
    in.String(&raw, &size);
    in.Expect(':');
    if (!raw) return std::nullopt;
    return std::string_view(raw, size);
  };
  TReplyScan out;
  bool plain = true;
  in.Expect('{');
  if (in.Accept('}')) return {};
  do {
    const auto k = key();
    in.Ws();
    if (k && *k == "id" &&
        (in.PeekChar() == '-' || (in.PeekChar() >= '0' && in.PeekChar() <= '9'))) {
      const double id = in.Number();
      out.id = std::abs(id) < 2147483647.0 && id == std::trunc(id) ? int(id) : 0;
      continue;
    }
    if (!k || *k == "error") plain = false;
    if (!k || *k != "result") {
      in.Skip();
      continue;
    }
    // The last "result" counts, as in a QJsonObject.
    if (!in.Peek('{')) {
      plain = false;
      in.Skip();
      continue;
    }
    const char* result = in.pos();
    const char *data = nullptr, *dataEnd = nullptr;
    in.Expect('{');
    if (!in.Accept('}')) {
      do {
        const auto rk = key();
        if (!rk) plain = false;
        in.Ws();
        const char* value = in.pos();
        in.Skip();
        if (rk && *rk == "data") data = value, dataEnd = in.pos();
      } while (in.Accept(','));
      in.Expect('}');
    }
    if (data && *data != '{') plain = false;
    out.payload = data ? data : result;
    out.payloadEnd = data ? dataEnd : in.pos();
  } while (in.Accept(','));
  in.Expect('}');
  if (!plain) out.payload = out.payloadEnd = nullptr;
  return out;
}

// Where a plain success's payload lies in a reply's text (see scanReply), as offset and size.
std::optional<std::pair<qsizetype, qsizetype>> payloadSpan(std::string_view text) {
  using dataset::JsonReader;
  JsonReader in(text.data(), text.data() + text.size());
  try {
    in.Ws();
    const TReplyScan r = scanReply(in);
    in.Ws();
    if (in.pos() != in.end() || !r.payload) return std::nullopt;
    return std::pair{qsizetype(r.payload - text.data()), qsizetype(r.payloadEnd - r.payload)};
  } catch (const JsonReader::Error&) {
    return std::nullopt;
  }
}

// One reply of a batch: its text and what scanReply found in it.
struct TBatchReply {
  std::string_view text;
  TReplyScan scan;
};

// The replies of a batch reply's text, read in one pass, or nothing when the text is not
// an array of reply objects.
std::optional<std::vector<TBatchReply>> batchReplies(std::string_view text) {
  using dataset::JsonReader;
  JsonReader in(text.data(), text.data() + text.size());
  std::vector<TBatchReply> out;
  try {
    in.Ws();
    in.Expect('[');
    if (!in.Accept(']')) {
      do {
        in.Ws();
        const char* start = in.pos();
        const TReplyScan scan = scanReply(in);
        out.push_back({std::string_view(start, size_t(in.pos() - start)), scan});
      } while (in.Accept(','));
      in.Expect(']');
    }
    in.Ws();
    if (in.pos() != in.end()) return std::nullopt;
  } catch (const JsonReader::Error&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

TReplyText TServerObject::CallText(const QString& method, const QJsonArray& params) {
  TExchange x = Exchange(method, params);
  const auto span = x.failure ? std::nullopt : payloadSpan(x.body);
  return ReplyText(std::move(x), span ? span->first : 0, span ? span->second : -1);
}

std::vector<TReplyText> TServerObject::CallBatch(const std::vector<TBatchCall>& calls) {
  if (calls.empty()) return {};
  TNetConnection& c = connection_;
  std::vector<int> ids;
  QByteArray body = "[";
  bool reads = true;
  for (const TBatchCall& call : calls) {
    ids.push_back(++c.d_->nextId);
    if (body.size() > 1) body += ',';
    body += rpc::Encode(
        rpc::Request(c.ServerName + QLatin1Char('.') + call.method, call.params, ids.back()));
    reads = reads && resendSafe(call.method);
  }
  body += ']';
  const TExchange x = Post(body, ids.front(), reads);
  const auto replies = x.failure ? std::nullopt : batchReplies(x.body);
  const auto whole = x.failure || replies ? std::nullopt : payloadSpan(x.body);
  std::vector<TReplyText> out;
  for (const int id : ids) {
    TExchange one{id, {}, x.status, {}};
    qsizetype payloadAt = 0, payloadSize = -1;
    if (x.failure) {
      // No reply at all: every call failed the same way.
      QJsonObject failure = *x.failure;
      failure[QStringLiteral("id")] = id;
      one.failure = failure;
    } else if (!replies) {
      // One reply for the whole batch (refused as such, or not JSON-RPC): each call's.
      one.body = x.body;
      if (whole) payloadAt = whole->first, payloadSize = whole->second;
    } else {
      const auto it = std::find_if(replies->begin(), replies->end(),
                                   [id](const TBatchReply& r) { return r.scan.id == id; });
      // A reply the server left out reads as a text that is no reply.
      if (it != replies->end()) {
        one.body = std::string(it->text);
        if (it->scan.payload) {
          payloadAt = it->scan.payload - it->text.data();
          payloadSize = it->scan.payloadEnd - it->scan.payload;
        }
      }
    }
    out.push_back(ReplyText(std::move(one), payloadAt, payloadSize));
  }
  return out;
}

TReplyText TServerObject::ReplyText(TExchange x, qsizetype payloadAt, qsizetype payloadSize) {
  TReplyText out;
  if (payloadSize >= 0) {
    out.payloadAt_ = payloadAt;
    out.payloadSize_ = payloadSize;
  } else {
    out.object_ = ReplyObject(x);
  }
  out.text_ = std::move(x.body);
  return out;
}
QJsonValue CheckResultServ(const QJsonObject& reply, bool abort, int /*helpContext*/) {
  QString message;
  if (const auto error = rpc::ReplyError(reply)) {
    message = error->message;
    if (message.isEmpty()) message = QStringLiteral("O servidor de aplicação recusou a operação.");
  } else if (!reply.value(QStringLiteral("result")).isObject()) {
    message = QStringLiteral("Resposta inválida do servidor de aplicação.");
  }
  if (!message.isEmpty()) {
    Dialogs().ShowError(message);
    if (abort) throw EAbort();
    return QJsonValue(QJsonValue::Undefined);
  }
  const QJsonObject result = reply.value(QStringLiteral("result")).toObject();
  const QJsonValue data = result.value(QStringLiteral("data"));
  return data.isUndefined() ? QJsonValue(result) : data;
}

QByteArrayView CheckResultServ(const TReplyText& reply, bool abort, int helpContext) {
  if (reply.payloadSize_ >= 0)
    return QByteArrayView(reply.text_.data() + reply.payloadAt_, reply.payloadSize_);
  const QJsonValue payload = CheckResultServ(reply.object_, abort, helpContext);
  reply.checked_ = payload.isObject()
                       ? QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact)
                       : QByteArrayLiteral("{}");
  return reply.checked_;
}

}  // namespace ps

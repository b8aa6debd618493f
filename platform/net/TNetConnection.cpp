#include "net/TNetConnection.h"

#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "net/Session.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QJsonDocument>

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
  std::optional<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
  std::chrono::steady_clock::time_point lastUse;  // socket opened or last reply read
  int serverIdleMs = 0;  // the server's idle time as its replies announce it; 0 unknown
  int nextId = 0;
  QString lastError;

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
    if (!stream) return false;
    int limit = keepAliveIdleMs;
    if (serverIdleMs > 0) limit = std::min(limit, serverIdleMs / 4 * 3);
    if (std::chrono::steady_clock::now() - lastUse >= std::chrono::milliseconds(limit)) return true;
    return peerClosed();
  }

  // True when the peer has closed the socket (or sent something unasked).
  bool peerClosed() {
    if (!stream) return false;
    auto& socket = stream->socket();
    beast::error_code ec;
    socket.non_blocking(true, ec);
    char probe = 0;
    socket.receive(asio::buffer(&probe, 1), tcp::socket::message_peek, ec);
    beast::error_code ignored;
    socket.non_blocking(false, ignored);
    return ec != asio::error::would_block;
  }

  void close() {
    if (stream) {
      beast::error_code ignored;
      stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream->socket().close(ignored);
      stream.reset();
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
      ConnectTimeoutMs(TSession::Instance().settings.connectTimeoutMs),
      CallTimeoutMs(TSession::Instance().settings.callTimeoutMs),
      KeepAliveIdleMs(TSession::Instance().settings.keepAliveIdleMs),
      d_(std::make_unique<Impl>()) {}

TNetConnection::~TNetConnection() { d_->close(); }

bool TNetConnection::Connected() const { return d_->stream.has_value(); }

TServerObject& TNetConnection::AppServer() { return server_; }

namespace {

QString unreachableText(const TNetConnection& c) {
  return QStringLiteral("Não foi possível conectar ao servidor de aplicação %1:%2.").arg(c.Host).arg(c.Port);
}

// Opens the socket of c within its connect time-out; returns an empty text or the message.
QString openSocket(TNetConnection& c, auto& d) {
  d.close();
  if (c.BeforeConnect) c.BeforeConnect(c);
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
    if (rec || endpoints.empty()) return unreachableText(c);
  }
  d.stream.emplace(d.ioc);
  d.stream->expires_after(std::chrono::milliseconds(c.ConnectTimeoutMs));
  if (direct) {
    ec = d.run([&](auto handler) { d.stream->async_connect(*direct, handler); });
  } else {
    ec = d.run([&](auto handler) { d.stream->async_connect(endpoints, handler); });
  }
  if (ec) {
    d.close();
    return unreachableText(c);
  }
  beast::error_code ignored;
  d.stream->socket().set_option(tcp::no_delay(true), ignored);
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
  d_->lastError = openSocket(*this, *d_);
  if (!d_->lastError.isEmpty() && ThrowException) throw EPsError(d_->lastError);
}

QJsonObject TServerObject::Call(const QString& method, const QJsonArray& params) {
  TNetConnection& c = connection_;
  auto& d = *c.d_;
  const int id = ++d.nextId;
  const QByteArray body =
      rpc::Encode(rpc::Request(c.ServerName + QLatin1Char('.') + method, params, id));

  auto fail = [&](int code, const QString& message) {
    if (c.ThrowException) throw EPsError(message);
    return rpc::ErrorReply(id, code, message);
  };

  // Only a read may go out twice: a change set or a removal the server may already have
  // applied is never sent again.
  const rpc::TMethodDesc* desc = rpc::FindMethod(method);
  const bool idempotent = desc && desc->resendSafe;

  for (int attempt = 0; attempt < 2; ++attempt) {
    if (d.stale(c.KeepAliveIdleMs)) d.close();
    // A socket opened before this call (by SetConnected or an earlier call) may still be
    // closed by the server as the request goes out.
    const bool kept = c.Connected();
    if (!c.Connected()) {
      const QString why = openSocket(c, d);
      if (!why.isEmpty()) return fail(rpc::kUnreachable, why);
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

    d.stream->expires_after(std::chrono::milliseconds(c.CallTimeoutMs));
    beast::error_code ec = d.run([&](auto handler) { http::async_write(*d.stream, req, handler); });
    http::response_parser<http::string_body> parser;
    parser.body_limit(kMaxReplyBytes);
    if (!ec) ec = d.run([&](auto handler) { http::async_read(*d.stream, d.buffer, parser, handler); });
    if (ec) {
      const bool timedOut = ec == beast::error::timeout;
      const bool gotNothing = !parser.got_some();
      d.close();
      // A kept socket that broke before any reply (the server closed it just as the
      // request went out): a read is sent once more on a fresh socket.
      if (idempotent && !timedOut && kept && gotNothing && attempt == 0) continue;
      if (timedOut)
        return fail(rpc::kTimedOut, QStringLiteral("O servidor de aplicação %1:%2 não respondeu a tempo.").arg(c.Host).arg(c.Port));
      return fail(rpc::kUnreachable, QStringLiteral("A conexão com o servidor de aplicação %1:%2 foi interrompida.").arg(c.Host).arg(c.Port));
    }
    const auto& res = parser.get();
    d.noteKeepAlive(res[http::field::keep_alive]);
    if (res.keep_alive()) {
      d.lastUse = std::chrono::steady_clock::now();
    } else {
      d.close();
    }
    QJsonParseError perr{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(res.body().data(), qsizetype(res.body().size())), &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject())
      return fail(rpc::kBadReply, QStringLiteral("Resposta inválida do servidor de aplicação %1:%2 (HTTP %3).")
                                 .arg(c.Host).arg(c.Port).arg(res.result_int()));
    return doc.object();
  }
  return fail(rpc::kUnreachable, unreachableText(c));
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

}  // namespace ps

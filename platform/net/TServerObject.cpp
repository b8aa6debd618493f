// Calls on the server object: one request or a batch, and the replies as objects or text.
#include "net/TNetConnection.h"

#include "ReplyScan.h"
#include "ServerExchange.h"

#include "common/Dialogs.h"
#include "common/Exceptions.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"

#include <QJsonDocument>

#include <algorithm>

namespace ps {

using net::BatchReplies;
using net::PayloadSpan;
using net::TBatchReply;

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
  const int id = c.NextCallId();
  return Post(rpc::Encode(rpc::Request(c.ServerName + QLatin1Char('.') + method, params, id)), id,
              resendSafe(method));
}

QJsonObject TServerObject::ReplyObject(const TExchange& x) {
  if (x.failure) return *x.failure;
  QJsonParseError perr{};
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray::fromRawData(x.body.data(), qsizetype(x.body.size())), &perr);
  if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
    const TNetConnection& c = connection_;
    const QString message =
        QStringLiteral("Resposta inválida do servidor de aplicação %1:%2 (HTTP %3)%4")
            .arg(c.Host)
            .arg(c.Port)
            .arg(x.status)
            .arg(QString::fromUtf8(x.resendSafe ? "." : kWriteMayBeStored));
    if (c.ThrowException) throw EPsError(message);
    return rpc::ErrorReply(x.id, x.resendSafe ? rpc::kBadReply : rpc::kNoReplyToWrite, message);
  }
  return doc.object();
}

QJsonObject TServerObject::Call(const QString& method, const QJsonArray& params) {
  return ReplyObject(Exchange(method, params));
}

TReplyText TServerObject::CallText(const QString& method, const QJsonArray& params) {
  TExchange x = Exchange(method, params);
  const auto span = x.failure ? std::nullopt : PayloadSpan(x.body);
  return ReplyText(std::move(x), span ? span->first : 0, span ? span->second : -1);
}

std::vector<TReplyText> TServerObject::CallBatch(const std::vector<TBatchCall>& calls) {
  if (calls.empty()) return {};
  TNetConnection& c = connection_;
  std::vector<int> ids;
  QByteArray body = "[";
  bool reads = true;
  for (const TBatchCall& call : calls) {
    ids.push_back(c.NextCallId());
    if (body.size() > 1) body += ',';
    body += rpc::Encode(
        rpc::Request(c.ServerName + QLatin1Char('.') + call.method, call.params, ids.back()));
    reads = reads && resendSafe(call.method);
  }
  body += ']';
  const TExchange x = Post(body, ids.front(), reads);
  const auto replies = x.failure ? std::nullopt : BatchReplies(x.body);
  const auto whole = x.failure || replies ? std::nullopt : PayloadSpan(x.body);
  std::vector<TReplyText> out;
  for (const int id : ids) {
    TExchange one{id, {}, x.status, {}, x.resendSafe};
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

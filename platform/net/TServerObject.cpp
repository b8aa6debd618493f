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
#include <climits>

namespace ps {

using net::BatchReplies;
using net::PayloadSpan;
using net::TBatchReply;

namespace {

// Only a read may go out twice: a change set or a removal the server may already have
// applied is never sent again.
bool resendSafe(const QString& method) {
  // A method the table does not know counts as a write, so it goes out once at most.
  const rpc::TMethodDesc* desc = rpc::FindMethod(method);
  return desc && desc->resendSafe;
}

}  // namespace

namespace net {

QJsonObject TReplyMaker::Failure(int id, int code, const QString& message, bool cancelled) {
  QJsonObject reply = rpc::ErrorReply(id, code, message);
  // CheckReply looks for this mark, since a cancelled write can carry another code than
  // kCancelled. Values taken from a QJsonObject are copies, so the changed error has to be put
  // back into the reply.
  if (cancelled) {
    QJsonObject error = reply.value(QStringLiteral("error")).toObject();
    error[QStringLiteral("data")] = QJsonObject{{QStringLiteral("cancelled"), true}};
    reply[QStringLiteral("error")] = error;
  }
  return reply;
}

QJsonObject TReplyMaker::Object(const TExchange& x, const TCallSettings& c) {
  // A failure made by the exchange already has the form of an error reply and passes unchanged;
  // the body is parsed only without one.
  if (x.failure) return *x.failure;
  QJsonParseError perr{};
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray::fromRawData(x.body.data(), qsizetype(x.body.size())), &perr);
  if (perr.error != QJsonParseError::NoError || !doc.isObject()) {
    const QString message =
        QStringLiteral("Resposta inválida do servidor de aplicação %1:%2 (HTTP %3)%4")
            .arg(c.host)
            .arg(c.port)
            .arg(x.status)
            .arg(QString::fromUtf8(x.resendSafe ? "." : kWriteMayBeStored));
    if (c.throwException) throw EPsError(message);
    // The code depends on the kind of call: a garbled answer to a read is just a bad reply, while
    // a write had gone out and may be stored, which the message also says.
    return rpc::ErrorReply(x.id, x.resendSafe ? rpc::kBadReply : rpc::kNoReplyToWrite, message);
  }
  return doc.object();
}

TReplyText TReplyMaker::Make(TExchange x, const TCallSettings& c, qsizetype payloadAt,
                             qsizetype payloadSize) {
  TReplyText out;
  // A size of zero or more means the payload was found in the raw text and no JSON is parsed.
  // Otherwise Object has to read the body here, before the move below takes it away.
  if (payloadSize >= 0) {
    out.payloadAt_ = payloadAt;
    out.payloadSize_ = payloadSize;
  } else {
    out.object_ = TReplyMaker::Object(x, c);
  }
  // The payload is kept as an offset, not a pointer, because moving a short string changes the
  // address of its characters.
  out.text_ = std::move(x.body);
  return out;
}

TReplyText TReplyMaker::Text(TExchange x, const TCallSettings& c) {
  // The span is worked out before x is moved from. A reply without a span gets size -1, which
  // sends Make to the parsed form.
  const auto span = x.failure ? std::nullopt : PayloadSpan(x.body);
  return Make(std::move(x), c, span ? span->first : 0, span ? span->second : -1);
}

std::vector<TReplyText> TReplyMaker::Batch(const TExchange& x, const std::vector<int>& ids,
                                           const TCallSettings& c) {
  // Three cases follow: no reply at all, one reply standing for the whole batch, or a list of
  // replies. PayloadSpan is tried on the full body only in the second.
  const auto replies = x.failure ? std::nullopt : BatchReplies(x.body);
  const auto whole = x.failure || replies ? std::nullopt : PayloadSpan(x.body);
  std::vector<TReplyText> out;
  for (const int id : ids) {
    // Each call gets a small exchange of its own. It inherits the batch's resendSafe, so in a
    // batch with one write a missing reply to a read is worded as a write's too.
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
      // The span holds for each call because each has a full copy of the same body.
      if (whole) payloadAt = whole->first, payloadSize = whole->second;
    } else {
      // JSON-RPC lets a server answer a batch in any order, so position says nothing and the id
      // decides.
      const auto it = std::find_if(replies->begin(), replies->end(),
                                   [id](const TBatchReply& r) { return r.scan.id == id; });
      // A reply the server left out reads as a text that is no reply.
      if (it != replies->end()) {
        one.body = std::string(it->text);
        if (it->scan.payload) {
          // The scan's pointers lead into the batch's body, not into the copy just made, so they
          // are turned into offsets. A reply starting at byte 100 with its payload from 140 to 160
          // gives offset 40 and size 20.
          payloadAt = it->scan.payload - it->text.data();
          payloadSize = it->scan.payloadEnd - it->scan.payload;
        }
      }
    }
    out.push_back(Make(std::move(one), c, payloadAt, payloadSize));
  }
  return out;
}

}  // namespace net

namespace {

// A transport failure made here, raised as the connection asks (ThrowException).
void raiseIfAsked(const TPendingCall::State& s) {
  // An unreadable reply is not a failure of the exchange yet at this point; Object raises that one
  // when it parses the body.
  if (s.settings.throwException && s.exchange.failure)
    throw EPsError(s.exchange.failure->value(QStringLiteral("error"))
                       .toObject()
                       .value(QStringLiteral("message"))
                       .toString());
}

// Waits for the call to end, then takes its state.
const TPendingCall::State& awaited(TPendingCall& call,
                                   const std::shared_ptr<TPendingCall::State>& s) {
  // The wait comes first because the exchange is filled in while the call runs. A call made on the
  // calling thread has already ended here.
  call.WaitFor(INT_MAX);
  raiseIfAsked(*s);
  return *s;
}

}  // namespace

std::shared_ptr<TPendingCall> TServerObject::Request(const QString& method,
                                                     const QJsonArray& params, bool here) {
  TNetConnection& c = connection_;
  // The same id goes into the request and into the list given to Launch, so the reply can be
  // matched to it.
  const int id = c.NextCallId();
  return Launch(rpc::Encode(rpc::Request(c.ServerName + QLatin1Char('.') + method, params, id)),
                {id}, false, resendSafe(method), here);
}

std::shared_ptr<TPendingCall> TServerObject::RequestBatch(const std::vector<TBatchCall>& calls,
                                                          bool here) {
  TNetConnection& c = connection_;
  std::vector<int> ids;
  QByteArray body = "[";
  bool reads = true;
  for (const TBatchCall& call : calls) {
    ids.push_back(c.NextCallId());
    // The opening bracket is the first byte, so a longer body already holds a request and needs a
    // comma.
    if (body.size() > 1) body += ',';
    body += rpc::Encode(
        rpc::Request(c.ServerName + QLatin1Char('.') + call.method, call.params, ids.back()));
    // One write is enough to make the whole batch unfit for a second sending: two reads and a
    // write give false.
    reads = reads && resendSafe(call.method);
  }
  body += ']';
  return Launch(body, std::move(ids), true, reads, here);
}

std::shared_ptr<TPendingCall> TServerObject::Start(const QString& method,
                                                   const QJsonArray& params) {
  return Request(method, params, false);
}

std::shared_ptr<TPendingCall> TServerObject::StartBatch(const std::vector<TBatchCall>& calls) {
  return RequestBatch(calls, false);
}

QJsonObject TServerObject::Call(const QString& method, const QJsonArray& params) {
  // The temporary pointer keeps the call's state alive until Reply has built its own object.
  return Request(method, params, true)->Reply();
}

TReplyText TServerObject::CallText(const QString& method, const QJsonArray& params) {
  return Request(method, params, true)->ReplyText();
}

std::vector<TReplyText> TServerObject::CallBatch(const std::vector<TBatchCall>& calls) {
  // Nothing to ask means no round trip; JSON-RPC treats an empty array as an invalid request.
  if (calls.empty()) return {};
  return RequestBatch(calls, true)->BatchReplies();
}

QJsonObject TPendingCall::Reply() {
  const State& s = awaited(*this, s_);
  return net::TReplyMaker::Object(s.exchange, s.settings);
}

TReplyText TPendingCall::ReplyText() {
  // The reply text can be large, so it is moved out of the state instead of copied, which needs
  // write access to it.
  State& s = const_cast<State&>(awaited(*this, s_));
  return net::TReplyMaker::Text(std::move(s.exchange), s.settings);
}

std::vector<TReplyText> TPendingCall::BatchReplies() {
  const State& s = awaited(*this, s_);
  // Batch copies what it needs and leaves the state whole, unlike ReplyText.
  return net::TReplyMaker::Batch(s.exchange, s.ids, s.settings);
}

TReplyCheck CheckReply(const QJsonObject& reply) {
  TReplyCheck check;
  // An error is looked for first. Without one the result must still be an object, so a reply whose
  // result is the number 5 fails as invalid.
  if (const auto error = rpc::ReplyError(reply)) {
    check.ok = false;
    check.message = error->message;
    if (check.message.isEmpty())
      check.message = QStringLiteral("O servidor de aplicação recusou a operação.");
    // Either sign is enough: the code for a call that applied nothing, or the mark in data for a
    // write that had gone out.
    check.cancelled = error->code == rpc::kCancelled || reply.value(QStringLiteral("error"))
                                                            .toObject()
                                                            .value(QStringLiteral("data"))
                                                            .toObject()
                                                            .value(QStringLiteral("cancelled"))
                                                            .toBool();
    check.maybeApplied = rpc::OutcomeUnknown(error->code);
  } else if (!reply.value(QStringLiteral("result")).isObject()) {
    check.ok = false;
    check.message = QStringLiteral("Resposta inválida do servidor de aplicação.");
  }
  return check;
}

TReplyCheck CheckReply(const TReplyText& reply) {
  // Payload text is kept only for a plain success, so there is nothing more to check.
  if (reply.payloadSize_ >= 0) return {};
  return CheckReply(reply.object_);
}

QJsonValue CheckResultServ(const QJsonObject& reply, bool abort, int /*helpContext*/) {
  const TReplyCheck check = CheckReply(reply);
  if (check.cancelled) {
    // The user stopped waiting: nothing to report, unless a write may have been applied.
    if (check.maybeApplied) Dialogs().ShowError(check.message);
    if (abort) throw ECallCancelled(check.maybeApplied);
    // With abort false the caller gets an undefined value, which the text form below turns into an
    // empty object.
    return QJsonValue(QJsonValue::Undefined);
  }
  if (!check.ok) {
    Dialogs().ShowError(check.message);
    if (abort) throw EAbort();
    return QJsonValue(QJsonValue::Undefined);
  }
  const QJsonObject result = reply.value(QStringLiteral("result")).toObject();
  const QJsonValue data = result.value(QStringLiteral("data"));
  // Only a missing data member falls back to the whole result; a data of null is handed on as
  // null.
  return data.isUndefined() ? QJsonValue(result) : data;
}

QByteArrayView CheckResultServ(const TReplyText& reply, bool abort, int helpContext) {
  // The view points into the reply itself, so the reply must outlive it.
  if (reply.payloadSize_ >= 0)
    return QByteArrayView(reply.text_.data() + reply.payloadAt_, reply.payloadSize_);
  const QJsonValue payload = CheckResultServ(reply.object_, abort, helpContext);
  // The text made here is stored in the reply because the returned view needs an owner; checking
  // the same reply again replaces it.
  reply.checked_ = payload.isObject()
                       ? QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact)
                       : QByteArrayLiteral("{}");
  return reply.checked_;
}

}  // namespace ps

// JSON-RPC 2.0 for one request body: envelope, dispatch and reply.

#include "server/RpcHandler.h"

#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"
#include "server/Packet.h"
#include "server/RequestScan.h"
#include "server/rdmPrevSaida.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <string_view>
#include <vector>

namespace ps::server {

using rpc::ERpcError;

namespace {

QString BearerToken(const QByteArray& authorization) {
  const QByteArray a = authorization.trimmed();
  if (a.size() < 7 || qstrnicmp(a.constData(), "Bearer ", 7) != 0) return {};
  return QString::fromLatin1(a.mid(7).trimmed());
}

// True when a text holds U+0000 or half of a UTF-16 pair: no column may store either, and
// PostgreSQL refuses NUL with an error instead of a reply.
bool BadText(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c.unicode() == 0) return true;
    if (c.isHighSurrogate()) {
      if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate()) return true;
      ++i;
    } else if (c.isLowSurrogate()) {
      return true;
    }
  }
  return false;
}

bool HasBadText(const QJsonValue& v) {
  if (v.isString()) return BadText(v.toString());
  if (v.isArray()) {
    for (const QJsonValue& e : v.toArray())
      if (HasBadText(e)) return true;
  } else if (v.isObject()) {
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
      if (BadText(it.key()) || HasBadText(it.value())) return true;
  }
  return false;
}

// False when no text of the call can hold U+0000 or half of a UTF-16 pair: the reader takes
// only well-formed UTF-8, whose characters are never either, so both can only come from an
// escape (or a raw NUL byte). Most calls have neither, and skip decoding their texts again.
bool MayHoldBadText(QByteArrayView text) {
  const std::string_view t(text.data(), size_t(text.size()));
  return t.find("\\u") != t.npos || t.find('\0') != t.npos;
}

// The parameters in their positions; by name they take the names of the method's
// description, every one of them and no other.
QJsonArray PositionalParams(const rpc::TMethodDesc& method, const QJsonValue& params) {
  if (!params.isObject()) return params.toArray();
  const QJsonObject named = params.toObject();
  QJsonArray out;
  for (const rpc::TParamDesc& p : method.params) {
    const QString name = QLatin1String(p.name);
    if (named.contains(name))
      out.append(named.value(name));
    else if (p.optional)
      out.append(rpc::ParamDefault(p.type));
    else
      throw ERpcError(rpc::kInvalidParams, QStringLiteral("Falta o parâmetro \"%1\".").arg(name));
  }
  for (auto it = named.begin(); it != named.end(); ++it)
    if (!rpc::FindParam(method, it.key()))
      throw ERpcError(rpc::kInvalidParams,
                      QStringLiteral("Parâmetro desconhecido: \"%1\".").arg(it.key().left(40)));
  return out;
}

// The reply text of one well-formed request. A read that met a broken database connection
// runs once more on a connection opened again at once; nothing else is run twice.
QByteArray Dispatch(TDbContext& ctx, const TServiceOptions& options, const rpc::TRequest& req,
                    const QString& token, bool inBatch, TCallRecord& record) {
  try {
    const rpc::TMethodDesc* method = rpc::FindWireMethod(req.method);
    if (!method)
      throw ERpcError(rpc::kMethodNotFound,
                      QStringLiteral("Método desconhecido: %1.").arg(req.method));
    // A login goes alone, through the throttle that counts failed logins per operator and
    // address; inside a batch it would pass by it.
    if (inBatch && !method->needsSession)
      throw ERpcError(rpc::kInvalidRequest,
                      QStringLiteral("Login não é aceito em lote; envie-o sozinho."));
    const QJsonArray params = PositionalParams(*method, req.params);
    // A connection that cannot be opened again yet fails the call at once.
    ctx.Ready(method->resendSafe);
    for (int attempt = 0;; ++attempt) {
      try {
        TrdmPrevSaida module(ctx, options);
        const QByteArray result = module.Call(*method, params, token, record.operatorName,
                                              &record.callId, &record.note, &record.effects);
        if (record.effects.waitId) return {};
        return rpc::EncodeResultReply(req.id, result);
      } catch (const EDbUnavailable&) {
        if (attempt > 0 || !method->resendSafe || !ctx.Reopen()) throw;
        ++record.retries;
      }
    }
  } catch (...) {
    const TWireError error = WireErrorOf(std::current_exception());
    record.errorCode = error.code;
    record.failureDetail = error.detail;
    return rpc::Encode(rpc::ErrorReply(req.id, error.code, error.message));
  }
}

// The reply text of one call (a body's only one or an element of a batch); empty for a
// notification. Every call runs exactly these checks, alone or in a batch.
// room is what the reply may still take: a read whose reply would pass it gets kReplyTooLarge
// instead (a change is answered all the same: its reply is small, and it is stored).
// bounded, when given, tells whether the reply is one that room may refuse.
QByteArray HandleRequest(TDbContext& ctx, const TServiceOptions& options, QByteArrayView text,
                         const rpc::TRequest& req, const QString& token, bool inBatch,
                         TCallRecord& record, size_t room, TWaitHook* hook, bool waitRanOut,
                         bool* bounded) {
  record.method = req.method;
  // A notification has no reply to owe.
  if (!req.notification) record.effects.hook = hook;
  record.effects.waitRanOut = waitRanOut;
  QByteArray reply;
  if (MayHoldBadText(text) && HasBadText(req.params)) {
    record.errorCode = rpc::kInvalidParams;
    reply = rpc::Encode(rpc::ErrorReply(
        req.id, rpc::kInvalidParams,
        QStringLiteral("Parâmetro com caractere inválido (NUL ou UTF-16 incompleto).")));
  } else {
    const rpc::TMethodDesc* method = rpc::FindWireMethod(req.method);
    // A report's rows have a bound of their own.
    const bool report = method && QLatin1String(method->name) == QLatin1String("GetRelatorio");
    if (report) room = std::max(room, options.maxReportReplyBytes);
    const TReplyLimit limit(room, report ? options.maxReportReplyBytes : options.maxReplyBytes);
    reply = Dispatch(ctx, options, req, token, inBatch, record);
    if (bounded) *bounded = method && method->resendSafe;
    if (size_t(reply.size()) > room && method && method->resendSafe) {
      record.errorCode = rpc::kReplyTooLarge;
      reply = rpc::Encode(rpc::ErrorReply(req.id, rpc::kReplyTooLarge,
                                          TReplyLimit::Refusal(options.maxReplyBytes)));
    }
  }
  return req.notification ? QByteArray() : reply;
}

// The same for a call's parsed JSON value, checked first as a request.
QByteArray HandleCall(TDbContext& ctx, const TServiceOptions& options, QByteArrayView text,
                      const QJsonValue& value, const QString& token, bool inBatch,
                      TCallRecord& record, size_t room, TWaitHook* hook = nullptr,
                      bool waitRanOut = false, bool* bounded = nullptr) {
  rpc::TRpcFailure failure;
  std::optional<rpc::TRequest> req;
  if (const auto name = RepeatedMember(text))
    failure = {rpc::kInvalidRequest,
               QStringLiteral("Requisição com o membro \"%1\" repetido.").arg(name->left(40))};
  else
    req = rpc::ParseRequest(value, &failure);
  if (!req) {
    record.errorCode = failure.code;
    return RpcErrorReply(failure.code, failure.message);
  }
  return HandleRequest(ctx, options, text, *req, token, inBatch, record, room, hook, waitRanOut,
                       bounded);
}

}  // namespace

TWireError WireErrorOf(const std::exception_ptr& raised) noexcept {
  try {
    std::rethrow_exception(raised);
  } catch (const ERpcError& e) {
    return {e.code(), e.message(), {}};
  } catch (const EDbUnavailable& e) {
    if (e.DuringCommit())
      return {rpc::kOutcomeUnknown,
              QStringLiteral("A conexão com o banco de dados caiu enquanto a gravação era "
                             "confirmada: ela pode ter sido feita ou não. Leia os dados de novo "
                             "antes de repeti-la."),
              e.Why()};
    return {rpc::kDatabaseUnavailable,
            QStringLiteral("O banco de dados não está acessível agora; nada foi gravado. Tente "
                           "de novo em instantes."),
            e.Why()};
  } catch (const EDbError& e) {
    const QString reference = QString::number(QRandomGenerator::global()->generate(), 16)
                                  .rightJustified(8, QLatin1Char('0'));
    return {
        rpc::kDatabaseError,
        QStringLiteral("Erro no banco de dados; nada foi gravado. Referência: %1.").arg(reference),
        QStringLiteral("ref=%1 %2").arg(reference, e.message())};
  } catch (...) {
    return {rpc::kInternalError,
            QStringLiteral("Erro interno do servidor de aplicação; nada foi gravado."),
            {}};
  }
}

QByteArray RpcErrorReply(int code, const QString& message) {
  return rpc::Encode(rpc::ErrorReply(QJsonValue::Null, code, message));
}

namespace {

// A batch whose calls all read: nothing one of them does can change what another reads.
bool AllRead(const QJsonArray& calls) {
  for (const QJsonValue& call : calls) {
    const rpc::TMethodDesc* method =
        rpc::FindWireMethod(call.toObject().value(QStringLiteral("method")).toString());
    if (!method || !method->resendSafe || !method->needsSession) return false;
  }
  return true;
}

}  // namespace

QByteArray HandleRpc(TDbContext& ctx, const TServiceOptions& options, const QByteArray& body,
                     const QByteArray& authorization, std::vector<TCallRecord>& records,
                     TWaitHook* hook, bool waitRanOut, TSideBySide* sideBySide) {
  records.clear();
  const QString token = BearerToken(authorization);
  // Most bodies are one plain call, read without building a document.
  if (const std::optional<rpc::TRequest> plain = PlainCall(body))
    return HandleRequest(ctx, options, body, *plain, token, false, records.emplace_back(),
                         options.maxReplyBytes, hook, waitRanOut, nullptr);
  rpc::TRpcFailure failure;
  const std::optional<QJsonValue> doc = rpc::ParseBody(body, &failure);
  if (doc && !doc->isArray())
    return HandleCall(ctx, options, body, *doc, token, false, records.emplace_back(),
                      options.maxReplyBytes, hook, waitRanOut);
  if (doc) {
    const QJsonArray calls = doc->toArray();
    const std::vector<QByteArrayView> texts = ElementTexts(body);
    if (calls.isEmpty()) {
      failure = {rpc::kInvalidRequest, QStringLiteral("Lote vazio: envie ao menos uma chamada.")};
    } else if (calls.size() > kMaxBatchCalls) {
      failure = {rpc::kInvalidRequest,
                 QStringLiteral("Lote com %1 chamadas; o máximo é %2 por lote.")
                     .arg(calls.size())
                     .arg(kMaxBatchCalls)};
    } else if (qsizetype(texts.size()) != calls.size()) {
      failure = {rpc::kInvalidRequest, QStringLiteral("Lote JSON-RPC 2.0 inválido.")};
    } else {
      const auto room = [&](const QByteArray& out) {
        return options.maxReplyBytes - std::min(options.maxReplyBytes, size_t(out.size()));
      };
      records.resize(size_t(calls.size()));
      for (qsizetype i = 0; i < calls.size(); ++i) {
        records[size_t(i)].batchIndex = int(i + 1);
        records[size_t(i)].batchSize = int(calls.size());
      }
      QByteArray out;
      if (sideBySide && calls.size() > 1 && calls.size() <= kMaxSideBySideCalls && AllRead(calls)) {
        // Each read may take the whole limit here; in the calls' order, a reply that would
        // take the batch past it is then refused as it would have been in turn.
        std::vector<QByteArray> replies(size_t(calls.size()));
        std::vector<char> bounded(replies.size(), 0);
        const auto id = [&](size_t i) {
          return calls[qsizetype(i)].toObject().value(QStringLiteral("id"));
        };
        std::vector<std::function<void(TDbContext&)>> jobs;
        for (size_t i = 0; i < replies.size(); ++i)
          jobs.emplace_back([&, i](TDbContext& own) {
            const auto started = std::chrono::steady_clock::now();
            try {
              bool b = false;
              replies[i] = HandleCall(own, options, texts[i], calls[qsizetype(i)], token, true,
                                      records[i], options.maxReplyBytes, nullptr, false, &b);
              bounded[i] = b;
            } catch (...) {  // out of memory: this call alone fails
              const TWireError error = WireErrorOf(std::current_exception());
              records[i].errorCode = error.code;
              replies[i] = rpc::Encode(rpc::ErrorReply(id(i), error.code, error.message));
            }
            records[i].elapsed = std::chrono::steady_clock::now() - started;
          });
        sideBySide->RunAll(jobs);
        for (size_t i = 0; i < replies.size(); ++i) {
          if (replies[i].isEmpty()) continue;
          if (bounded[i] && size_t(replies[i].size()) > room(out)) {
            records[i].errorCode = rpc::kReplyTooLarge;
            replies[i] = rpc::Encode(rpc::ErrorReply(id(i), rpc::kReplyTooLarge,
                                                     TReplyLimit::Refusal(options.maxReplyBytes)));
          }
          out += out.isEmpty() ? '[' : ',';
          out += replies[i];
        }
      } else {
        for (qsizetype i = 0; i < calls.size(); ++i) {
          TCallRecord& record = records[size_t(i)];
          const auto started = std::chrono::steady_clock::now();
          const QByteArray reply =
              HandleCall(ctx, options, texts[size_t(i)], calls[i], token, true, record, room(out));
          record.elapsed = std::chrono::steady_clock::now() - started;
          if (reply.isEmpty()) continue;
          out += out.isEmpty() ? '[' : ',';
          out += reply;
        }
      }
      // A batch of notifications only gets no reply at all.
      if (!out.isEmpty()) out += ']';
      return out;
    }
  }
  records.emplace_back().errorCode = failure.code;
  return RpcErrorReply(failure.code, failure.message);
}

}  // namespace ps::server

#include "RpcHandler.h"

#include "rdmPrevSaida.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <vector>

namespace ps::server {

using rpc::ERpcError;

namespace {

QString BearerToken(const QByteArray& authorization) {
  const QByteArray a = authorization.trimmed();
  if (a.size() < 7 || qstrnicmp(a.constData(), "Bearer ", 7) != 0) return {};
  return QString::fromLatin1(a.mid(7).trimmed());
}

// The first member name that an object of the (well-formed) JSON text repeats. The JSON
// reader keeps only one of them, so a check could see one value and the code another.
std::optional<QString> repeatedMember(const QByteArray& json) {
  struct TLevel {
    bool object;
    QSet<QString> names;
  };
  std::vector<TLevel> levels;
  bool expectName = false;
  const char* p = json.constData();
  const char* end = p + json.size();
  while (p < end) {
    const char c = *p;
    if (c == '{' || c == '[') {
      levels.push_back({c == '{', {}});
      expectName = c == '{';
      ++p;
    } else if (c == '}' || c == ']') {
      if (!levels.empty()) levels.pop_back();
      expectName = false;
      ++p;
    } else if (c == ',') {
      expectName = !levels.empty() && levels.back().object;
      ++p;
    } else if (c == '"') {
      const char* start = p++;
      bool escaped = false;
      while (p < end && *p != '"') p += *p == '\\' ? (escaped = true, 2) : 1;
      ++p;
      if (expectName && !levels.empty()) {
        const QByteArray token(start, qsizetype(std::min(p, end) - start));
        const QString name =
            escaped ? QJsonDocument::fromJson("[" + token + "]").array().at(0).toString()
                    : QString::fromUtf8(token.mid(1, token.size() - 2));
        if (levels.back().names.contains(name)) return name;
        levels.back().names.insert(name);
      }
      expectName = false;
    } else {
      ++p;
    }
  }
  return std::nullopt;
}

// True when a text holds U+0000 or half of a UTF-16 pair: no column may store either, and
// PostgreSQL refuses NUL with an error instead of a reply.
bool badText(const QString& s) {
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

bool hasBadText(const QJsonValue& v) {
  if (v.isString()) return badText(v.toString());
  if (v.isArray()) {
    for (const QJsonValue& e : v.toArray())
      if (hasBadText(e)) return true;
  } else if (v.isObject()) {
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
      if (badText(it.key()) || hasBadText(it.value())) return true;
  }
  return false;
}

// The reply text of one well-formed request.
QByteArray Dispatch(TDbContext& ctx, const TServiceOptions& options, const rpc::TRequest& req,
                    const QString& token, TCallRecord& record) {
  try {
    const rpc::TMethodDesc* method = rpc::FindWireMethod(req.method);
    if (!method)
      throw ERpcError(rpc::kMethodNotFound,
                      QStringLiteral("Método desconhecido: %1.").arg(req.method));
    if (req.params.isObject())
      throw ERpcError(rpc::kInvalidParams,
                      QStringLiteral("Os parâmetros devem ser posicionais (uma lista JSON)."));
    TrdmPrevSaida module(ctx, options);
    return rpc::EncodeResultReply(
        req.id, module.Call(*method, req.params.toArray(), token, record.operatorName));
  } catch (...) {
    const TWireError error = WireErrorOf(std::current_exception());
    record.errorCode = error.code;
    record.failureDetail = error.detail;
    return rpc::Encode(rpc::ErrorReply(req.id, error.code, error.message));
  }
}

}  // namespace

TWireError WireErrorOf(const std::exception_ptr& raised) noexcept {
  try {
    std::rethrow_exception(raised);
  } catch (const ERpcError& e) {
    return {e.code(), e.message(), {}};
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

QByteArray HandleRpc(TDbContext& ctx, const TServiceOptions& options, const QByteArray& body,
                     const QByteArray& authorization, TCallRecord& record) {
  rpc::TRpcFailure failure;
  const std::optional<QJsonValue> doc = rpc::ParseBody(body, &failure);
  if (doc && doc->isArray())
    failure = {rpc::kInvalidRequest,
               QStringLiteral("Requisições em lote não são aceitas; envie uma chamada por vez.")};
  if (doc && !doc->isArray()) {
    if (const auto name = repeatedMember(body))
      failure = {rpc::kInvalidRequest,
                 QStringLiteral("Requisição com o membro \"%1\" repetido.").arg(name->left(40))};
  }
  const std::optional<rpc::TRequest> req = doc && !doc->isArray() && failure.code == 0
                                               ? rpc::ParseRequest(*doc, &failure)
                                               : std::nullopt;
  if (req && hasBadText(req->params)) {
    record.method = req->method;
    record.errorCode = rpc::kInvalidParams;
    const QByteArray out = rpc::Encode(rpc::ErrorReply(
        req->id, rpc::kInvalidParams,
        QStringLiteral("Parâmetro com caractere inválido (NUL ou UTF-16 incompleto).")));
    return req->notification ? QByteArray() : out;
  }
  if (!req) {
    record.errorCode = failure.code;
    return RpcErrorReply(failure.code, failure.message);
  }
  record.method = req->method;
  const QByteArray reply = Dispatch(ctx, options, *req, BearerToken(authorization), record);
  return req->notification ? QByteArray() : reply;
}

}  // namespace ps::server

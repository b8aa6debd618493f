#include "RpcHandler.h"

#include "rdmPrevSaida.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"

namespace ps::server {

using rpc::ERpcError;

namespace {

QString BearerToken(const QByteArray& authorization) {
  const QByteArray a = authorization.trimmed();
  if (a.size() < 7 || qstrnicmp(a.constData(), "Bearer ", 7) != 0) return {};
  return QString::fromLatin1(a.mid(7).trimmed());
}

// The reply object of one well-formed request.
QJsonObject Dispatch(TDbContext& ctx, const TServiceOptions& options, const rpc::TRequest& req,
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
    return rpc::ResultReply(req.id,
                            module.Call(*method, req.params.toArray(), token, record.operatorName));
  } catch (...) {
    const TWireError error = WireErrorOf(std::current_exception());
    record.errorCode = error.code;
    return rpc::ErrorReply(req.id, error.code, error.message);
  }
}

}  // namespace

TWireError WireErrorOf(const std::exception_ptr& raised) noexcept {
  try {
    std::rethrow_exception(raised);
  } catch (const ERpcError& e) {
    return {e.code(), e.message()};
  } catch (const EDbError& e) {
    return {rpc::kDatabaseError, e.message()};
  } catch (...) {
    return {rpc::kInternalError,
            QStringLiteral("Erro interno do servidor de aplicação; nada foi gravado.")};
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
  const std::optional<rpc::TRequest> req =
      doc && !doc->isArray() ? rpc::ParseRequest(*doc, &failure) : std::nullopt;
  if (!req) {
    record.errorCode = failure.code;
    return RpcErrorReply(failure.code, failure.message);
  }
  record.method = req->method;
  const QJsonObject reply = Dispatch(ctx, options, *req, BearerToken(authorization), record);
  return req->notification ? QByteArray() : rpc::Encode(reply);
}

}  // namespace ps::server

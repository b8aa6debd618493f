#include "RpcHandler.h"

#include "RpcErrors.h"
#include "common/Exceptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <exception>

namespace ps::server {

namespace {

QByteArray reply(const QJsonValue& id, const char* key, const QJsonValue& value) {
  QJsonObject o{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                {QLatin1String(key), value},
                {QStringLiteral("id"), id}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray errorReply(const QJsonValue& id, int code, const QString& message) {
  return reply(id, "error",
               QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
}

QString bearerToken(const QByteArray& authorization) {
  const QByteArray a = authorization.trimmed();
  if (a.size() < 7 || qstrnicmp(a.constData(), "Bearer ", 7) != 0) return {};
  return QString::fromLatin1(a.mid(7).trimmed());
}

}  // namespace

QByteArray RpcErrorReply(int code, const QString& message) {
  return errorReply(QJsonValue::Null, code, message);
}

QByteArray HandleRpc(TDbContext& ctx, const TServiceOptions& options, const QByteArray& body,
                     const QByteArray& authorization, TCallRecord* record) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    record->errorCode = kParseError;
    return errorReply(QJsonValue::Null, kParseError,
                      QStringLiteral("Requisição com JSON inválido (posição %1): %2.")
                          .arg(parseError.offset)
                          .arg(parseError.errorString()));
  }
  if (doc.isArray()) {
    record->errorCode = kInvalidRequest;
    return errorReply(
        QJsonValue::Null, kInvalidRequest,
        QStringLiteral("Requisições em lote não são aceitas; envie uma chamada por vez."));
  }
  const QJsonObject req = doc.object();
  const QJsonValue idValue = req.value(QStringLiteral("id"));
  const bool notification = !req.contains(QStringLiteral("id"));
  const bool idOk = notification || idValue.isString() || idValue.isDouble() || idValue.isNull();
  const QJsonValue id = idOk ? idValue : QJsonValue(QJsonValue::Null);
  const QJsonValue methodValue = req.value(QStringLiteral("method"));
  const QJsonValue paramsValue = req.value(QStringLiteral("params"));
  if (req.value(QStringLiteral("jsonrpc")) != QJsonValue(QStringLiteral("2.0")) ||
      !methodValue.isString() || !idOk ||
      (req.contains(QStringLiteral("params")) && !paramsValue.isArray() &&
       !paramsValue.isObject())) {
    record->errorCode = kInvalidRequest;
    return errorReply(QJsonValue::Null, kInvalidRequest,
                      QStringLiteral("Requisição JSON-RPC 2.0 inválida."));
  }
  const QString fullName = methodValue.toString();
  record->method = fullName;

  QByteArray out;
  try {
    const QString prefix = QLatin1String(kServerObject) + QLatin1Char('.');
    const QString method = fullName.startsWith(prefix) ? fullName.mid(prefix.size()) : QString();
    if (method.isEmpty() || !TrdmPrevSaida::HasMethod(method))
      throw ERpcError(kMethodNotFound, QStringLiteral("Método desconhecido: %1.").arg(fullName));
    if (paramsValue.isObject())
      throw ERpcError(kInvalidParams,
                      QStringLiteral("Os parâmetros devem ser posicionais (uma lista JSON)."));
    const QJsonArray params = paramsValue.toArray();
    TrdmPrevSaida module(ctx, options);
    QJsonObject result;
    if (method == QLatin1String("Login")) {
      if (params.size() >= 1 && params[0].isString())
        record->operatorName = params[0].toString().left(30);
      result = module.Login(params);
    } else {
      const TCaller caller = module.Authenticate(bearerToken(authorization),
                                                 TrdmPrevSaida::FirstCompany(method, params));
      record->operatorName = caller.operatorName;
      result = module.Call(method, params, caller);
    }
    out = reply(id, "result", result);
  } catch (const ERpcError& e) {
    record->errorCode = e.code();
    out = errorReply(id, e.code(), e.message());
  } catch (const EPsError& e) {
    record->errorCode = kDatabaseError;
    out = errorReply(id, kDatabaseError, e.message());
  } catch (const std::exception&) {
    record->errorCode = kInternalError;
    out = errorReply(id, kInternalError,
                     QStringLiteral("Erro interno do servidor de aplicação; nada foi gravado."));
  }
  return notification ? QByteArray() : out;
}

}  // namespace ps::server

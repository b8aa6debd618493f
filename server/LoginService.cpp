// Which requests are logins, and the reply to one refused unchecked.

#include "server/LoginService.h"

#include "rpc/Envelope.h"
#include "rpc/Methods.h"
#include "rpc/RpcError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <string_view>

namespace ps::server {

std::optional<QString> LoginOperator(const QByteArray& body, QJsonValue* id) {
  // string_view's search: QByteArray's sets up a table for every search, a few thousand
  // instructions per call.
  const std::string_view text(body.constData(), size_t(body.size()));
  if (text.find("Login") == text.npos && text.find("\\u") == text.npos) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  const QJsonObject o = doc.object();
  if (o.value(QStringLiteral("method")).toString() !=
      QLatin1String(rpc::kServerObject) + QStringLiteral(".Login"))
    return std::nullopt;
  *id = o.value(QStringLiteral("id"));
  if (!id->isString() && !id->isDouble()) *id = QJsonValue::Null;
  const QJsonValue params = o.value(QStringLiteral("params"));
  return params.isObject() ? params[QStringLiteral("operator")].toString()
                           : params.toArray().at(0).toString();
}

QByteArray LoginRefusal(const QJsonValue& id, const QString& message) {
  return rpc::Encode(rpc::ErrorReply(id, rpc::kLoginFailed, message));
}

}  // namespace ps::server

#pragma once
// The JSON-RPC 2.0 envelope: requests and replies built and read the same way by the client
// and the server.

#include "rpc/psRpcExport.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace ps::rpc {

struct TRpcFailure {
  int code = 0;
  QString message;
};

// A request object: {"jsonrpc":"2.0","method":...,"params":[...],"id":...}.
PS_RPC_EXPORT QJsonObject Request(const QString& method, const QJsonArray& params,
                                  const QJsonValue& id);
// A reply object with a result, or with an error object.
PS_RPC_EXPORT QJsonObject ResultReply(const QJsonValue& id, const QJsonValue& result);
PS_RPC_EXPORT QJsonObject ErrorReply(const QJsonValue& id, int code, const QString& message);
// The compact JSON text of a request or a reply.
PS_RPC_EXPORT QByteArray Encode(const QJsonObject& message);
// The text of a result reply around a result already written as JSON text, so a large
// result is not parsed or copied into objects again.
PS_RPC_EXPORT QByteArray EncodeResultReply(const QJsonValue& id, const QByteArray& resultText);

// A request as the server reads it. params is an array or an object when present; id is a
// text, a number or null, and absent for a notification.
struct TRequest {
  QString method;
  QJsonValue params;  // undefined when absent
  QJsonValue id;      // null for a notification
  bool notification = false;
};

// A request body parsed as JSON; kParseError with the position when it is not.
PS_RPC_EXPORT std::optional<QJsonValue> ParseBody(const QByteArray& body, TRpcFailure* failure);
// One request object checked against JSON-RPC 2.0; kInvalidRequest when it is not one.
PS_RPC_EXPORT std::optional<TRequest> ParseRequest(const QJsonValue& value, TRpcFailure* failure);

// The error of a reply object, if it carries one. A reply without an error and without an
// object result is not a reply this server gives.
PS_RPC_EXPORT std::optional<TRpcFailure> ReplyError(const QJsonObject& reply);

}  // namespace ps::rpc

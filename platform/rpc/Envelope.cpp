// The JSON-RPC 2.0 envelope, built and read alike by client and server.

#include "rpc/Envelope.h"

#include "rpc/RpcError.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace ps::rpc {

namespace {

// Builds JSON-RPC 2.0 messages as JSON objects and turns received bytes into checked values. A
// body goes through ParseBody for its syntax, then each request value in it through ParseRequest
// for its shape; both return nullopt on a refusal and write the reason through failure, which must
// point to a real object. Result and error replies get their common members from Reply, while
// EncodeResultReply writes its text by hand.
const QString kJsonRpc = QStringLiteral("jsonrpc");
const QString kVersion = QStringLiteral("2.0");
const QString kId = QStringLiteral("id");

QJsonObject Reply(const QJsonValue& id, const QString& key, const QJsonValue& value) {
  return QJsonObject{{kJsonRpc, kVersion}, {key, value}, {kId, id}};
}

}  // namespace

QJsonObject Request(const QString& method, const QJsonArray& params, const QJsonValue& id) {
  return QJsonObject{{kJsonRpc, kVersion},
                     {QStringLiteral("method"), method},
                     {QStringLiteral("params"), params},
                     {kId, id}};
}

QJsonObject ResultReply(const QJsonValue& id, const QJsonValue& result) {
  return Reply(id, QStringLiteral("result"), result);
}

QJsonObject ErrorReply(const QJsonValue& id, int code, const QString& message) {
  return Reply(id, QStringLiteral("error"),
               QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
}

QByteArray Encode(const QJsonObject& message) {
  return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// The members stand in the order id, jsonrpc, result because QJsonObject keeps its keys sorted, so
// Encode writes a ResultReply in that order too. resultText goes in as it stands and must be one
// complete JSON value.
QByteArray EncodeResultReply(const QJsonValue& id, const QByteArray& resultText) {
  QByteArray idText;
  // toInteger gives 0 for a number that is not whole, so 1.5 fails the comparison and takes the
  // other branch, while 7 is written as 7.
  if (id.isDouble() && id.toDouble() == double(id.toInteger())) {
    idText = QByteArray::number(id.toInteger());
  } else {
    // A text or any other number: written as the JSON writer writes it.
    idText = QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact);
    // Drops the brackets of the one-element array: ["a"] becomes "a".
    idText = idText.mid(1, idText.size() - 2);
  }
  QByteArray out;
  // The fixed text below takes 33 bytes, so 40 spares the buffer from growing while a large result
  // is appended.
  out.reserve(resultText.size() + idText.size() + 40);
  out += "{\"id\":";
  out += idText;
  out += ",\"jsonrpc\":\"2.0\",\"result\":";
  out += resultText;
  out += '}';
  return out;
}

std::optional<QJsonValue> ParseBody(const QByteArray& body, TRpcFailure* failure) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    *failure = {kParseError, QStringLiteral("Requisição com JSON inválido (posição %1): %2.")
                                 .arg(parseError.offset)
                                 .arg(parseError.errorString())};
    return std::nullopt;
  }
  if (doc.isArray()) return QJsonValue(doc.array());
  return QJsonValue(doc.object());
}

std::optional<TRequest> ParseRequest(const QJsonValue& value, TRpcFailure* failure) {
  // A value that is not an object gives an empty object here; the isObject test below refuses it.
  const QJsonObject req = value.toObject();
  TRequest out;
  // Only a missing id key makes a notification. A request with the id null also ends with a null
  // out.id, so the flag is what tells the two apart.
  out.notification = value.isObject() && !req.contains(kId);
  const QJsonValue id = req.value(kId);
  const bool idOk = out.notification || id.isString() || id.isDouble() || id.isNull();
  const QJsonValue method = req.value(QStringLiteral("method"));
  out.params = req.value(QStringLiteral("params"));
  if (!value.isObject() || req.value(kJsonRpc) != QJsonValue(kVersion) || !method.isString() ||
      !idOk || (!out.params.isUndefined() && !out.params.isArray() && !out.params.isObject())) {
    *failure = {kInvalidRequest, QStringLiteral("Requisição JSON-RPC 2.0 inválida.")};
    return std::nullopt;
  }
  out.method = method.toString();
  out.id = out.notification ? QJsonValue(QJsonValue::Null) : id;
  return out;
}

std::optional<TRpcFailure> ReplyError(const QJsonObject& reply) {
  const QJsonValue error = reply.value(QStringLiteral("error"));
  if (error.isUndefined()) return std::nullopt;
  // An error member that is not an object still counts as an error, with code 0 and an empty
  // message.
  const QJsonObject e = error.toObject();
  return TRpcFailure{e.value(QStringLiteral("code")).toInt(),
                     e.value(QStringLiteral("message")).toString()};
}

}  // namespace ps::rpc

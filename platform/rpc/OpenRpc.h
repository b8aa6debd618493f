#pragma once
// The OpenRPC description of the server object (docs/openrpc.json), built from the method
// descriptions and the error codes, so the published document cannot drift from the code.

#include <QByteArray>
#include <QJsonObject>

namespace ps::rpc {

QJsonObject OpenRpcDocument();
// The document as committed: indented JSON text ending in a newline.
QByteArray OpenRpcText();

}  // namespace ps::rpc

#pragma once
// The OpenRPC description of the server object (docs/openrpc.json), built from the method
// descriptions and the error codes, so the published document cannot drift from the code.

#include "rpc/psOpenRpcExport.h"

#include <QByteArray>
#include <QJsonObject>

namespace ps::rpc {

PS_OPENRPC_EXPORT QJsonObject OpenRpcDocument();
// The document as committed: indented JSON text ending in a newline.
PS_OPENRPC_EXPORT QByteArray OpenRpcText();

}  // namespace ps::rpc

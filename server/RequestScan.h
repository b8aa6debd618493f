#pragma once
// Reading a request body's text: the member an object repeats, the texts of a batch's calls.

#include "rpc/Envelope.h"
#include "server/psServerExport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace ps::server {

// The first member name that an object of the (well-formed) JSON text repeats. The JSON
// reader keeps only one of them, so a check could see one value and the code another.
PS_SERVER_EXPORT std::optional<QString> RepeatedMember(QByteArrayView json);

// The text of each element of a well-formed JSON array text, in order, so each call of a
// batch gets the checks of its own text that a call sent alone gets.
PS_SERVER_EXPORT std::vector<QByteArrayView> ElementTexts(const QByteArray& json);

// The request of a body that is one plain, valid call: an object of "jsonrpc": "2.0", a
// method, an optional id (text, number or null) and optional positional params, each once,
// whose params are texts without escapes, numbers, true, false or null. It is read as the
// JSON reader of the general path reads it, with no document built. Nothing for any other
// body, which takes the general path and its checks and messages.
PS_SERVER_EXPORT std::optional<rpc::TRequest> PlainCall(QByteArrayView json);

}  // namespace ps::server

#pragma once
// Reading a request body's text: the member an object repeats, the texts of a batch's calls.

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

}  // namespace ps::server

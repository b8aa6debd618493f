#pragma once
// Check digits of Brazilian tax ids.

#include "server/psServerExport.h"

#include <QString>

namespace ps::server {

// A CPF from its 9 digits, a CNPJ from its 12: the whole number (11 or 14 digits).
PS_SERVER_EXPORT QString CompleteCpf(const QString& nineDigits);
PS_SERVER_EXPORT QString CompleteCnpj(const QString& twelveDigits);

}  // namespace ps::server

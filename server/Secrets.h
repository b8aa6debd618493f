#pragma once
// Password hashes (argon2id) and session tokens. A token is shown to its client once and
// only its hash is stored, so a copy of the database gives no usable token.

#include "server/psServerExport.h"

#include <QByteArray>
#include <QString>

namespace ps::server {

// Throws std::runtime_error when libsodium cannot start.
PS_SERVER_EXPORT void InitSecrets();

// argon2id in libsodium's self-describing string form.
PS_SERVER_EXPORT QString HashPassword(const QString& password);
// An empty hash (no operator, no password) never matches, in the time a real check takes.
PS_SERVER_EXPORT bool VerifyPassword(const QString& hash, const QString& password);

// A fresh random token (256 bits, URL-safe base64).
PS_SERVER_EXPORT QString NewToken();
// Hex digest of a token, the form kept in SESSAO.
PS_SERVER_EXPORT QString TokenDigest(const QString& token);

}  // namespace ps::server

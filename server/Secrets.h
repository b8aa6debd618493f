#pragma once
// Password hashes (argon2id) and session tokens. A token is shown to its client once and
// only its hash is stored, so a copy of the database gives no usable token.

#include <QByteArray>
#include <QString>

namespace ps::server {

// Throws std::runtime_error when libsodium cannot start.
void InitSecrets();

// argon2id in libsodium's self-describing string form.
QString HashPassword(const QString& password);
// An empty hash (no operator, no password) never matches, in the time a real check takes.
bool VerifyPassword(const QString& hash, const QString& password);

// A fresh random token (256 bits, URL-safe base64).
QString NewToken();
// Hex digest of a token, the form kept in SESSAO.
QString TokenDigest(const QString& token);

}  // namespace ps::server

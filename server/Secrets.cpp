// Password hashes and session tokens.

#include "server/Secrets.h"

#include <sodium.h>

#include <stdexcept>

namespace ps::server {

void InitSecrets() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

QString HashPassword(const QString& password) {
  const QByteArray pw = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  // Interactive limits: a login costs tens of milliseconds, not seconds.
  if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory while hashing a password");
  return QString::fromLatin1(out);
}

bool VerifyPassword(const QString& hash, const QString& password) {
  // An unknown operator, or one without a password, costs the same time as a wrong
  // password, so the reply time does not tell which operators exist.
  static const QByteArray decoy = HashPassword(NewToken()).toLatin1();
  const QByteArray h = hash.isEmpty() ? decoy : hash.toLatin1();
  const QByteArray pw = password.toUtf8();
  return crypto_pwhash_str_verify(h.constData(), pw.constData(), quint64(pw.size())) == 0 &&
         !hash.isEmpty();
}

QString NewToken() {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char out[sodium_base64_ENCODED_LEN(sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, raw, sizeof raw, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(raw, sizeof raw);
  return QString::fromLatin1(out);
}

QString TokenDigest(const QString& token) {
  const QByteArray t = token.toLatin1();
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(t.constData()),
                     size_t(t.size()), nullptr, 0);
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return QString::fromLatin1(hex);
}

}  // namespace ps::server

// The server's TLS context: its protocol profile and its PEM certificate chain and key.

#include "server/TlsContext.h"

#include "common/Exceptions.h"

#include <QFileInfo>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace ps::server {

namespace asio = boost::asio;

void LoadTlsContext(asio::ssl::context& tls, const QString& certFile, const QString& keyFile) {
  boost::system::error_code ec;
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                  asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
  // The intermediate profile of the usual server-side TLS guidelines: TLS 1.2 with
  // forward-secret AEAD suites only, and TLS 1.3 (whose suites all are).
  SSL_CTX* native = tls.native_handle();
  SSL_CTX_set_cipher_list(native,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                          "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                          "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
                          "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:"
                          "DHE-RSA-CHACHA20-POLY1305");
  SSL_CTX_set1_groups_list(native, "X25519:prime256v1:secp384r1");
  SSL_CTX_set_dh_auto(native, 1);
  const auto readable = [](const QString& file, const char* what) {
    const QFileInfo info(file);
    if (!info.exists())
      throw EPsError(QStringLiteral("%1 TLS %2 não existe.").arg(QLatin1String(what), file));
    if (!info.isFile() || !info.isReadable())
      throw EPsError(
          QStringLiteral("%1 TLS %2 não pode ser lido (permissão de leitura para o usuário do "
                         "serviço).")
              .arg(QLatin1String(what), file));
  };
  // OpenSSL's reason, as asio took it from the error queue ("no start line" for a file
  // without a PEM block).
  const auto why = [](const boost::system::error_code& e) {
    ERR_clear_error();
    const char* text = ERR_reason_error_string(static_cast<unsigned long>(e.value()));
    return text ? QString::fromLatin1(text) : QString::fromStdString(e.message());
  };
  const auto mismatch = [&] {
    return QStringLiteral("A chave TLS %1 não é a do certificado %2.").arg(keyFile, certFile);
  };
  readable(certFile, "O certificado");
  readable(keyFile, "A chave");
  ERR_clear_error();
  tls.use_certificate_chain_file(certFile.toStdString(), ec);
  if (ec)
    throw EPsError(QStringLiteral("Não foi possível ler o certificado TLS %1 (PEM): %2")
                       .arg(certFile, why(ec)));
  tls.use_private_key_file(keyFile.toStdString(), asio::ssl::context::pem, ec);
  if (ec) {
    const QString reason = why(ec);
    if (ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == X509_R_KEY_VALUES_MISMATCH)
      throw EPsError(mismatch());
    throw EPsError(QStringLiteral("Não foi possível ler a chave TLS %1 (PEM, sem senha): %2")
                       .arg(keyFile, reason));
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    throw EPsError(mismatch());
  }
}

}  // namespace ps::server

#pragma once
// The server's TLS context: its protocol profile and its PEM certificate chain and key.

#include <boost/asio/ssl/context.hpp>

#include <QString>

namespace ps::server {

// Sets tls to the intermediate profile (TLS 1.2 with forward-secret AEAD suites, and TLS 1.3)
// and loads certFile (a PEM chain) and keyFile (a PEM key without a password); EPsError in
// Portuguese when a file is missing, unreadable, not PEM or the key is not the certificate's.
void LoadTlsContext(boost::asio::ssl::context& tls, const QString& certFile,
                    const QString& keyFile);

}  // namespace ps::server

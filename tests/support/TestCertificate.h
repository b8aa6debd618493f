#pragma once
// A self-signed certificate and its key, made at run time with the openssl program, for a
// server that tests reach over TLS. The certificate is its own authority: a client trusts
// it by naming the certificate file as its CA file.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pstest {

struct TTestCertificate {
  QString cert;  // PEM
  QString key;   // PEM, unencrypted
};

// Writes <dir>/<stem>.pem and <dir>/<stem>-key.pem for commonName, valid for the
// subjectAltName entries given ("DNS:localhost,IP:127.0.0.1"). On failure *why has
// openssl's output.
inline bool MakeTestCertificate(const QString& dir, const QString& stem, const QString& commonName,
                                const QString& altNames, TTestCertificate* out, QString* why) {
  out->cert = QDir(dir).filePath(stem + QStringLiteral(".pem"));
  out->key = QDir(dir).filePath(stem + QStringLiteral("-key.pem"));
  QProcess openssl;
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                 QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                 QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=") + altNames, QStringLiteral("-keyout"), out->key,
                 QStringLiteral("-out"), out->cert});
  const bool ok = openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit &&
                  openssl.exitCode() == 0;
  *why = openssl.errorString() + QLatin1Char(' ') + QString::fromUtf8(openssl.readAll());
  return ok;
}

}  // namespace pstest

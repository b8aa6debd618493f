#pragma once
// The logged-in session, owned by the host and read by every screen: operator, server
// address, token, the companies the operator may use.

#include "net/psNetExport.h"

#include <QString>
#include <QStringList>

namespace ps {

struct PS_NET_EXPORT TSessionSettings {
  QString host = QStringLiteral("127.0.0.1");
  int port = 8213;
  bool tls = false;  // HTTPS, with the server's certificate verified
  QString caFile;    // trusted certificates (PEM) instead of the system's
  int connectTimeoutMs = 3000;
  int callTimeoutMs = 30000;
  // A kept-open socket idle longer than this is replaced before the next call: safely below
  // the server's own idle time (60 s by default), so the server never closes it just as a
  // request goes out.
  int keepAliveIdleMs = 45000;
};

class PS_NET_EXPORT TSession {
 public:
  static TSession& Instance();
  TSessionSettings settings;
  QString operatorName;
  QString token;  // bearer token from Login; never logged or shown
  QStringList companies;
  bool loggedIn() const { return !token.isEmpty(); }
  void clear();
};

// Logs in through "TSR01300.rdmPrevSaida.Login" (operator, password) on the session's
// server; fills the session. Returns an empty string on success, else the message to show.
PS_NET_EXPORT QString Login(const QString& operatorName, const QString& password);

PS_NET_EXPORT QString Operador();
PS_NET_EXPORT bool AcessoOperEmpresa(const QString& operatorName, const QString& company);
PS_NET_EXPORT QString WebURL();
PS_NET_EXPORT int WebPort();

}  // namespace ps

// The logged-in session every screen reads.

#include "net/Session.h"

#include "net/TNetConnection.h"
#include "rpc/Envelope.h"
#include "rpc/Methods.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ps {

// Holds the one session of the process, which Login fills and the functions below read. Login
// empties it before calling the server and stores the reply only once a token is found, so a
// failed login leaves nobody logged in.
TSession& TSession::Instance() {
  static TSession session;
  return session;
}

// Leaves settings alone, so the next login still knows which server to reach.
void TSession::clear() {
  operatorName.clear();
  token.clear();
  companies.clear();
}

QString Login(const QString& operatorName, const QString& password) {
  TSession& s = TSession::Instance();
  // Must precede the call: a token left here would go out as the login request's bearer token.
  s.clear();
  TNetConnection net(QStringLiteral("netLogin"));
  net.ServerName = QLatin1String(rpc::kServerObject);
  net.BeforeConnect = [&s](TNetConnection& c) {
    c.Host = s.settings.host;
    c.Port = s.settings.port;
  };
  const QJsonObject reply =
      net.AppServer().Call(QStringLiteral("Login"), QJsonArray{operatorName, password});
  if (const auto error = rpc::ReplyError(reply)) {
    const QString& message = error->message;
    // An empty return means success, so an error without text needs a message of its own.
    return message.isEmpty() ? QStringLiteral("O servidor de aplicação recusou o login.") : message;
  }
  const QJsonObject result = reply.value(QStringLiteral("result")).toObject();
  const QString token = result.value(QStringLiteral("token")).toString();
  if (token.isEmpty())
    return QStringLiteral("Resposta inválida do servidor de aplicação ao login.");
  s.token = token;
  // The typed name stands in when the reply has no "operator" string.
  s.operatorName = result.value(QStringLiteral("operator")).toString(operatorName);
  for (const QJsonValue& c : result.value(QStringLiteral("companies")).toArray())
    s.companies << c.toString();
  return {};
}

QString Operador() {
  return TSession::Instance().operatorName;
}

bool AcessoOperEmpresa(const QString& operatorName, const QString& company) {
  const TSession& s = TSession::Instance();
  // Both matches are exact and case-sensitive.
  return s.loggedIn() && operatorName == s.operatorName && s.companies.contains(company);
}

QString WebURL() {
  return TSession::Instance().settings.host;
}

int WebPort() {
  return TSession::Instance().settings.port;
}

}  // namespace ps

#pragma once
// Connection to the application server: JSON-RPC 2.0 over HTTP/1.1 (POST /rpc, keep-alive).
// A remote method is called by name on the late-bound server object, with positional
// arguments; the reply is the JSON-RPC response object, checked with CheckResultServ.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>

namespace ps {

class TNetConnection;

// The late-bound interface of the remote data module named by ServerName.
class TServerObject {
 public:
  explicit TServerObject(TNetConnection& connection) : connection_(connection) {}
  // Calls ServerName + "." + method. Never throws for a transport failure: an unreachable
  // server, a time-out or a broken reply come back as an error reply with a Portuguese
  // message (ThrowException false).
  QJsonObject Call(const QString& method, const QJsonArray& params);

 private:
  TNetConnection& connection_;
};

class TNetConnection {
 public:
  explicit TNetConnection(QString name = {});
  ~TNetConnection();
  TNetConnection(const TNetConnection&) = delete;
  TNetConnection& operator=(const TNetConnection&) = delete;

  QString Name;
  QString ServerName;           // "TSR01300.rdmPrevSaida"
  bool ThrowException = false;  // false: failures are replies, never exceptions
  QString Host;
  int Port = 0;
  int ConnectTimeoutMs;  // defaults from the session settings
  int CallTimeoutMs;
  // Longest idle time of a kept-open socket before a call goes on a fresh one; lowered to
  // three quarters of the server's idle time when its replies announce it (Keep-Alive).
  int KeepAliveIdleMs;
  std::function<void(TNetConnection& sender)> BeforeConnect;

  bool Connected() const;
  void SetConnected(bool connected);  // true runs BeforeConnect, then opens the socket
  TServerObject& AppServer();         // the server object for the next call

 private:
  friend class TServerObject;
  struct Impl;
  std::unique_ptr<Impl> d_;
  TServerObject server_{*this};
};

// Checks a reply: a failure is shown (Dialogs().ShowError) and, with abort true, raised as
// EAbort; otherwise returns the payload (result.data, or the whole result when it has none).
QJsonValue CheckResultServ(const QJsonObject& reply, bool abort, int helpContext = 0);

}  // namespace ps

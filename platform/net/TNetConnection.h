#pragma once
// Connection to the application server: JSON-RPC 2.0 over HTTP/1.1 (POST /rpc, keep-alive),
// in clear or over TLS. Over TLS the server's certificate and its name are always verified;
// a server that fails gets no byte of the request (no password, no token).
// A remote method is called by name on the late-bound server object, with positional
// arguments; the reply is the JSON-RPC response object, checked with CheckResultServ.

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ps {

class TNetConnection;

// A reply as the server wrote it. A plain success hands its payload (result.data, or the
// result when it has none) on as text, so a data packet goes straight into the dataset's
// reader; any other reply (an error, a failed call, a text that is not a reply) is kept as
// the object Call gives, and CheckResultServ treats it exactly as that object.
class TReplyText {
 public:
  std::string_view Text() const { return text_; }  // empty for a failure made here

 private:
  friend class TServerObject;
  friend QByteArrayView CheckResultServ(const TReplyText& reply, bool abort, int helpContext);
  std::string text_;
  qsizetype payloadAt_ = 0, payloadSize_ = -1;  // within text_; size < 0: no payload text
  QJsonObject object_;                          // the reply when it has no payload text
  mutable QByteArray checked_;                  // the payload CheckResultServ made of object_
};

// The late-bound interface of the remote data module named by ServerName.
class TServerObject {
 public:
  explicit TServerObject(TNetConnection& connection) : connection_(connection) {}
  // Calls ServerName + "." + method. Never throws for a transport failure: an unreachable
  // server, a time-out or a broken reply come back as an error reply with a Portuguese
  // message (ThrowException false).
  QJsonObject Call(const QString& method, const QJsonArray& params);
  // The same call, its reply kept as text (for reads whose packet goes into a dataset).
  TReplyText CallText(const QString& method, const QJsonArray& params);

  struct TBatchCall {
    QString method;
    QJsonArray params;
  };
  // Independent calls sent as one JSON-RPC batch: one request, one reply, one round trip.
  // The replies come in the order of calls, each as CallText gives it, matched by id; a
  // failure of the whole request (no reply, the batch refused as such) is every call's
  // reply. The batch goes out a second time only when every call in it is a read.
  std::vector<TReplyText> CallBatch(const std::vector<TBatchCall>& calls);

 private:
  struct TExchange;
  TExchange Exchange(const QString& method, const QJsonArray& params);
  TExchange Post(const QByteArray& body, int id, bool resendSafe);
  QJsonObject ReplyObject(const TExchange& exchange);
  // The reply of exchange, its payload at payloadAt (payloadSize < 0: read as an object).
  TReplyText ReplyText(TExchange exchange, qsizetype payloadAt, qsizetype payloadSize);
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
  bool Tls;              // HTTPS; defaults from the session settings
  QString CaFile;        // PEM certificates to trust instead of the system's; empty: the system's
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
  int NextCallId();  // the id of the next request on this connection
  struct Impl;
  std::unique_ptr<Impl> d_;
  TServerObject server_{*this};
};

// Checks a reply: a failure is shown (Dialogs().ShowError) and, with abort true, raised as
// EAbort; otherwise returns the payload (result.data, or the whole result when it has none).
QJsonValue CheckResultServ(const QJsonObject& reply, bool abort, int helpContext = 0);
// The same for a reply kept as text: the payload's text, for TClientDataSet::LoadFromJson.
// A payload that is not an object reads as "{}", as the object form's toObject() gives.
QByteArrayView CheckResultServ(const TReplyText& reply, bool abort, int helpContext = 0);

}  // namespace ps

#pragma once
// Connection to the application server: JSON-RPC 2.0 over HTTP/1.1 (POST /rpc, keep-alive),
// in clear or over TLS. Over TLS the server's certificate and its name are always verified;
// a server that fails gets no byte of the request (no password, no token).
// A remote method is called by name on the late-bound server object, with positional
// arguments; the reply is the JSON-RPC response object, checked with CheckResultServ.
//
// Call, CallText and CallBatch run the exchange on the calling thread: a call that has not
// ended within a blink hands the user interface a turn every few milliseconds through
// Dialogs().BeginServerWait, which on screen keeps the window painting and offers Cancelar
// when the call runs long (ui/QtDialogs.h). Start runs it on the connection's own thread
// instead and returns at once, for a call that must not hold the caller at all.

#include "common/Exceptions.h"
#include "net/psNetExport.h"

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

class QObject;

namespace ps {

class TNetConnection;
class TPendingCall;
struct TReplyCheck;
namespace net {
struct TReplyMaker;
}

// A reply as the server wrote it. A plain success hands its payload (result.data, or the
// result when it has none) on as text, so a data packet goes straight into the dataset's
// reader; any other reply (an error, a failed call, a text that is not a reply) is kept as
// the object Call gives, and CheckResultServ treats it exactly as that object.
class PS_NET_EXPORT TReplyText {
 public:
  std::string_view Text() const { return text_; }  // empty for a failure made here

 private:
  friend struct net::TReplyMaker;
  friend TReplyCheck CheckReply(const TReplyText& reply);
  friend QByteArrayView CheckResultServ(const TReplyText& reply, bool abort, int helpContext);
  std::string text_;
  qsizetype payloadAt_ = 0, payloadSize_ = -1;  // within text_; size < 0: no payload text
  QJsonObject object_;                          // the reply when it has no payload text
  mutable QByteArray checked_;                  // the payload CheckResultServ made of object_
};

// The user cancelled a call before its reply came: raised by CheckResultServ as the silent
// abort. A write that had already gone out may have been applied all the same.
class PS_NET_EXPORT ECallCancelled : public EAbort {
 public:
  explicit ECallCancelled(bool maybeApplied) : maybeApplied_(maybeApplied) {}
  bool MaybeApplied() const { return maybeApplied_; }

 private:
  bool maybeApplied_;
};

// A call running on its connection's thread. Cancel ends it at once with a failure reply
// whose data is {"cancelled": true}: kCancelled (nothing was applied), or kNoReplyToWrite
// for a write that had gone out; the user's Cancelar does the same to a call made with Call.
class PS_NET_EXPORT TPendingCall final {
 public:
  ~TPendingCall();
  // Blocks the calling thread at most ms; true once the call has ended.
  bool WaitFor(int ms);
  void Cancel();
  bool Done() const;
  // Runs done on the application's main thread once the call has ended (soon after, when it
  // already has), unless context has been destroyed by then.
  void OnDone(QObject* context, std::function<void()> done);
  // The outcome, as Call, CallText and CallBatch give it; each blocks until the call ended.
  // ReplyText takes the reply's text away: it is asked once.
  QJsonObject Reply();
  TReplyText ReplyText();
  std::vector<TReplyText> BatchReplies();

  struct State;  // private to psNet

 private:
  friend class TServerObject;
  friend class TNetConnection;
  explicit TPendingCall(std::shared_ptr<State> state) : s_(std::move(state)) {}
  std::shared_ptr<State> s_;
};

// The late-bound interface of the remote data module named by ServerName.
class PS_NET_EXPORT TServerObject {
 public:
  explicit TServerObject(TNetConnection& connection) : connection_(connection) {}
  // Calls ServerName + "." + method and waits for the reply. Never throws for a transport
  // failure: an unreachable server, a time-out, a broken reply or a call the user cancelled
  // come back as an error reply with a Portuguese message (ThrowException false).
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

  // The same calls started on the connection's thread, without waiting. One call at a time
  // on a connection: one made while another runs fails at once (a call that must run beside
  // the screen's, such as a long poll, takes a connection of its own).
  std::shared_ptr<TPendingCall> Start(const QString& method, const QJsonArray& params);
  std::shared_ptr<TPendingCall> StartBatch(const std::vector<TBatchCall>& calls);

 private:
  std::shared_ptr<TPendingCall> Request(const QString& method, const QJsonArray& params, bool here);
  std::shared_ptr<TPendingCall> RequestBatch(const std::vector<TBatchCall>& calls, bool here);
  // here: on the calling thread, ended when this returns; else on the connection's thread.
  std::shared_ptr<TPendingCall> Launch(const QByteArray& body, std::vector<int> ids, bool batch,
                                       bool resendSafe, bool here);
  TNetConnection& connection_;
};

class PS_NET_EXPORT TNetConnection {
 public:
  explicit TNetConnection(QString name = {});
  // A call still running is cancelled and waited for.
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
  // Runs on the calling thread before a socket is opened: by SetConnected, or by a call
  // that finds no open socket. Host and port may be set here.
  std::function<void(TNetConnection& sender)> BeforeConnect;

  bool Connected() const;
  // A call made with Call, CallText or CallBatch is under way on some connection: whatever
  // runs meanwhile, from a turn its wait gives the user interface, runs in the middle of the
  // handler that made it.
  static bool CallWaiting();
  // true runs BeforeConnect, then opens the socket; false cancels a call still running.
  void SetConnected(bool connected);
  TServerObject& AppServer();  // the server object for the next call

  struct Impl;  // private to psNet

 private:
  friend class TServerObject;
  int NextCallId();  // the id of the next request on this connection
  std::unique_ptr<Impl> d_;
  TServerObject server_{*this};
};

// What CheckResultServ makes of a reply, without showing anything.
struct PS_NET_EXPORT TReplyCheck {
  bool ok = true;
  bool cancelled = false;     // the user cancelled the call before its reply came
  bool maybeApplied = false;  // a write that may or may not be stored (rpc::OutcomeUnknown)
  QString message;            // the failure's text for the user
};
PS_NET_EXPORT TReplyCheck CheckReply(const QJsonObject& reply);
PS_NET_EXPORT TReplyCheck CheckReply(const TReplyText& reply);

// Checks a reply: a failure is shown (Dialogs().ShowError) and, with abort true, raised as
// EAbort; otherwise returns the payload (result.data, or the whole result when it has none).
// A call the user cancelled raises ECallCancelled, shown only when it was a write that had
// gone out: the user is then told it may or may not be stored.
PS_NET_EXPORT QJsonValue CheckResultServ(const QJsonObject& reply, bool abort, int helpContext = 0);
// The same for a reply kept as text: the payload's text, for TClientDataSet::LoadFromJson.
// A payload that is not an object reads as "{}", as the object form's toObject() gives.
PS_NET_EXPORT QByteArrayView CheckResultServ(const TReplyText& reply, bool abort,
                                             int helpContext = 0);

}  // namespace ps

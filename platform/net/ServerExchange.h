#pragma once
// One call's exchange between the server object and its connection, shared by the
// transport (TNetConnection.cpp) and the calls (TServerObject.cpp). Private to psNet.

#include "net/TNetConnection.h"
#include "net/psNetExport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace ps::net {

// What a call needs of its connection, taken on the calling thread when it starts: the
// exchange then runs on the connection's thread without touching the connection's fields.
struct TCallSettings {
  QString host;
  int port = 0;
  bool tls = false;
  QString caFile;
  int connectTimeoutMs = 0;
  int callTimeoutMs = 0;
  int keepAliveIdleMs = 0;
  bool throwException = false;
  std::string token;  // the session's bearer token, empty before a login
};

// One call's exchange: the reply's text and HTTP status, or the failure reply made here.
struct TExchange {
  int id = 0;
  std::string body;
  int status = 0;
  std::optional<QJsonObject> failure;
  // False for a write: a request that went out and got no reply may have been applied.
  bool resendSafe = true;
};

// The replies of an exchange as the callers take them.
struct PS_NET_EXPORT TReplyMaker {
  static QJsonObject Object(const TExchange& exchange, const TCallSettings& settings);
  static TReplyText Text(TExchange exchange, const TCallSettings& settings);
  // The reply of exchange, its payload at payloadAt (payloadSize < 0: read as an object).
  static TReplyText Make(TExchange exchange, const TCallSettings& settings, qsizetype payloadAt,
                         qsizetype payloadSize);
  static std::vector<TReplyText> Batch(const TExchange& exchange, const std::vector<int>& ids,
                                       const TCallSettings& settings);
  // The failure reply of a call that did not get a reply, with {"cancelled": true} as its
  // data when the user cancelled it.
  static QJsonObject Failure(int id, int code, const QString& message, bool cancelled = false);
};

}  // namespace ps::net

namespace ps {

struct TPendingCall::State {
  net::TCallSettings settings;
  std::vector<int> ids;  // the lone call's id, or the batch's in order
  bool batch = false;

  std::atomic<bool> cancelled{false};
  mutable std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  net::TExchange exchange;  // complete once done
  // Set by the connection's thread while the exchange runs: stops it at once.
  std::function<void()> interrupt;
  std::vector<std::function<void()>> onDone;

  // Records the outcome and tells whoever waits.
  void Finish(net::TExchange outcome);
};

// What the clerk reads after the failure when a write may have been applied (UTF-8).
inline constexpr const char* kWriteMayBeStored =
    ": a gravação pode ter sido feita ou não. Leia os dados de novo antes de repeti-la.";

}  // namespace ps

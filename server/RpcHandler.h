#pragma once
// JSON-RPC 2.0 for one request body: the envelope, the dispatch to rdmPrevSaida, and the
// reply (a result or an error object, never an exception).

#include "server/DbContext.h"
#include "server/Sessions.h"
#include "server/psServerExport.h"
#include "server/rdmPrevSaida.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <vector>

namespace ps::server {

// What the call log line of one call needs; filled by HandleRpc. Carries no secret.
struct PS_SERVER_EXPORT TCallRecord {
  QString method;
  QString operatorName;
  // A call that may change entries: the id its history rows carry (CDCHAMADA).
  QString callId;
  int errorCode = 0;  // 0 = success
  // For the log only: a database failure's own text, after the reference its reply shows.
  QString failureDetail;
  // For the log only: what a call that succeeded has to say (a month copy's entries that
  // fell on one day).
  QString note;
  // Times a read ran again on a connection opened anew after it met a broken one.
  int retries = 0;
  // Place in its batch (from 1) and the batch's length; 0 for a call sent alone.
  int batchIndex = 0;
  int batchSize = 0;
  // How long a call of a batch ran; a lone call is timed by its caller.
  std::chrono::steady_clock::duration elapsed{};
  // The versions it raised, and the wait it asks for.
  TCallEffects effects;
};

// The most calls one batch may hold; its total size is bounded by the body limit.
inline constexpr int kMaxBatchCalls = 50;
// A batch of reads up to this long may have its calls run side by side (a header exit sends
// its lists and sums as one): each read's reply is then held whole until the batch is
// answered, so longer batches go one call after the other.
inline constexpr int kMaxSideBySideCalls = 4;

// Runs jobs side by side, each on some thread's own database connection, and returns once
// every one of them has run. Jobs never wait for each other.
class PS_SERVER_EXPORT TSideBySide {
 public:
  virtual ~TSideBySide() = default;
  virtual void RunAll(std::vector<std::function<void(TDbContext&)>>& jobs) = 0;
};

// The reply body for body: one reply object, or for a batch (a JSON array) an array with a
// reply per call that has an id; empty when nothing is to be answered (notifications only).
// The calls of a batch run one after the other in their order, each checked on its own;
// with sideBySide, a batch of at most kMaxSideBySideCalls calls that all read runs them side
// by side, its replies in the calls' order and its reply bounded as if they had run in turn.
// authorization is the raw Authorization header ("Bearer <token>") or empty. records gets
// one entry per call (one for a body refused as a whole). With a hook, a lone call of a
// waiting method that finds nothing new leaves its wait with the hook and gets an empty
// reply (its record's effects.waitId set): the caller owes it a reply, made by handling the
// same body again without a hook: when woken, or with waitRanOut at the end of its time.
PS_SERVER_EXPORT QByteArray HandleRpc(TDbContext& ctx, const TServiceOptions& options,
                                      const QByteArray& body, const QByteArray& authorization,
                                      std::vector<TCallRecord>& records, TWaitHook* hook = nullptr,
                                      bool waitRanOut = false, TSideBySide* sideBySide = nullptr);

// An error reply with a null id, for failures found before the body is read (size limit).
PS_SERVER_EXPORT QByteArray RpcErrorReply(int code, const QString& message);

// The wire code and message for what a call raised: the refusals of the rules as they are,
// a database failure as kDatabaseError, a database out of reach as kDatabaseUnavailable (or
// kOutcomeUnknown when it went away during a commit), anything else as kInternalError.
// A database failure's text never reaches the client: its reply carries a reference that
// detail (for the server's log) repeats next to the real error.
struct TWireError {
  int code;
  QString message;
  QString detail;
};
PS_SERVER_EXPORT TWireError WireErrorOf(const std::exception_ptr& raised) noexcept;

}  // namespace ps::server

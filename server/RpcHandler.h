#pragma once
// JSON-RPC 2.0 for one request body: the envelope, the dispatch to rdmPrevSaida, and the
// reply (a result or an error object, never an exception).

#include "DbContext.h"
#include "Sessions.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace ps::server {

// What the call log line needs; filled by HandleRpc. Carries no secret.
struct TCallRecord {
  QString method;
  QString operatorName;
  int errorCode = 0;  // 0 = success
  // For the log only: a database failure's own text, after the reference its reply shows.
  QString failureDetail;
};

// The reply body for body; empty for a notification (a request without "id").
// authorization is the raw Authorization header ("Bearer <token>") or empty.
QByteArray HandleRpc(TDbContext& ctx, const TServiceOptions& options, const QByteArray& body,
                     const QByteArray& authorization, TCallRecord& record);

// An error reply with a null id, for failures found before the body is read (size limit).
QByteArray RpcErrorReply(int code, const QString& message);

// The wire code and message for what a call raised: the refusals of the rules as they are,
// a database failure as kDatabaseError, anything else as kInternalError.
// A database failure's text never reaches the client: its reply carries a reference that
// detail (for the server's log) repeats next to the real error.
struct TWireError {
  int code;
  QString message;
  QString detail;
};
TWireError WireErrorOf(const std::exception_ptr& raised) noexcept;

}  // namespace ps::server

#pragma once
// Every error code of the application server's protocol (documented in docs/rpc.md), those
// the server sends and those the client makes up when no reply came, and the exception that
// carries one from any depth of a call to its reply.

#include "rpc/psRpcExport.h"

#include <QString>

#include <span>
#include <stdexcept>

namespace ps::rpc {

enum RpcCode : int {
  // JSON-RPC 2.0's own.
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  // The server's.
  kNotAuthenticated = -32001,     // no token, unknown or expired token
  kCompanyDenied = -32002,        // the operator may not use that company
  kLoginFailed = -32003,          // wrong operator or password
  kDuplicate = -32010,            // the entry already exists
  kStale = -32011,                // the entry is no longer as the client saw it
  kInvalidValue = -32012,         // a value the rules refuse (amount not above zero, empty key)
  kNotRegistered = -32013,        // company or supplier not in its register
  kReplyTooLarge = -32014,        // the reply would pass the server's reply limit
  kReportUnknown = -32015,        // the server holds no report of that code
  kReportRefused = -32016,        // the report's definition breaks the rules of reports
  kDatabaseError = -32020,        // the database failed; nothing was stored
  kDatabaseUnavailable = -32021,  // the database cannot be reached now; nothing was stored
  kOutcomeUnknown = -32022,       // the database went away while the change was committed
  kReportStopped = -32023,        // the report's reading passed the time limit, or its client
                                  // went away, and was stopped
  // Made by the client when the server gave no reply.
  kCancelled = -32094,       // the user cancelled before any reply; nothing was applied
  kNoReplyToWrite = -32095,  // a write went out and no reply came: maybe stored
  kBadReply = -32096,        // the reply is not JSON-RPC
  kTimedOut = -32097,        // no reply within the call time-out
  kUnreachable = -32098,     // cannot connect, or the connection broke
};

// The code's name as written above without the "k" ("CompanyDenied"); empty for a code
// that is not one of them.
PS_RPC_EXPORT QString CodeName(int code);
// Every code, in the order above.
PS_RPC_EXPORT std::span<const RpcCode> AllCodes();
// What the code means, in a short English sentence for API descriptions.
PS_RPC_EXPORT QString CodeMeaning(int code);
// False for the codes the client makes up when no reply came.
PS_RPC_EXPORT bool SentByServer(int code);
// True when a write may or may not have been stored: the caller reads again before it
// repeats anything, and never tells the clerk "not stored".
PS_RPC_EXPORT bool OutcomeUnknown(int code);

class PS_RPC_EXPORT ERpcError : public std::runtime_error {
 public:
  ERpcError(int code, const QString& message)
      : std::runtime_error(message.toStdString()), code_(code), message_(message) {}
  int code() const noexcept { return code_; }
  const QString& message() const noexcept { return message_; }

 private:
  int code_;
  QString message_;
};

}  // namespace ps::rpc

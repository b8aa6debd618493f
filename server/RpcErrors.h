#pragma once
// JSON-RPC error codes of the application server (documented in docs/rpc.md) and the
// exception that carries one from any depth of a call to its reply.

#include <QString>

#include <stdexcept>

namespace ps::server {

enum RpcCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kInternalError = -32603,
  kNotAuthenticated = -32001,  // no token, unknown or expired token
  kCompanyDenied = -32002,     // the operator may not use that company
  kLoginFailed = -32003,       // wrong operator or password
  kDuplicate = -32010,         // the entry already exists
  kStale = -32011,             // the entry is no longer as the client saw it
  kInvalidValue = -32012,      // a value the rules refuse (amount not above zero, empty key)
  kNotRegistered = -32013,     // company or supplier not in its register
  kDatabaseError = -32020,     // the database failed; nothing was stored
};

class ERpcError : public std::runtime_error {
 public:
  ERpcError(int code, const QString& message)
      : std::runtime_error(message.toStdString()), code_(code), message_(message) {}
  int code() const noexcept { return code_; }
  const QString& message() const noexcept { return message_; }

 private:
  int code_;
  QString message_;
};

}  // namespace ps::server

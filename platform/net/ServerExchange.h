#pragma once
// One call's exchange between the server object and its connection, shared by the
// transport (TNetConnection.cpp) and the calls (TServerObject.cpp). Private to psNet.

#include "net/TNetConnection.h"

#include <optional>
#include <string>

namespace ps {

// One call's exchange: the reply's text and HTTP status, or the failure reply made here.
struct TServerObject::TExchange {
  int id = 0;
  std::string body;
  int status = 0;
  std::optional<QJsonObject> failure;
  // False for a write: a request that went out and got no reply may have been applied.
  bool resendSafe = true;
};

// What the clerk reads after the failure when a write may have been applied (UTF-8).
inline constexpr const char* kWriteMayBeStored =
    ": a gravação pode ter sido feita ou não. Leia os dados de novo antes de repeti-la.";

}  // namespace ps

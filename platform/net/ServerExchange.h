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
};

}  // namespace ps

#include "rpc/RpcError.h"

#include <array>
#include <utility>

namespace ps::rpc {

namespace {

constexpr std::array<std::pair<RpcCode, const char*>, 16> kNames{{
    {kParseError, "ParseError"},
    {kInvalidRequest, "InvalidRequest"},
    {kMethodNotFound, "MethodNotFound"},
    {kInvalidParams, "InvalidParams"},
    {kInternalError, "InternalError"},
    {kNotAuthenticated, "NotAuthenticated"},
    {kCompanyDenied, "CompanyDenied"},
    {kLoginFailed, "LoginFailed"},
    {kDuplicate, "Duplicate"},
    {kStale, "Stale"},
    {kInvalidValue, "InvalidValue"},
    {kNotRegistered, "NotRegistered"},
    {kDatabaseError, "DatabaseError"},
    {kBadReply, "BadReply"},
    {kTimedOut, "TimedOut"},
    {kUnreachable, "Unreachable"},
}};

constexpr std::array<RpcCode, kNames.size()> codes() {
  std::array<RpcCode, kNames.size()> out{};
  for (size_t i = 0; i < kNames.size(); ++i) out[i] = kNames[i].first;
  return out;
}
constexpr std::array<RpcCode, kNames.size()> kCodes = codes();

}  // namespace

QString CodeName(int code) {
  for (const auto& [c, name] : kNames)
    if (c == code) return QLatin1String(name);
  return {};
}

std::span<const RpcCode> AllCodes() {
  return kCodes;
}

}  // namespace ps::rpc

// The protocol's error codes and the exception that carries one.

#include "rpc/RpcError.h"

#include <array>

namespace ps::rpc {

namespace {

// Turns protocol error codes into text and sorts them by what a caller may conclude from them. One
// constant table pairs each code with its name and meaning; the two text lookups scan it, and a
// second array, derived from it at compile time, serves callers that want only the codes. The two
// yes-or-no tests do not read the table: they compare against codes listed in their own bodies, so
// a new code may need adding there too.
struct TCodeText {
  RpcCode code;
  const char* name;
  const char* meaning;
};

// The size is written out and must grow with the rows: one row too many does not compile, while
// one too few leaves a last row with code 0 and null texts that the lookups and the code list
// would take in.
constexpr std::array<TCodeText, 24> kNames{{
    {kParseError, "ParseError", "The body is not JSON."},
    {kInvalidRequest, "InvalidRequest",
     "Not a JSON-RPC 2.0 request: an empty batch or one over 50 calls, a Login in a batch, a "
     "body over the size limit."},
    {kMethodNotFound, "MethodNotFound", "Unknown method or server object."},
    {kInvalidParams, "InvalidParams",
     "Wrong number or names of parameters, wrong types, text too long, bad date, malformed "
     "change set."},
    {kInternalError, "InternalError", "Unexpected server fault; nothing was stored."},
    {kNotAuthenticated, "NotAuthenticated", "No token, unknown or expired token: log in again."},
    {kCompanyDenied, "CompanyDenied", "The operator may not use that company."},
    {kLoginFailed, "LoginFailed",
     "Login refused: unknown operator, wrong password, too many failed attempts."},
    {kDuplicate, "Duplicate", "The entry already exists."},
    {kStale, "Stale", "The entry was changed or removed by someone else."},
    {kInvalidValue, "InvalidValue",
     "A value the rules refuse: amount not above zero after rounding, empty key, master "
     "modify."},
    {kNotRegistered, "NotRegistered", "Company or supplier not registered."},
    {kReplyTooLarge, "ReplyTooLarge",
     "The reply would pass the server's reply limit; ask for less (a page of the history)."},
    {kReportUnknown, "ReportUnknown", "The server holds no report definition of that code."},
    {kReportRefused, "ReportRefused",
     "The report's definition breaks the server's rules for reports (one SELECT, none of the "
     "server's own tables, a CDEMPRESA column); nothing was run."},
    {kDatabaseError, "DatabaseError", "The database failed; nothing was stored."},
    {kDatabaseUnavailable, "DatabaseUnavailable",
     "The database cannot be reached now; nothing was stored; the call may be sent again."},
    {kOutcomeUnknown, "OutcomeUnknown",
     "The database went away while the change was being committed: it may or may not be "
     "stored; read before sending it again."},
    {kCancelled, "Cancelled",
     "The user cancelled the call before any reply came, a read or a write that had not gone "
     "out: nothing was applied (made by the client)."},
    {kNoReplyToWrite, "NoReplyToWrite",
     "A write went out and no reply came (made by the client): it may or may not be stored; "
     "read again before repeating it."},
    {kReportStopped, "ReportStopped",
     "The report's reading was stopped: it passed the server's time limit (serve "
     "--report-time-limit), or its client went away."},
    {kBadReply, "BadReply", "The reply is not JSON-RPC (made by the client)."},
    {kTimedOut, "TimedOut", "No reply within the call time-out (made by the client)."},
    {kUnreachable, "Unreachable", "Cannot connect, or the connection broke (made by the client)."},
}};

// Copies the code column row by row, so the list keeps the table's order and length.
constexpr std::array<RpcCode, kNames.size()> codes() {
  std::array<RpcCode, kNames.size()> out{};
  for (size_t i = 0; i < kNames.size(); ++i) out[i] = kNames[i].code;
  return out;
}
// Built once at namespace scope, because AllCodes hands out a view that needs storage outliving
// the call.
constexpr std::array<RpcCode, kNames.size()> kCodes = codes();

}  // namespace

// Takes a plain int, so a number outside the enum is accepted: -32002 gives "CompanyDenied", 0
// gives an empty string.
QString CodeName(int code) {
  for (const TCodeText& c : kNames)
    if (c.code == code) return QLatin1String(c.name);
  return {};
}

QString CodeMeaning(int code) {
  for (const TCodeText& c : kNames)
    if (c.code == code) return QLatin1String(c.meaning);
  return {};
}

// Works by exclusion: a number that is no known code also counts as sent by the server.
bool SentByServer(int code) {
  return code != kCancelled && code != kNoReplyToWrite && code != kBadReply && code != kTimedOut &&
         code != kUnreachable;
}

// One code comes from each side: the server lost the database during a commit, or the client got
// no reply to a write. kDatabaseError gives false, since nothing was stored then.
bool OutcomeUnknown(int code) {
  return code == kOutcomeUnknown || code == kNoReplyToWrite;
}

std::span<const RpcCode> AllCodes() {
  return kCodes;
}

}  // namespace ps::rpc

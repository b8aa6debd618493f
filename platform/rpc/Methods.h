#pragma once
// The methods of the remote data module: their names, positional parameters with their
// types, what they return, and whether a call may be sent again when its reply was lost.

#include "rpc/RpcError.h"
#include "rpc/psRpcExport.h"

#include <QAnyStringView>
#include <QString>
#include <QStringView>

#include <span>
#include <vector>

namespace ps::rpc {

// The late-bound server object; a method's wire name is "TSR01300.rdmPrevSaida.GetFornForn".
inline constexpr const char* kServerObject = "TSR01300.rdmPrevSaida";

enum class TParamType {
  Company,       // text of at most 2 characters
  Supplier,      // text of at most 21 characters
  Date,          // whole OLE day count
  ChangeSet,     // change-set object (docs/data-packets.md)
  Operator,      // text
  Password,      // text
  Key,           // whole number from 0: where a page starts (the "next" of the page before)
  PageSize,      // whole number of rows, 1 to kMaxPageRows
  Report,        // report code, text of at most 20 characters
  ReportParams,  // object: each parameter of the report's definition by name, a text, an
                 // OLE day or null
  Version,       // whole number from 0: a version of a company's entries (0: the current)
};

// The most rows one page of the history holds, and the default.
inline constexpr int kMaxPageRows = 1000;

enum class TResultType {
  Packet,      // {"data": packet}
  Nothing,     // {}
  Session,     // {"token","operator","companies","expiresAt"}
  Copy,        // {"copied": N, "existing": M, "sameDay": [entries not copied, one day for two]}
  Page,        // {"data": packet, "next": key or null}
  Definition,  // {"definition": report definition, "fields": [...], "timeLimit": seconds}
  Changes,     // {"version": N, "changes": packet of the entries changed since the version given}
};

struct PS_RPC_EXPORT TParamDesc {
  const char* name;  // for descriptions ("company", "first", ...)
  TParamType type;
  // May be left out (only after every parameter that may not), taking its default.
  bool optional = false;
};

struct PS_RPC_EXPORT TMethodDesc {
  const char* name;
  std::span<const TParamDesc> params;
  TResultType result;
  // A read: sending it twice changes nothing. A change set, a removal or a login is never
  // sent again, since the server may already have applied it.
  bool resendSafe;
  // Needs a bearer token (every method but Login).
  bool needsSession;
  const char* summary;
  // The refusals of the method's own rules; MethodErrors adds those every call may get.
  std::span<const RpcCode> ruleErrors = {};
  // Its reply may wait for something to happen (a long poll); in a batch it never waits.
  bool waits = false;
};

// The longest a call of a waiting method waits before it answers that nothing happened.
inline constexpr int kMaxWaitSeconds = 25;

// Login first, then the methods of the forecast screen.
PS_RPC_EXPORT std::span<const TMethodDesc> Methods();
// The method named name (without the server object), or nullptr.
PS_RPC_EXPORT const TMethodDesc* FindMethod(QAnyStringView name);
// The method of a wire name ("TSR01300.rdmPrevSaida.X"), or nullptr for another object or
// an unknown method.
PS_RPC_EXPORT const TMethodDesc* FindWireMethod(const QString& wireName);
// The parameter of method named name (as in a call with named parameters), or nullptr.
PS_RPC_EXPORT const TParamDesc* FindParam(const TMethodDesc& method, const QString& name);
// Every error code a call of method may get from the server once it is read as a request:
// bad parameters, the session and company checks its parameters entail, its rules' own
// refusals, and the database and internal failures.
PS_RPC_EXPORT std::vector<RpcCode> MethodErrors(const TMethodDesc& method);
// The longest text a parameter of that type takes; 0 for no limit or not a text.
PS_RPC_EXPORT int MaxLength(TParamType type);
// The longest name of the spreadsheet file a detail change set says it was imported from.
inline constexpr int kMaxFileName = 255;
// The parameter's Portuguese name in messages ("empresa", "data", ...).
PS_RPC_EXPORT QString ParamLabel(TParamType type);
// The value an optional parameter of that type takes when left out.
PS_RPC_EXPORT qint64 ParamDefault(TParamType type);
// How many parameters a call of method must send.
PS_RPC_EXPORT int RequiredParams(const TMethodDesc& method);

}  // namespace ps::rpc

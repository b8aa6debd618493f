// The remote data module's methods as client, server and docs share them.

#include "rpc/Methods.h"

#include <algorithm>
#include <array>

namespace ps::rpc {

namespace {

using P = TParamType;
using R = TResultType;

// Holds the table of remote methods, kMethods, and answers questions about it by walking its rows.
// The parameter and refusal lists are constant arrays of their own that the rows point into
// through spans, so they need static storage, and rows with the same signature share one list.
// FindWireMethod strips the server object from a wire name and leaves the rest to FindMethod; the
// row found is what FindParam, RequiredParams and MethodErrors work from. The order within a
// parameter list is the order of a positional call, so moving an entry changes what callers must
// send.
constexpr TParamDesc kLogin[] = {{"operator", P::Operator}, {"password", P::Password}};
constexpr TParamDesc kMonth[] = {{"company", P::Company}, {"first", P::Date}, {"last", P::Date}};
constexpr TParamDesc kSupplierMonth[] = {
    {"company", P::Company}, {"supplier", P::Supplier}, {"first", P::Date}, {"last", P::Date}};
constexpr TParamDesc kDay[] = {{"company", P::Company}, {"date", P::Date}};
constexpr TParamDesc kSupplierDay[] = {
    {"company", P::Company}, {"supplier", P::Supplier}, {"date", P::Date}};
constexpr TParamDesc kChangeSet[] = {{"changeSet", P::ChangeSet}};
// The two optional parameters come last so that a positional call can stop early: four values are
// required, and a fifth is always after, never limit.
constexpr TParamDesc kHistory[] = {{"company", P::Company}, {"supplier", P::Supplier},
                                   {"first", P::Date},      {"last", P::Date},
                                   {"after", P::Key, true}, {"limit", P::PageSize, true}};
constexpr TParamDesc kWait[] = {
    {"company", P::Company}, {"first", P::Date}, {"last", P::Date}, {"version", P::Version}};
constexpr TParamDesc kCopy[] = {
    {"company", P::Company}, {"source", P::Date}, {"target", P::Date}, {"supplier", P::Supplier}};

constexpr TParamDesc kReport[] = {{"report", P::Report}};
constexpr TParamDesc kReportRun[] = {{"report", P::Report}, {"values", P::ReportParams}};

constexpr RpcCode kLoginRules[] = {kLoginFailed};
// Shared by SetFornData and SetDataForn, so a code added here is announced for both.
constexpr RpcCode kEntryRules[] = {kDuplicate, kStale, kInvalidValue, kNotRegistered};
constexpr RpcCode kMasterRules[] = {kInvalidValue};
// The same month twice; an entry another writer adds meanwhile fails the whole copy.
constexpr RpcCode kCopyRules[] = {kInvalidValue, kDuplicate};
constexpr RpcCode kReportRules[] = {kReportUnknown, kReportRefused};
// The same refusals as for reading a definition, plus kReportStopped, which is listed only for the
// method that runs the query.
constexpr RpcCode kReportRunRules[] = {kReportUnknown, kReportRefused, kReportStopped};

// Each row gives name, parameters, result, resendSafe, needsSession and summary, then the refusals
// and the waits flag where they differ from the defaults. The two booleans stand side by side and
// are easily swapped: Login has both false, while a removal has false, true. The array size must
// follow the rows: with too many the code does not compile, with too few the rest become blank
// rows with a null name, which Methods would hand out too.
constexpr std::array<TMethodDesc, 21> kMethods{{
    {"Login", kLogin, R::Session, false, false,
     "Checks the operator's password and opens a session.", kLoginRules},
    {"GetFornForn", kMonth, R::Packet, true, true,
     "One row per supplier with an entry of the company in the period, by name."},
    {"GetDataData", kMonth, R::Packet, true, true,
     "One row per date with an entry of the company in the period, by date."},
    {"GetFornData", kSupplierMonth, R::Packet, true, true,
     "The supplier's entries of the company in the period, by date."},
    {"GetDataForn", kDay, R::Packet, true, true,
     "The entries of the company on that date with their supplier, by name."},
    {"GetFornMes", kSupplierMonth, R::Packet, true, true,
     "One row: the number of the supplier's entries in the period."},
    {"GetDataMes", kSupplierDay, R::Packet, true, true,
     "One row: the number of entries of the supplier on that date (0 or 1)."},
    {"GetDataAux", kDay, R::Packet, true, true, "One row per entry of the company on that date."},
    {"GetTotaisMes", kMonth, R::Packet, true, true,
     "The company's sums of the period in whole cents: one row per date, then one per "
     "supplier."},
    {"DeletaDataForn", kSupplierMonth, R::Nothing, false, true,
     "Removes the supplier's entries of the company in the period."},
    {"DeletaFornData", kDay, R::Nothing, false, true,
     "Removes every entry of the company on that date."},
    {"SetFornData", kChangeSet, R::Nothing, false, true,
     "Applies a change set of entries (supplier first), every change or none.", kEntryRules},
    {"SetDataForn", kChangeSet, R::Nothing, false, true,
     "Applies a change set of entries (date first), every change or none.", kEntryRules},
    {"SetFornForn", kChangeSet, R::Nothing, false, true,
     "Accepts a change set of supplier rows; stores nothing.", kMasterRules},
    {"SetDataData", kChangeSet, R::Nothing, false, true,
     "Accepts a change set of date rows; stores nothing.", kMasterRules},
    {"GetHistorico", kHistory, R::Page, true, true,
     "The recorded inserts, changes and removals of the company's entries dated in the period, "
     "of the supplier or of all suppliers when it is empty, in the order they were written: one "
     "page of at most limit rows (1000 when left out) after the key after (0: from the first); "
     "next is the key of the page that follows, null after the last."},
    {"CopiaMes", kCopy, R::Copy, false, true,
     "Copies the company's entries of the source date's month (of the supplier, or of all when "
     "it is empty) to the same days of the target date's month, every entry or none; entries "
     "already there are skipped and counted, and so are those that would fall on the day of an "
     "earlier one of the same supplier, each of them named.",
     kCopyRules},
    {"GetRelatorios",
     {},
     R::Packet,
     true,
     true,
     "One row per report definition the server holds (shipped with it or installed by an "
     "administrator), by code: the only ones it runs."},
    {"GetDefRelatorio", kReport, R::Definition, true, true,
     "The report's definition as the server holds it, the fields its query returns and the "
     "time limit of its reading.",
     kReportRules},
    {"GetRelatorio", kReportRun, R::Packet, true, true,
     "The report's rows, read by the server's own definition with the values given (the "
     "operator is the session's) in a read-only transaction under the time limit; only rows of "
     "the operator's companies.",
     kReportRunRules},
    {"AguardaAlteracoes",
     kWait,
     R::Changes,
     true,
     true,
     "Waits for stored changes of the company's entries: answers as soon as the company's "
     "version (raised by every stored change, by any server on the same database) differs from "
     "version, with the new version and the entries dated in the period that changed since "
     "(the last state of each: amount, or null when removed; operator and time), or after at "
     "most 25 s with the same version and no entry. Version 0 answers at once with the current "
     "version and no entry. In a batch it never waits: it is answered at once.",
     {},
     true},
}};

}  // namespace

// The span views the constant table, so it and the pointers the lookups return stay valid for the
// whole run.
std::span<const TMethodDesc> Methods() {
  return kMethods;
}

// Compares case-sensitively, so "login" does not find Login. The table is short enough for a walk
// from its start.
const TMethodDesc* FindMethod(QAnyStringView name) {
  for (const TMethodDesc& m : kMethods)
    if (name == QLatin1String(m.name)) return &m;
  return nullptr;
}

// The object name has 21 characters, so in "TSR01300.rdmPrevSaida.Login" the dot is at index 21
// and the view handed on starts at 22. A name that ends with that dot leaves an empty view, which
// matches no row.
const TMethodDesc* FindWireMethod(const QString& wireName) {
  const QLatin1String object(kServerObject);
  // The length test must come before the dot test: a name equal to the object alone has no
  // character at that index.
  if (!wireName.startsWith(object) || wireName.size() <= object.size() ||
      wireName[object.size()] != QLatin1Char('.'))
    return nullptr;
  // A view of the name, not a copy: every call looks its method up more than once.
  return FindMethod(QStringView(wireName).sliced(object.size() + 1));
}

// The pointer leads into the method's own parameter list, so its distance from the start of params
// is the parameter's position.
const TParamDesc* FindParam(const TMethodDesc& method, const QString& name) {
  for (const TParamDesc& p : method.params)
    if (name == QLatin1String(p.name)) return &p;
  return nullptr;
}

// Derives the list from the row, so a changed row changes its documented errors as well.
// GetFornForn, for example, gets kInvalidParams, kNotAuthenticated, kCompanyDenied,
// kReplyTooLarge, kDatabaseError, kDatabaseUnavailable and kInternalError; it has no refusals of
// its own and is a read, so kOutcomeUnknown is left out.
std::vector<RpcCode> MethodErrors(const TMethodDesc& method) {
  std::vector<RpcCode> out{kInvalidParams};
  if (method.needsSession) out.push_back(kNotAuthenticated);
  // A company argument, or the companies of a change set's rows.
  if (std::any_of(method.params.begin(), method.params.end(), [](const TParamDesc& p) {
        return p.type == P::Company || p.type == P::ChangeSet;
      }))
    out.push_back(kCompanyDenied);
  // Appended without looking for repeats, so a rule list must not name a code this method adds
  // itself.
  out.insert(out.end(), method.ruleErrors.begin(), method.ruleErrors.end());
  // These are the results that carry a packet of rows. A new result type with rows has to be added
  // here to announce this error.
  if (method.result == R::Packet || method.result == R::Page || method.result == R::Changes)
    out.push_back(kReplyTooLarge);
  out.push_back(kDatabaseError);
  out.push_back(kDatabaseUnavailable);
  // A read stores nothing; anything else may break while its change is committed.
  if (!method.resendSafe) out.push_back(kOutcomeUnknown);
  out.push_back(kInternalError);
  return out;
}

// The 0 for a password means no limit, while for dates, numbers and objects it means that a length
// does not apply; callers must not read it as a maximum of zero. The switch has no default, so a
// compiler that warns about unhandled enumerators points here when a type is added.
int MaxLength(TParamType type) {
  switch (type) {
    case P::Company:
      return 2;
    case P::Supplier:
      return 21;
    case P::Operator:
      return 30;
    case P::Report:
      return 20;
    case P::ReportParams:
    case P::Date:
    case P::ChangeSet:
    case P::Password:
    case P::Key:
    case P::PageSize:
    case P::Version:
      return 0;
  }
  return 0;
}

// Only Key and PageSize are optional in the table: a history call without them starts at key 0 and
// reads up to 1000 rows. For the other types the 0 is only a filler.
qint64 ParamDefault(TParamType type) {
  return type == P::PageSize ? kMaxPageRows : 0;
}

// Because optional parameters come last, the count is also the index of the first one that may be
// left out: 4 for GetHistorico, 0 for GetRelatorios.
int RequiredParams(const TMethodDesc& method) {
  return int(std::count_if(method.params.begin(), method.params.end(),
                           [](const TParamDesc& p) { return !p.optional; }));
}

// A value outside the enumerators falls through to a null string.
QString ParamLabel(TParamType type) {
  switch (type) {
    case P::Company:
      return QStringLiteral("empresa");
    case P::Supplier:
      return QStringLiteral("fornecedor");
    case P::Date:
      return QStringLiteral("data");
    case P::ChangeSet:
      return QStringLiteral("conjunto de alterações");
    case P::Operator:
      return QStringLiteral("operador");
    case P::Password:
      return QStringLiteral("senha");
    case P::Key:
      return QStringLiteral("posição");
    case P::PageSize:
      return QStringLiteral("limite");
    case P::Report:
      return QStringLiteral("relatório");
    case P::ReportParams:
      return QStringLiteral("valores do relatório");
    case P::Version:
      return QStringLiteral("versão");
  }
  return {};
}

}  // namespace ps::rpc

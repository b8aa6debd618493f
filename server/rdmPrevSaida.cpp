// The remote data module: its method table from call to work.

#include "server/rdmPrevSaida.h"

#include "rpc/RpcError.h"
#include "server/Arguments.h"
#include "server/ChangeSet.h"
#include "server/Entries.h"
#include "server/History.h"
#include "server/Reports.h"

#include <QJsonDocument>
#include <QScopeGuard>

#include <map>
#include <optional>
#include <utility>

namespace ps::server {

using rpc::ERpcError;

namespace {

// What a method's work gets: the checked arguments and the pieces that do the work.
struct TCall {
  TSessions& sessions;
  TEntries& entries;
  TCaller& caller;
  const TArguments& args;
  const QJsonArray& params;
  TReports& reports;
  QString Text(int index) const { return args.values[size_t(index)].toString(); }
  qint64 Whole(int index) const { return args.values[size_t(index)].toLongLong(); }
  // What the call log line adds for this call when it succeeds.
  QString note;
  TCallEffects* effects;
};

// Each handler gives the JSON text of its result.
using THandler = QByteArray (*)(TCall& call);

QByteArray NoResult() {
  return QByteArrayLiteral("{}");
}

// A detail change set: every company it touches is checked before anything is written.
QByteArray ApplyEntries(TCall& call) {
  const std::vector<TChange> changes = ParseChangeSet(call.args.changeSet, false);
  for (const TChange& c : changes) {
    if (c.op != TChange::Op::Insert) call.sessions.RequireCompany(call.caller, c.original.company);
    if (c.op != TChange::Op::Delete) call.sessions.RequireCompany(call.caller, c.values.company);
  }
  call.entries.Apply(changes, ChangeSetFile(call.args.changeSet));
  return NoResult();
}

// A master change set: its rows stand for entries that are written through the detail
// sets or the removal methods, so it stores nothing. Its companies are still checked.
QByteArray ApplyMaster(TCall& call) {
  for (const TChange& c : ParseChangeSet(call.args.changeSet, true)) {
    if (c.op == TChange::Op::Modify)
      throw ERpcError(rpc::kInvalidValue,
                      QStringLiteral("Esta lista não pode ser alterada; altere as previsões."));
    const TEntry& e = c.op == TChange::Op::Insert ? c.values : c.original;
    // A master row may come without a company, and then there is nothing to check.
    if (!e.company.isEmpty()) call.sessions.RequireCompany(call.caller, e.company);
  }
  return NoResult();
}

const std::map<QString, THandler>& Handlers() {
  static const std::map<QString, THandler> all = {
      {QStringLiteral("Login"),
       [](TCall& c) {
         return QJsonDocument(c.sessions.Login(c.params)).toJson(QJsonDocument::Compact);
       }},
      {QStringLiteral("GetFornForn"),
       [](TCall& c) { return c.entries.SuppliersOfPeriod(c.Text(0), c.Text(1), c.Text(2)); }},
      {QStringLiteral("GetDataData"),
       [](TCall& c) { return c.entries.DatesOfPeriod(c.Text(0), c.Text(1), c.Text(2)); }},
      {QStringLiteral("GetFornData"),
       [](TCall& c) {
         return c.entries.SupplierEntries(c.Text(0), c.Text(1), c.Text(2), c.Text(3));
       }},
      {QStringLiteral("GetDataForn"),
       [](TCall& c) { return c.entries.DateEntries(c.Text(0), c.Text(1)); }},
      {QStringLiteral("GetFornMes"),
       [](TCall& c) {
         return c.entries.CountOfSupplier(c.Text(0), c.Text(1), c.Text(2), c.Text(3));
       }},
      {QStringLiteral("GetDataMes"),
       [](TCall& c) { return c.entries.CountOfEntry(c.Text(0), c.Text(1), c.Text(2)); }},
      {QStringLiteral("GetDataAux"),
       [](TCall& c) { return c.entries.DatesOfDay(c.Text(0), c.Text(1)); }},
      {QStringLiteral("GetTotaisMes"),
       [](TCall& c) { return c.entries.TotalsOfPeriod(c.Text(0), c.Text(1), c.Text(2)); }},
      {QStringLiteral("DeletaDataForn"),
       [](TCall& c) {
         c.entries.RemoveSupplierPeriod(c.Text(0), c.Text(1), c.Text(2), c.Text(3));
         return NoResult();
       }},
      {QStringLiteral("DeletaFornData"),
       [](TCall& c) {
         c.entries.RemoveDay(c.Text(0), c.Text(1));
         return NoResult();
       }},
      {QStringLiteral("SetFornData"), ApplyEntries},
      {QStringLiteral("SetDataForn"), ApplyEntries},
      {QStringLiteral("SetFornForn"), ApplyMaster},
      {QStringLiteral("SetDataData"), ApplyMaster},
      {QStringLiteral("GetHistorico"),
       [](TCall& c) {
         return c.entries.History(c.Text(0), c.Text(1), c.Text(2), c.Text(3), c.Whole(4),
                                  c.Whole(5));
       }},
      {QStringLiteral("AguardaAlteracoes"),
       [](TCall& c) {
         const QString company = c.Text(0);
         const qint64 given = c.Whole(3);
         // Had anything changed meanwhile, the wait would have been woken.
         if (given != 0 && c.effects && c.effects->waitRanOut) return TEntries::NoChanges(given);
         TWaitHook* hook = c.effects && given != 0 ? c.effects->hook : nullptr;
         // The wait begins before the version is read, so no change can come between the
         // two unheard.
         std::uint64_t wait = hook ? hook->Wait(company, given) : 0;
         const auto drop = qScopeGuard([&] {
           if (wait) hook->Drop(wait);
         });
         const qint64 now = c.entries.Version(company);
         if (wait && now == given) {
           c.effects->waitId = std::exchange(wait, 0);
           return QByteArray();
         }
         // 0 asks for the version alone; one above the server's (a database put back from a
         // copy) is answered at once with the server's, so the caller starts again from it.
         return c.entries.ChangesSince(company, c.Text(1), c.Text(2), given == 0 ? now : given,
                                       now);
       }},
      {QStringLiteral("CopiaMes"),
       [](TCall& c) {
         const TCopyResult r = c.entries.CopyMonth(c.Text(0), c.Text(1), c.Text(2), c.Text(3));
         // The entries left out because of another on the same day are named in the log.
         if (!r.sameDay.empty()) {
           QStringList lines;
           for (const TCopySameDay& e : r.sameDay)
             lines << e.supplier + QLatin1Char(' ') + CopySameDayText(e);
           c.note = QStringLiteral("empresa %1: %2: %3")
                        .arg(c.Text(0), CopySummaryText(r), lines.join(QStringLiteral("; ")));
         }
         return QJsonDocument(r.ToJson()).toJson(QJsonDocument::Compact);
       }},
      {QStringLiteral("GetRelatorios"), [](TCall& c) { return c.reports.ListPacket(); }},
      {QStringLiteral("GetDefRelatorio"),
       [](TCall& c) { return c.reports.DefinitionReply(c.Text(0)); }},
      {QStringLiteral("GetRelatorio"),
       [](TCall& c) {
         return c.reports.Rows(c.Text(0), c.args.reportValues, c.caller.operatorName);
       }},
  };
  return all;
}

}  // namespace

bool TrdmPrevSaida::Runs(const QString& method) {
  return Handlers().count(method) > 0;
}

QStringList TrdmPrevSaida::RunNames() {
  QStringList out;
  for (const auto& entry : Handlers()) out << entry.first;
  return out;
}

QByteArray TrdmPrevSaida::Call(const rpc::TMethodDesc& method, const QJsonArray& params,
                               const QString& token, QString& operatorName, QString* callId,
                               QString* note, TCallEffects* effects) {
  const auto it = Handlers().find(QLatin1String(method.name));
  if (it == Handlers().end())
    throw ERpcError(rpc::kMethodNotFound,
                    QStringLiteral("Método desconhecido: %1.%2")
                        .arg(QLatin1String(rpc::kServerObject), QLatin1String(method.name)));
  // A read's statements (the session, the company, the rows) see one state of the database.
  std::optional<TReadTransaction> read;
  if (method.resendSafe && method.needsSession) read.emplace(ctx_);
  TSessions sessions(ctx_, options_);
  TCaller caller;
  TArguments args;
  // A read writes no history rows and needs no id for them (drawing one takes the shared
  // generator's lock).
  TCallStamp stamp{{}, QLatin1String(method.name), method.resendSafe ? QString() : NewCallId()};
  if (method.needsSession) {
    caller = sessions.Authenticate(token, FirstCompany(method, params));
    operatorName = caller.operatorName;
    stamp.operatorName = caller.operatorName;
    if (callId && !method.resendSafe) *callId = stamp.callId;
    args = ParseArguments(method, params);
    for (const QString& company : std::as_const(args.companies))
      sessions.RequireCompany(caller, company);
  } else if (!params.isEmpty() && params[0].isString()) {
    operatorName = params[0].toString().left(rpc::MaxLength(rpc::TParamType::Operator));
  }
  TEntries entries(ctx_, stamp);
  TReports reports(ctx_, options_);
  TCall call{sessions, entries, caller, args, params, reports, {}, effects};
  QByteArray result = it->second(call);
  if (note) *note = call.note;
  if (effects)
    effects->raised.insert(effects->raised.end(), entries.Raised().begin(), entries.Raised().end());
  return result;
}

}  // namespace ps::server

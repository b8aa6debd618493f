#pragma once
// The remote data module "TSR01300.rdmPrevSaida": the method table that turns one call into
// the session check, the checked arguments and the work of its method, on one thread's
// database connection.

#include "rpc/Methods.h"
#include "server/DbContext.h"
#include "server/Entries.h"
#include "server/Sessions.h"
#include "server/psServerExport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace ps::server {

// Where a waiting method leaves its wait: the transport that owes the call's reply.
class TWaitHook {
 public:
  // The wait for company's version to pass version begins; the id that drops it.
  virtual std::uint64_t Wait(const QString& company, qint64 version) = 0;
  virtual void Drop(std::uint64_t id) = 0;

 protected:
  ~TWaitHook() = default;
};

// What a call leaves for the transport besides its reply.
struct TCallEffects {
  // In: where a waiting method may leave its wait; without one it answers at once.
  TWaitHook* hook = nullptr;
  // In: the wait ran out; a waiting method answers that nothing changed, without reading.
  bool waitRanOut = false;
  // The versions its stored changes raised, for the calls that wait on them.
  std::vector<TVersionRaise> raised;
  // Out: the wait left with the hook (0: none). The reply is then owed: it is made by
  // the same call again, without a hook.
  std::uint64_t waitId = 0;
};

class PS_SERVER_EXPORT TrdmPrevSaida {
 public:
  TrdmPrevSaida(TDbContext& ctx, const TServiceOptions& options) : ctx_(ctx), options_(options) {}

  // Runs method for the bearer token (empty when none came). operatorName is set as soon as
  // it is known: the token's operator, or the one Login is asked for. ERpcError for anything
  // refused, with nothing stored. The result comes as its JSON text. callId, when given,
  // receives the id the history rows of a changing method carry (empty for a read); note,
  // what the call log line adds for the call (empty for most); effects, the rest. A call left
  // waiting (effects->waitId set) comes back with an empty text.
  QByteArray Call(const rpc::TMethodDesc& method, const QJsonArray& params, const QString& token,
                  QString& operatorName, QString* callId = nullptr, QString* note = nullptr,
                  TCallEffects* effects = nullptr);

  // Does the table run that method (every described method must be).
  static bool Runs(const QString& method);
  // The names of every method the table runs.
  static QStringList RunNames();

 private:
  TDbContext& ctx_;
  TServiceOptions options_;
};

}  // namespace ps::server

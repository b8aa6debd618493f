#pragma once
// The remote data module "TSR01300.rdmPrevSaida": the method table that turns one call into
// the session check, the checked arguments and the work of its method, on one thread's
// database connection.

#include "DbContext.h"
#include "Sessions.h"
#include "rpc/Methods.h"
#include "server/psServerExport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace ps::server {

class PS_SERVER_EXPORT TrdmPrevSaida {
 public:
  TrdmPrevSaida(TDbContext& ctx, const TServiceOptions& options) : ctx_(ctx), options_(options) {}

  // Runs method for the bearer token (empty when none came). operatorName is set as soon as
  // it is known: the token's operator, or the one Login is asked for. ERpcError for anything
  // refused, with nothing stored. The result comes as its JSON text. callId, when given,
  // receives the id the history rows of a changing method carry (empty for a read); note,
  // what the call log line adds for the call (empty for most).
  QByteArray Call(const rpc::TMethodDesc& method, const QJsonArray& params, const QString& token,
                  QString& operatorName, QString* callId = nullptr, QString* note = nullptr);

  // Does the table run that method (every described method must be).
  static bool Runs(const QString& method);
  // The names of every method the table runs.
  static QStringList RunNames();

 private:
  TDbContext& ctx_;
  TServiceOptions options_;
};

}  // namespace ps::server

#pragma once
// The remote data module "TSR01300.rdmPrevSaida": login, the check of a caller's token, and
// the thirteen methods of the forecast screen, on one thread's database connection.

#include "DbContext.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ps::server {

inline constexpr const char* kServerObject = "TSR01300.rdmPrevSaida";

struct TServiceOptions {
  qint64 tokenTtlSeconds = 12 * 3600;
};

// Who is calling: from a valid token. The companies are asked of the database as they
// come up, so an operator allowed many companies costs no more than one allowed a few.
class TCaller {
 public:
  TCaller() = default;
  TCaller(TDbContext* ctx, QString operatorName)
      : operatorName(std::move(operatorName)), ctx_(ctx) {}
  QString operatorName;
  bool MayUse(const QString& company) const;
  // An answer already read with the session, so the call does not ask again.
  void Know(const QString& company, bool allowed) { known_.insert(company, allowed); }

 private:
  TDbContext* ctx_ = nullptr;
  mutable QHash<QString, bool> known_;
};

class TrdmPrevSaida {
 public:
  TrdmPrevSaida(TDbContext& ctx, const TServiceOptions& options) : ctx_(ctx), options_(options) {}

  // Is method (without the server object prefix) one of the thirteen, or Login?
  static bool HasMethod(const QString& method);

  // (operator, password) -> {"token","operator","companies","expiresAt"}.
  QJsonObject Login(const QJsonArray& params);
  // The caller of a bearer token; ERpcError(kNotAuthenticated) when absent, unknown or
  // expired. A non-null company is looked up in the same statement as the session.
  TCaller Authenticate(const QString& token, const QString& company = QString());
  // The company argument of a call, when the method takes one first and it is well formed;
  // null otherwise.
  static QString FirstCompany(const QString& method, const QJsonArray& params);
  // One of the thirteen methods; ERpcError for anything refused, with nothing stored.
  QJsonObject Call(const QString& method, const QJsonArray& params, const TCaller& caller);

 private:
  TDbContext& ctx_;
  TServiceOptions options_;
};

}  // namespace ps::server

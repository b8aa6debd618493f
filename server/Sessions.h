#pragma once
// Operators' sessions: the login that opens one, the check of a bearer token, and the
// operator's access to a company, read from the database on every call.

#include "DbContext.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ps::server {

struct TServiceOptions {
  qint64 tokenTtlSeconds = 12 * 3600;
};

// Who is calling: from a valid token, with the company answers read so far in this call.
struct TCaller {
  QString operatorName;
  QHash<QString, bool> companies;
};

class TSessions {
 public:
  TSessions(TDbContext& ctx, const TServiceOptions& options) : ctx_(ctx), options_(options) {}

  // (operator, password) -> {"token","operator","companies","expiresAt"}; kInvalidParams for
  // a malformed call, kLoginFailed for a refused one.
  QJsonObject Login(const QJsonArray& params);
  // The caller of a bearer token; ERpcError(kNotAuthenticated) when absent, unknown or
  // expired. A non-null company is looked up in the same statement as the session.
  TCaller Authenticate(const QString& token, const QString& company = QString());
  // ERpcError(kCompanyDenied) unless the caller may use company; asks the database once per
  // company and call.
  void RequireCompany(TCaller& caller, const QString& company);

 private:
  TDbContext& ctx_;
  TServiceOptions options_;
};

}  // namespace ps::server

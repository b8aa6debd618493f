#pragma once
// Operators' sessions: the login that opens one, the check of a bearer token, and the
// operator's access to a company. What the database answers for a token is kept by the
// worker thread for at most a second (SessionCache.h), so a known token costs no round trip
// while any change to it made by any process still counts within that second.

#include "server/DbContext.h"
#include "server/psServerExport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

namespace ps::server {

struct PS_SERVER_EXPORT TServiceOptions {
  qint64 tokenTtlSeconds = 12 * 3600;
  // The most bytes one reply body takes (a batch's as a whole): a read past it is refused
  // with kReplyTooLarge.
  size_t maxReplyBytes = size_t(4) << 20;
  // The shipped report definitions ("<code>.json"); empty: none shipped.
  QString reportsDir;
  // The longest a report's reading may take before it is stopped.
  int reportTimeLimitSeconds = 30;
  // The most bytes the rows of one report's reading take, in place of maxReplyBytes: a
  // month of a large office is far past what the screens' reads need.
  size_t maxReportReplyBytes = size_t(64) << 20;
};

// Who is calling: from a valid token, with the company answers read so far (shared with the
// thread's session cache, which drops them with the session after a second).
struct PS_SERVER_EXPORT TCaller {
  QString operatorName;
  std::shared_ptr<QHash<QString, bool>> companies = std::make_shared<QHash<QString, bool>>();
};

class PS_SERVER_EXPORT TSessions {
 public:
  TSessions(TDbContext& ctx, const TServiceOptions& options) : ctx_(ctx), options_(options) {}

  // (operator, password) -> {"token","operator","companies","expiresAt"}; kInvalidParams for
  // a malformed call, kLoginFailed for a refused one.
  QJsonObject Login(const QJsonArray& params);
  // The caller of a bearer token; ERpcError(kNotAuthenticated) when absent, unknown or
  // expired. A non-null company is looked up in the same statement as the session.
  TCaller Authenticate(const QString& token, const QString& company = QString());
  // ERpcError(kCompanyDenied) unless the caller may use company; asks the database when no
  // answer for it is known from the last second.
  void RequireCompany(TCaller& caller, const QString& company);

 private:
  TDbContext& ctx_;
  TServiceOptions options_;
};

}  // namespace ps::server

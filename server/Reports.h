#pragma once
// The report definitions the application server holds, and the reading of a report's rows.
//
// A report runs only from a definition held here: shipped in the server's reports folder
// ("<code>.json") or installed by an administrator (prevsaida-server report install), kept in
// the table RELATORIO, where it takes the place of a shipped one of the same code and is seen
// by every server of the database. A desk never sends a query: what a clerk keeps of his own
// changes the layout only. Every reading binds the operator from the session, runs the
// definition's one SELECT in a read-only transaction under the time limit, reads none of the
// server's own tables, and gives back only the rows of the operator's companies (the query
// must return CDEMPRESA).

#include "report/TReportDefinition.h"
#include "server/DbContext.h"
#include "server/Sessions.h"
#include "server/psServerExport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace ps::server {

struct THeldReport {
  QString code;
  QString title;
  QByteArray json;
  bool installed = false;  // from RELATORIO; else shipped
};

class PS_SERVER_EXPORT TReports {
 public:
  TReports(TDbContext& ctx, const TServiceOptions& options) : ctx_(ctx), options_(options) {}

  // Every definition held, by code. A shipped file that cannot be read as a definition is
  // left out.
  std::vector<THeldReport> Held();
  // ERpcError(kReportUnknown) when none is held for code.
  THeldReport Find(const QString& code);
  // The fields the definition's query returns (upper case), once the query keeps the rules
  // of reports on this database; ERpcError(kReportRefused) naming the rule it breaks.
  QStringList Check(const report::TReportDefinition& definition);

  // The method results, as JSON text: the list as a packet (CDRELATORIO, NMTITULO); one
  // definition with its fields and time limit; the rows of a reading as a packet.
  QByteArray ListPacket();
  QByteArray DefinitionReply(const QString& code);
  QByteArray Rows(const QString& code, const QJsonObject& values, const QString& operatorName);

 private:
  TDbContext& ctx_;
  TServiceOptions options_;
};

// While it lives, a reading on this thread asks gone whether the client that wants it has
// gone away, and stops if so: its reply would reach nobody.
class PS_SERVER_EXPORT TClientWatch {
 public:
  explicit TClientWatch(std::function<bool()> gone);
  ~TClientWatch();
  TClientWatch(const TClientWatch&) = delete;
  TClientWatch& operator=(const TClientWatch&) = delete;
};

// The administration of definitions. InstallReport checks the text (as a definition and
// against this database) and keeps it under its code, replacing one installed before;
// returns the code. RemoveReport removes the installed one (the shipped one of that code, if
// any, is used again); false when none was installed. ReportsText lists what is held, for
// the terminal. EPsError with a Portuguese message when refused.
PS_SERVER_EXPORT QString InstallReport(TDbContext& ctx, const TServiceOptions& options,
                                       const QByteArray& json);
PS_SERVER_EXPORT bool RemoveReport(TDbContext& ctx, const QString& code);
PS_SERVER_EXPORT QString ReportsText(TDbContext& ctx, const TServiceOptions& options);

}  // namespace ps::server

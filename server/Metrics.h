#pragma once
// The server's counters for GET /metrics, in the Prometheus text format (docs/deploy.md):
// calls by method and outcome with their durations, login refusals and lockouts; the
// gauges (open connections, sessions, database reconnects) are read when the text is made.

#include "server/psServerExport.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace ps::server {

// What the scrape reads at its moment.
struct TGauges {
  int openConnections = 0;
  int waitingCalls = 0;            // calls waiting for changes (AguardaAlteracoes)
  std::optional<qint64> sessions;  // open sessions in the database; none when it is away
  bool databaseReady = false;
};

// One server's; every call may count from any thread.
class PS_SERVER_EXPORT TMetrics {
 public:
  TMetrics();
  ~TMetrics();
  TMetrics(const TMetrics&) = delete;
  TMetrics& operator=(const TMetrics&) = delete;

  // A call by its wire name ("TSR01300.rdmPrevSaida.GetFornForn"), its error code (0 for
  // success) and how long it took.
  void Call(const QString& method, int code, double seconds);
  // A login refused before its password was checked: "espera" (delay), "bloqueio" (address
  // locked out) or "ocupado" (too many waiting).
  void LoginRefused(const char* reason);
  void Lockouts(int n);

  QByteArray Text(const TGauges& gauges) const;

 private:
  struct TCounters;
  std::unique_ptr<TCounters> c_;
};

}  // namespace ps::server

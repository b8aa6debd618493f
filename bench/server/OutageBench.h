#pragma once
// bench_abuse's phases of a server outliving its database and its largest replies:
//   5. 8 clients each sending 3 batches of 50 history pages of a month of 100,000 history
//      rows: every reply within the reply limit (or a clear -32014), the server's memory
//      below 200 MB throughout and back near its quiet size afterwards; the same bytes
//      served by the minimal server are the floor.
//   6. 8 clients reading and writing while the database goes away: PostgreSQL (a cluster of
//      the bench's own) restarted, then stopped and started 5 s later; or the SQLite file
//      moved away and back. Every client succeeds again within 5 s of the database
//      accepting connections (a fresh connection's own time is the floor); no write
//      reported stored is missing, none is stored twice.

#include "BenchSupport.h"

namespace ps::bench {

// Each returns false when a figure is missed (after printing it).
bool HistoryBurstPhase(const QString& dbUrl, const TPlacement& place, const QString& program,
                       bool longForm);
bool DatabaseOutagePhase(const QString& dbUrl, const TPlacement& place, const QString& program,
                         bool longForm);

}  // namespace ps::bench

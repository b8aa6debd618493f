#pragma once
// What the writers of the history rows share (History.cpp, Entries.cpp).

#include <QString>

namespace ps::server {

// The columns of PREVSAIDAHIST that a writer fills, in this order.
extern const QString kHistoryColumns;

// The server's time of a change: UTC, ISO text to the millisecond.
QString HistoryNow();

// The id that the history rows of one call share: 64 random bits, as 16 hex digits.
QString NewCallId();

}  // namespace ps::server

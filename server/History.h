#pragma once
// What the writers of the history rows share (History.cpp, Entries.cpp).

#include "server/psServerExport.h"

#include <QString>

namespace ps::server {

// The columns of PREVSAIDAHIST that a writer fills, in this order.
extern PS_SERVER_EXPORT const QString kHistoryColumns;

// The server's time of a change: UTC, ISO text to the millisecond.
PS_SERVER_EXPORT QString HistoryNow();

// The id that the history rows of one call share: 64 random bits, as 16 hex digits.
PS_SERVER_EXPORT QString NewCallId();

}  // namespace ps::server

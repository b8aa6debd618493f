#pragma once
// How a recorded change of an entry reads to a clerk, alike on the screen and in the
// server's command line.

#include "common/psCommonExport.h"

#include <QString>
#include <QVariant>

namespace ps {

// The operation codes the server stores: I (insert), A (change), E (removal).
// "Inclusão", "Alteração", "Exclusão"; the code itself for any other.
PS_COMMON_EXPORT QString HistoryOperationText(const QString& code);

// The server's UTC time "2026-12-19T14:05:09.123" as local "19/12/2026 11:05:09";
// the text as it came when it is not such a time.
PS_COMMON_EXPORT QString HistoryTimeText(const QString& isoUtc);

// An amount of the history: "1.234,56", or "-" when there is none (before an insert,
// after a removal).
PS_COMMON_EXPORT QString HistoryAmountText(const QVariant& amount);

}  // namespace ps

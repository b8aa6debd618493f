#pragma once
// The technical detail of a failure (a database driver's or the system's text, mostly in
// English) is for whoever reads the program's log, not for the clerk, who reads the
// Portuguese message: it goes through Qt's logging, which the desktop host writes to its log
// file and the server to its standard error (the journal).

#include "common/psCommonExport.h"

#include <QLoggingCategory>
#include <QString>

namespace ps {

// Q_DECLARE_LOGGING_CATEGORY(lcDetail), exported (Qt 6.4 has no macro for it).
PS_COMMON_EXPORT const QLoggingCategory& lcDetail();

// One warning line "<what> Detalhe: <detail>" in the category prevsaida.detail.
PS_COMMON_EXPORT void LogDetail(const QString& what, const QString& detail);

// The user's message thrown as E (EPsError or one derived from it), its detail logged.
template <class E>
[[noreturn]] void ThrowWithDetail(const QString& message, const QString& detail) {
  LogDetail(message, detail);
  throw E(message);
}

}  // namespace ps

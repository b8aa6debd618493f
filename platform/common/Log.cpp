// The program's log of technical detail.

#include "common/Log.h"

namespace ps {

Q_LOGGING_CATEGORY(lcDetail, "prevsaida.detail")

void LogDetail(const QString& what, const QString& detail) {
  qCWarning(lcDetail).noquote() << what + QStringLiteral(" Detalhe: ") + detail;
}

}  // namespace ps

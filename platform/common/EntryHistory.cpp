// How a recorded change of an entry reads to a clerk.

#include "common/EntryHistory.h"

#include "common/NumUtils.h"

#include <QDateTime>

namespace ps {

// Turns the raw code, time and amount of a recorded change into display text, passing unknown
// codes and unreadable times through unchanged.
QString HistoryOperationText(const QString& code) {
  if (code == QLatin1String("I")) return QStringLiteral("Inclusão");
  if (code == QLatin1String("A")) return QStringLiteral("Alteração");
  if (code == QLatin1String("E")) return QStringLiteral("Exclusão");
  return code;
}

QString HistoryTimeText(const QString& isoUtc) {
  QDateTime t = QDateTime::fromString(isoUtc, Qt::ISODateWithMs);
  if (!t.isValid()) return isoUtc;
  // Text without a zone suffix parses as local time; relabelling it as UTC, clock unchanged, must
  // precede the conversion.
  t.setTimeSpec(Qt::UTC);
  return t.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString HistoryAmountText(const QVariant& amount) {
  if (amount.isNull() || !amount.isValid()) return QStringLiteral("-");
  return FormatFloatBR(QStringLiteral("#,##0.00"), amount.toDouble());
}

}  // namespace ps

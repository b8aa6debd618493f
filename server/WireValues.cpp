#include "WireValues.h"

#include "common/DateUtils.h"

#include <QDate>

#include <cmath>

namespace ps::server {

namespace {
// OLE day counts of 0100-01-01 and 9999-12-31, the range the encoding defines.
constexpr double kFirstOleDay = -657434;
constexpr double kLastOleDay = 2958465;
}  // namespace

std::optional<QString> IsoDay(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double d = value.toDouble();
  if (!std::isfinite(d) || d != std::floor(d) || d < kFirstOleDay || d > kLastOleDay)
    return std::nullopt;
  return OleToDate(d).toString(Qt::ISODate);
}

double OleDay(const QVariant& column) {
  const QDate d = column.metaType().id() == QMetaType::QDate
                      ? column.toDate()
                      : QDate::fromString(column.toString().left(10), Qt::ISODate);
  return DateToOle(d);
}

QString IsoOfColumn(const QVariant& column) {
  return column.metaType().id() == QMetaType::QDate ? column.toDate().toString(Qt::ISODate)
                                                    : column.toString().left(10);
}

QString ShownDate(const QString& iso) {
  return QDate::fromString(iso, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
}

}  // namespace ps::server

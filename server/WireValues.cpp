// Values as they travel and as the database keeps them.

#include "server/WireValues.h"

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
  // Written by hand: QDate's ISO text goes through a printf-style formatter, a tenth of a
  // read's cost on the server. The range above keeps the year at four digits.
  int year = 0, month = 0, day = 0;
  OleToDate(d).getDate(&year, &month, &day);
  const char16_t text[] = {char16_t('0' + year / 1000),
                           char16_t('0' + year / 100 % 10),
                           char16_t('0' + year / 10 % 10),
                           char16_t('0' + year % 10),
                           u'-',
                           char16_t('0' + month / 10),
                           char16_t('0' + month % 10),
                           u'-',
                           char16_t('0' + day / 10),
                           char16_t('0' + day % 10)};
  return QString(reinterpret_cast<const QChar*>(text), 10);
}

QString IsoOfColumn(const QVariant& column) {
  return column.metaType().id() == QMetaType::QDate ? column.toDate().toString(Qt::ISODate)
                                                    : column.toString().left(10);
}

QString ShownDate(const QString& iso) {
  return QDate::fromString(iso, Qt::ISODate).toString(QStringLiteral("dd/MM/yyyy"));
}

}  // namespace ps::server

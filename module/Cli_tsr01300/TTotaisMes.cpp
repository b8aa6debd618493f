// The sums of one company-month, in whole cents, as the server adds them up.

#include "Cli_tsr01300/TTotaisMes.h"

#include "common/DateUtils.h"
#include "common/NumUtils.h"

#include <cmath>

namespace Cli_tsr01300 {

// Clearing first makes a second load replace the sums, and loaded_ is set only after the last row,
// so an exception on the way leaves Loaded() false. The three fields are fetched once and follow
// the row that the scope in the loop selects.
void TTotaisMes::Load(const ps::TClientDataSet& sums) {
  Clear();
  const ps::TField& day = sums.FieldByName(QStringLiteral("DTPREVSAIDA"));
  const ps::TField& supplier = sums.FieldByName(QStringLiteral("CDFORNECED"));
  const ps::TField& cents = sums.FieldByName(QStringLiteral("VRCENTAVOS"));
  for (int row = 0; row < sums.RecordCount(); ++row) {
    const ps::TClientDataSet::DisplayRecordScope at(sums, row);
    // Whole cents travel as floats; exact up to 2^53.
    const qint64 value = std::llround(cents.AsFloat());
    // The date alone decides the kind of row. Rows that share a key add up: 1050 and 250 for one
    // day give 1300.
    if (!day.IsNull())
      days_[ps::OleToDate(day.AsDateTime())] += value;
    else
      suppliers_[supplier.AsString()] += value;
  }
  loaded_ = true;
}

void TTotaisMes::Clear() {
  days_.clear();
  suppliers_.clear();
  loaded_ = false;
}

// Adds the days only; the supplier sums split the same month another way and would count it twice.
qint64 TTotaisMes::Mes() const {
  qint64 total = 0;
  for (const qint64 v : days_) total += v;
  return total;
}

std::vector<ps::TBar> TTotaisMes::Dias(const QDate& first, const QDate& last) const {
  std::vector<ps::TBar> bars;
  for (QDate d = first; d.isValid() && d <= last; d = d.addDays(1))
    bars.push_back({QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0')), Dia(d)});
  return bars;
}

QString ReaisBR(qint64 cents) {
  return QStringLiteral("R$ ") +
         ps::FormatFloatBR(QStringLiteral("#,##0.00"), double(cents) / 100.0);
}

}  // namespace Cli_tsr01300

#pragma once
// The sums of one company-month as the server adds them up (GetTotaisMes), in whole cents:
// what the screen's totals show and what its outflow chart draws, so the two never differ.

#include "data/TClientDataSet.h"
#include "ui/BarChart.h"

#include <QDate>
#include <QMap>
#include <QString>

#include <vector>

namespace Cli_tsr01300 {

class TTotaisMes {
 public:
  // Takes the rows of a GetTotaisMes packet: a date row (supplier empty) sums a day, a
  // supplier row (date empty) sums a supplier.
  void Load(const ps::TClientDataSet& sums);
  void Clear();
  bool Loaded() const { return loaded_; }

  qint64 Mes() const;
  qint64 Dia(const QDate& day) const { return days_.value(day); }
  qint64 Fornecedor(const QString& supplier) const { return suppliers_.value(supplier); }
  // One bar per day from first to last, days without entries at zero, labelled by the
  // day's number ("05").
  std::vector<ps::TBar> Dias(const QDate& first, const QDate& last) const;

 private:
  QMap<QDate, qint64> days_;
  QMap<QString, qint64> suppliers_;
  bool loaded_ = false;
};

// An amount in cents as the screen shows money: "R$ 1.234,56".
QString ReaisBR(qint64 cents);

}  // namespace Cli_tsr01300

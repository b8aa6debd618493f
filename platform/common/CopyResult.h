#pragma once
// What a month copy did, as the server's reply carries it and as it reads to a clerk, alike
// in the copy's message on the screen and in the server's log.

#include "common/psCommonExport.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace ps {

// An entry not copied because an earlier entry of the same supplier falls on the same day
// of the target month (30/01 and 31/01 both on 28/02: the 30th's is copied). Dates are OLE
// day counts.
struct TCopySameDay {
  QString supplier;  // code
  QString name;      // the supplier's name; empty when it is not registered
  double date = 0;   // of the entry not copied
  double amount = 0;
  double target = 0;  // the day of the target month both fall on
  double kept = 0;    // date of the entry copied to that day
};

struct PS_COMMON_EXPORT TCopyResult {
  int copied = 0;
  // Every entry not copied, those of sameDay included, as the reply has always counted it;
  // AlreadyThere() is what the target month had before.
  int existing = 0;
  std::vector<TCopySameDay> sameDay;

  int AlreadyThere() const { return existing - int(sameDay.size()); }

  // {"copied": N, "existing": M, "sameDay": [{"supplier", "name", "date", "amount", "target",
  // "kept"}, ...]}; a reply without "sameDay" reads as none.
  QJsonObject ToJson() const;
  static TCopyResult FromJson(const QJsonObject& object);
};

// "24 previsões copiadas, 0 já existiam", then, when some fell on one day,
// ", 1 não copiada: cairia no mesmo dia de outra do mesmo fornecedor" (singular for one only).
PS_COMMON_EXPORT QString CopySummaryText(const TCopyResult& result);
// "Juliana Araújo: 31/01/2027 (20.608,86) cairia em 28/02/2027, junto com a de 30/01/2027";
// the supplier's code when it has no name.
PS_COMMON_EXPORT QString CopySameDayText(const TCopySameDay& entry);

}  // namespace ps

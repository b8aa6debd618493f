// What a month copy did, as its reply carries it and as a clerk reads it.

#include "common/CopyResult.h"

#include "common/DateUtils.h"
#include "common/NumUtils.h"

#include <QJsonArray>

namespace ps {

// Carries the outcome of a month copy through JSON and words it in Portuguese. ToJson and FromJson
// mirror each other key by key, so a key renamed in one must be renamed in the other; the same-day
// entries keep their order. CopySummaryText condenses the counts into one line, while
// CopySameDayText words a single entry that was not copied.
QJsonObject TCopyResult::ToJson() const {
  QJsonArray entries;
  for (const TCopySameDay& e : sameDay)
    entries.append(QJsonObject{{QStringLiteral("supplier"), e.supplier},
                               {QStringLiteral("name"), e.name},
                               {QStringLiteral("date"), e.date},
                               {QStringLiteral("amount"), e.amount},
                               {QStringLiteral("target"), e.target},
                               {QStringLiteral("kept"), e.kept}});
  return {{QStringLiteral("copied"), copied},
          {QStringLiteral("existing"), existing},
          {QStringLiteral("sameDay"), entries}};
}

TCopyResult TCopyResult::FromJson(const QJsonObject& object) {
  TCopyResult r;
  r.copied = object.value(QStringLiteral("copied")).toInt();
  r.existing = object.value(QStringLiteral("existing")).toInt();
  // Without the key toArray() gives an empty array, so the loop is skipped and AlreadyThere()
  // equals existing.
  for (const QJsonValue& v : object.value(QStringLiteral("sameDay")).toArray()) {
    const QJsonObject e = v.toObject();
    // Filled by position: the order must stay that of TCopySameDay's fields. The last four are all
    // doubles, so swapping two would still compile.
    r.sameDay.push_back(
        {e.value(QStringLiteral("supplier")).toString(), e.value(QStringLiteral("name")).toString(),
         e.value(QStringLiteral("date")).toDouble(), e.value(QStringLiteral("amount")).toDouble(),
         e.value(QStringLiteral("target")).toDouble(), e.value(QStringLiteral("kept")).toDouble()});
  }
  return r;
}

QString CopySummaryText(const TCopyResult& result) {
  // Portuguese takes the singular for one only; zero reads plural.
  const auto count = [](int n, const char* one, const char* many) {
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
  };
  // With existing 3 and one same-day entry this reads "2 já existiam", and the entry is told apart
  // below.
  QString text = count(result.copied, "previsão copiada", "previsões copiadas") +
                 QStringLiteral(", ") + count(result.AlreadyThere(), "já existia", "já existiam");
  const int apart = int(result.sameDay.size());
  if (apart > 0)
    text += QStringLiteral(", ") +
            count(apart, "não copiada: cairia no mesmo dia de outra do mesmo fornecedor",
                  "não copiadas: cairiam no mesmo dia de outra do mesmo fornecedor");
  return text;
}

QString CopySameDayText(const TCopySameDay& entry) {
  // One arg() call with all the texts replaces the markers in a single pass, so a "%2" inside a
  // supplier's name stays as it is.
  return QStringLiteral("%1: %2 (%3) cairia em %4, junto com a de %5")
      .arg(entry.name.trimmed().isEmpty() ? entry.supplier : entry.name.trimmed(),
           FormatDateBR(entry.date), FormatFloatBR(QStringLiteral("#,##0.00"), entry.amount),
           FormatDateBR(entry.target), FormatDateBR(entry.kept));
}

}  // namespace ps

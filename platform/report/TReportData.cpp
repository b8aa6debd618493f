// The rows of a report.

#include "report/TReportData.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/JsonReader.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDate>
#include <QLocale>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

namespace ps::report {

namespace {

// A value as it is compared: its kind first (empty, number, text), then the number or the
// text's collation key.
struct TSortValue {
  // 0 is empty, 1 a number or date, 2 a text; Compare orders kinds by these numbers. text is
  // filled only for kind 2, and Compare dereferences it on that basis.
  int kind = 0;
  double number = 0;
  std::optional<QCollatorSortKey> text;
};

// The type of the value itself decides its kind, not a declared column type, so one column may
// hold several kinds.
TSortValue SortValueOf(const QVariant& v, const QCollator& collator) {
  TSortValue out;
  if (v.isNull()) return out;
  switch (v.metaType().id()) {
    case QMetaType::QString:
      out.kind = 2;
      out.text = collator.sortKey(v.toString());
      return out;
    case QMetaType::QDate:
      out.kind = 1;
      // Julian days rise by one per calendar day, so dates compare as plain numbers: 2000-01-01 is
      // 2451545 and the next day 2451546.
      out.number = double(v.toDate().toJulianDay());
      return out;
    default:
      out.kind = 1;
      out.number = v.toDouble();
      return out;
  }
}

// Returns below 0, 0 or above 0. Two empty values are equal, which leaves the decision to the next
// key.
int Compare(const TSortValue& a, const TSortValue& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.kind == 1) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
  if (a.kind == 2) return a.text->compare(*b.text);
  return 0;
}

}  // namespace

TReportData TReportData::FromPacket(QByteArrayView json) {
  TReportData out;
  // Runs parallel to out.fields: true where the column's numbers are day counts to turn into
  // QDate. Its size is also the width each row must have.
  std::vector<bool> dates;
  try {
    JsonReader in(json.data(), json.data() + json.size());
    bool fieldsRead = false;
    in.Members([&](const QString& key) {
      if (key == QLatin1String("fields")) {
        in.Elements([&] {
          QString name, type;
          in.Members([&](const QString& member) {
            // "name" and "type" may come in either order, since the field is added only after its
            // whole object is read.
            if (member == QLatin1String("name"))
              name = in.String().toUpper();
            else if (member == QLatin1String("type"))
              type = in.String();
            else
              in.Skip();
          });
          out.fields << name;
          dates.push_back(type == QLatin1String("datetime"));
        });
        fieldsRead = true;
      } else if (key == QLatin1String("rows")) {
        // The rows are converted as they are read, which needs the column count and types already
        // known; hence "fields" has to precede "rows" in the packet.
        if (!fieldsRead) in.Fail(QStringLiteral("\"rows\" antes de \"fields\""));
        // A text equal to the one above it in its column is shared, not copied: a report's
        // names repeat down the page.
        std::vector<QString> last(dates.size());
        std::vector<std::string> lastRaw(dates.size());
        in.Elements([&] {
          QVariantList row;
          row.reserve(qsizetype(dates.size()));
          in.Elements([&] {
            const size_t column = size_t(row.size());
            // Checked before the column indexes last, lastRaw and dates, which have no element
            // beyond the declared fields.
            if (column >= dates.size()) in.Fail(QStringLiteral("linha com valores demais"));
            const char c = in.PeekChar();
            if (c == '"') {
              const char* raw = nullptr;
              size_t rawLen = 0;
              QString text = in.String(&raw, &rawLen);
              // Compares the undecoded bytes with those last kept for this column. On a match the
              // earlier QString is appended, so both rows share one buffer and the newly decoded
              // copy is dropped.
              if (raw && lastRaw[column].size() == rawLen &&
                  std::memcmp(lastRaw[column].data(), raw, rawLen) == 0) {
                row << last[column];
                return;
              }
              lastRaw[column] = raw ? std::string(raw, rawLen) : std::string();
              last[column] = text;
              row << text;
            } else if (c == 'n') {
              in.Literal("null");
              row << QVariant();
            } else {
              const double v = in.Number();
              row << (dates[column] ? QVariant(OleToDate(v)) : QVariant(v));
            }
          });
          // Catches rows that are too short; too long ones were stopped at their first extra
          // value.
          if (size_t(row.size()) != dates.size())
            in.Fail(QStringLiteral("linha com %1 valores para %2 campos")
                        .arg(row.size())
                        .arg(dates.size()));
          out.rows.push_back(std::move(row));
        });
      } else {
        in.Skip();
      }
    });
  } catch (const JsonReader::Error& e) {
    throw EPsError(QStringLiteral("Resposta inválida do servidor de aplicação para o relatório: %1")
                       .arg(e.why));
  }
  return out;
}

// Works in three steps: collects a comparison value per row for each usable key, sorts row numbers
// by them, then moves the rows into that order. Collation keys are thus built once per row and not
// at each comparison.
void SortRows(TReportData& data, const std::vector<TSortKey>& keys) {
  struct TColumnKey {
    bool descending;
    std::vector<TSortValue> values;
  };
  QCollator collator{QLocale(QLocale::Portuguese, QLocale::Brazil)};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<TColumnKey> columns;
  for (const TSortKey& k : keys) {
    const int index = data.Index(k.field);
    // Index gives -1 for a field the data lacks.
    if (index < 0) continue;
    TColumnKey column{k.descending, {}};
    column.values.reserve(data.rows.size());
    for (const QVariantList& row : data.rows)
      column.values.push_back(SortValueOf(row.value(index), collator));
    columns.push_back(std::move(column));
  }
  if (columns.empty()) return;
  std::vector<size_t> order(data.rows.size());
  std::iota(order.begin(), order.end(), size_t(0));
  // Stability is what keeps rows equal under all keys in their original order.
  std::stable_sort(order.begin(), order.end(), [&columns](size_t a, size_t b) {
    for (const TColumnKey& c : columns) {
      const int r = Compare(c.values[a], c.values[b]);
      // A descending key reverses the kinds too, so its texts come first and its empty values
      // last.
      if (r != 0) return c.descending ? r > 0 : r < 0;
    }
    return false;
  });
  std::vector<QVariantList> sorted;
  sorted.reserve(order.size());
  // order holds each row number exactly once, so no row is read after it has been moved from.
  for (const size_t i : order) sorted.push_back(std::move(data.rows[i]));
  data.rows = std::move(sorted);
}

}  // namespace ps::report

#include "report/TReportData.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QDate>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <optional>

namespace ps::report {

namespace {

// A value as it is compared: its kind first (empty, number, text), then the number or the
// text's collation key.
struct TSortValue {
  int kind = 0;
  double number = 0;
  std::optional<QCollatorSortKey> text;
};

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
      out.number = double(v.toDate().toJulianDay());
      return out;
    default:
      out.kind = 1;
      out.number = v.toDouble();
      return out;
  }
}

int Compare(const TSortValue& a, const TSortValue& b) {
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.kind == 1) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
  if (a.kind == 2) return a.text->compare(*b.text);
  return 0;
}

}  // namespace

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
  std::stable_sort(order.begin(), order.end(), [&columns](size_t a, size_t b) {
    for (const TColumnKey& c : columns) {
      const int r = Compare(c.values[a], c.values[b]);
      if (r != 0) return c.descending ? r > 0 : r < 0;
    }
    return false;
  });
  std::vector<QVariantList> sorted;
  sorted.reserve(order.size());
  for (const size_t i : order) sorted.push_back(std::move(data.rows[i]));
  data.rows = std::move(sorted);
}

}  // namespace ps::report

// A bar chart of amounts with pt-BR numbers.

#include "ui/BarChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLocale>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace ps {

// Turns amounts in cents into a bar chart and reads them back. NewBarChart collects values, labels
// and the highest amount in one pass, then adds the series to the chart before attaching axes, as
// Qt requires. BarCents and BarLabels find the first bar set and the category axis by type, so
// they need no state besides the chart.
QChart* NewBarChart(const QString& title, const QString& categoryTitle, const QString& valueTitle,
                    const QString& setName, const std::vector<TBar>& bars) {
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->legend()->hide();
  // The value axis labels follow the locale: thousands dot, decimal comma.
  chart->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
  chart->setLocalizeNumbers(true);

  auto* set = new QBarSet(setName);
  QStringList labels;
  qint64 highest = 0;
  for (const TBar& b : bars) {
    set->append(double(b.cents) / 100.0);
    labels << b.label;
    highest = std::max(highest, b.cents);
  }
  auto* series = new QBarSeries;
  series->append(set);

  chart->addSeries(series);

  auto* days = new QBarCategoryAxis;
  // Labels need to be distinct, because the axis skips a category it already holds.
  days->append(labels);
  days->setTitleText(categoryTitle);
  chart->addAxis(days, Qt::AlignBottom);
  series->attachAxis(days);

  auto* amounts = new QValueAxis;
  amounts->setTitleText(valueTitle);
  amounts->setLabelFormat(QStringLiteral("%.2f"));
  amounts->setMin(0);
  // Room above the highest bar; an empty month still gets a readable axis.
  amounts->setMax(highest > 0 ? double(highest) / 100.0 * 1.1 : 1.0);
  // Needs the range set first, since it widens that range to round tick values: a highest bar of
  // 100000 cents gives a maximum of 1100 before rounding.
  amounts->applyNiceNumbers();
  chart->addAxis(amounts, Qt::AlignLeft);
  series->attachAxis(amounts);
  return chart;
}

namespace {
// Null when the chart has no bar series with a set in it; BarCents then returns an empty list.
const QBarSet* FirstSet(const QChart& chart) {
  for (QAbstractSeries* s : chart.series())
    if (auto* bars = qobject_cast<QBarSeries*>(s); bars && bars->count() > 0)
      return bars->barSets().first();
  return nullptr;
}
}  // namespace

// Rounds instead of truncating: 29 cents is stored as 0.29, and 0.29 * 100 comes out just under
// 29, which a plain cast would make 28.
std::vector<qint64> BarCents(const QChart& chart) {
  std::vector<qint64> out;
  if (const QBarSet* set = FirstSet(chart))
    for (int i = 0; i < set->count(); ++i) out.push_back(std::llround(set->at(i) * 100.0));
  return out;
}

QStringList BarLabels(const QChart& chart) {
  for (QAbstractAxis* a : chart.axes(Qt::Horizontal))
    if (auto* categories = qobject_cast<QBarCategoryAxis*>(a)) return categories->categories();
  return {};
}

}  // namespace ps

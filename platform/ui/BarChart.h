#pragma once
// A bar chart of amounts, one bar per category, with pt-BR numbers on the value axis
// ("1.234,56"). The screen shows it in a chart view; the report engine draws the same chart
// on a page, so both look alike.

#include "ui/psUiExport.h"

#include <QString>
#include <QStringList>

#include <vector>

class QChart;

namespace ps {

struct TBar {
  QString label;  // category axis text, such as "05" or "05/03"
  qint64 cents = 0;
};

// A new chart (the caller owns it): title, axis titles, one bar set named setName. Values
// are shown in reais; the chart draws without animation, so a page or a picture taken at
// once shows it whole.
PS_UI_EXPORT QChart* NewBarChart(const QString& title, const QString& categoryTitle,
                                 const QString& valueTitle, const QString& setName,
                                 const std::vector<TBar>& bars);

// The amounts of a chart's first bar set, in cents as read from its values (for checks).
PS_UI_EXPORT std::vector<qint64> BarCents(const QChart& chart);
// The category labels of a chart made by NewBarChart.
PS_UI_EXPORT QStringList BarLabels(const QChart& chart);

}  // namespace ps

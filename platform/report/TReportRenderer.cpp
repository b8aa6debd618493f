// A report laid out page by page and drawn from that layout.

#include "report/TReportRenderer.h"

#include "report/TPdfWriter.h"

#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/MaskUtils.h"
#include "common/NumUtils.h"

#include <QAbstractAxis>
#include <QChart>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGraphicsScene>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QRawFont>
#include <QRegularExpression>
#include <QTextLayout>
#include <QThread>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ps::report {

namespace {

// Column widths are given in millimetres, while the painter's unit is the point: 25.4 mm is 72
// points.
constexpr double kMmToPt = 72.0 / 25.4;
// The strips, in points, that Layout takes from the page height and PaintPage draws in. Together
// they take 80 points, so a printable height of 780 leaves 700 for bands.
constexpr double kHeaderH = 46;
constexpr double kColumnHeaderH = 16;
constexpr double kFooterH = 18;
constexpr double kGroupIndent = 10;

// One source for the band heights: BreakPages counts with them and PaintPage moves down by them. A
// height changed in only one of the two places would make the bands overrun the footer or leave
// gaps.
TBandHeights Heights(double body) {
  TBandHeights h;
  h.body = body;
  h.groupHeader = 15;
  h.detail = 12;
  h.groupFooter = 15;
  h.grandTotal = 20;
  return h;
}

// A font with its metrics, made once. Report text is laid out glyph by glyph from the
// font's character map: tens of thousands of short cells, where full text shaping would
// cost most of the printing time. Text with a character the font lacks goes the long way.
struct TStyle {
  QFont font;
  QFontMetricsF metrics;
  QRawFont raw;
  quint32 ellipsis = 0;
  double ellipsisAdvance = 0;
  // Half of ascent less descent: a line's baseline below its centre. Asking the metrics takes
  // the font database's lock each time.
  double centreToBaseline = 0;

  // The glyph and advance of each character of the first blocks of Unicode (Latin to
  // general punctuation), asked of the font once for all when the style is made: a long
  // report's cells then cost no call into it, and pages may be drawn on several threads.
  // False for a character outside them.
  static constexpr char16_t kCached = 0x2100;
  std::vector<std::pair<quint32, double>> cache;
  bool Glyph(QChar c, quint32* glyph, double* advance) const {
    if (c.unicode() >= cache.size()) return false;
    *glyph = cache[c.unicode()].first;
    *advance = cache[c.unicode()].second;
    return true;
  }
};

// Guards the font engines, which pages drawn on several threads share: the styles as they
// are made, and text that the cached glyphs cannot show.
std::mutex& FontMutex() {
  static std::mutex m;
  return m;
}

const TStyle& Style(int pixels, bool bold = false) {
  static std::map<std::pair<int, bool>, TStyle> styles;
  std::lock_guard lock(FontMutex());
  auto it = styles.find({pixels, bold});
  if (it == styles.end()) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    // The font's own advances, unrounded: a cell is as wide on the printer as in the PDF.
    f.setHintingPreference(QFont::PreferNoHinting);
    TStyle style{f, QFontMetricsF(f), QRawFont::fromFont(f), 0, 0, 0, {}};
    style.centreToBaseline = (style.metrics.ascent() - style.metrics.descent()) / 2;
    if (style.raw.isValid()) {
      QString all;
      for (char16_t c = 1; c < TStyle::kCached; ++c) all += QChar(c);
      const QList<quint32> glyphs = style.raw.glyphIndexesForString(all);
      const QList<QPointF> advances = style.raw.advancesForGlyphIndexes(glyphs);
      if (glyphs.size() == all.size() && advances.size() == all.size()) {
        style.cache.assign(TStyle::kCached, {0, 0.0});
        for (qsizetype i = 0; i < all.size(); ++i)
          style.cache[size_t(i + 1)] = {glyphs[i], advances[i].x()};
      }
      const QList<quint32> e = style.raw.glyphIndexesForString(QStringLiteral("…"));
      if (e.size() == 1 && e[0] != 0) {
        style.ellipsis = e[0];
        style.ellipsisAdvance = style.raw.advancesForGlyphIndexes(e).value(0).x();
      }
    }
    it = styles.emplace(std::make_pair(pixels, bold), std::move(style)).first;
  }
  return it->second;
}

// Every style the pages use, made on the calling thread before pages are drawn on others:
// a font engine belongs to the thread that made it and goes when that thread ends.
void MakeStyles() {
  for (const auto& [pixels, bold] :
       {std::pair{14, true}, {9, false}, {9, true}, {8, false}, {8, true}})
    Style(pixels, bold);
}

// A name not listed here, an empty one included, gives A4.
QPageSize::PageSizeId SizeId(const QString& name) {
  if (name == QLatin1String("A3")) return QPageSize::A3;
  if (name == QLatin1String("A5")) return QPageSize::A5;
  if (name == QLatin1String("Letter")) return QPageSize::Letter;
  if (name == QLatin1String("Legal")) return QPageSize::Legal;
  return QPageSize::A4;
}

Qt::Alignment AlignOf(TAlign a) {
  switch (a) {
    case TAlign::Left:
      return Qt::AlignLeft;
    case TAlign::Center:
      return Qt::AlignHCenter;
    case TAlign::Right:
      return Qt::AlignRight;
  }
  return Qt::AlignLeft;
}

// An OLE day count, a QDate or ISO text as a day count (0 when none).
double DayOf(const QVariant& v) {
  if (v.isNull()) return 0;
  switch (v.metaType().id()) {
    case QMetaType::QDate:
      return DateToOle(v.toDate());
    case QMetaType::QDateTime:
      return DateToOle(v.toDateTime().date());
    case QMetaType::QString: {
      // Only the first ten characters are read, so "2024-03-01T10:30:00" counts as the day
      // 2024-03-01. Text that is not an ISO date gives 0, which ChartBars takes as no date.
      const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
      return d.isValid() ? DateToOle(d) : 0;
    }
    default:
      return v.toDouble();
  }
}

}  // namespace

// One page as it is drawn: what the printer, the preview, an image and the PDF file all
// draw, so every output shows the same page. Points from the top left of the paint area.
struct TReportDocument::TDrawing {
  // A cell's text on one line: its glyphs in the style's font at their positions, under a
  // frame (a turned amount of the chart); glyphs empty when the font lacks a character,
  // so it is laid out by Qt with the fonts that have it.
  struct TText {
    const TStyle* style;
    QString text;
    qsizetype first = 0, count = 0;  // its glyphs and their positions in the page's lists
    QPointF origin;                  // the baseline's start
    QTransform frame;
  };
  // A line, or a box filled with its colour.
  struct TMark {
    QLineF line;
    double width = 0;
    QRectF box;
    QColor fill;
  };
  std::vector<TMark> marks;  // in the order drawn
  std::optional<QRectF> chart;
  std::vector<TText> texts;  // over everything else
  // The glyphs of every text of the page, one after the other, and their positions.
  QList<quint32> glyphs;
  QList<QPointF> positions;

  void Line(const QPointF& a, const QPointF& b, double width) {
    marks.push_back({QLineF(a, b), width, {}, {}});
  }
  void Box(const QRectF& r, const QColor& color) { marks.push_back({{}, 0, r, color}); }
  // Text on one line in r, cut with an ellipsis when it does not fit, centred vertically.
  void Text(const TStyle& style, const QRectF& r, const QString& text, Qt::Alignment align,
            const QTransform& frame = QTransform()) {
    if (text.isEmpty()) return;
    const double baseline = r.center().y() + style.centreToBaseline;
    const auto place = [&](double width) {
      return (align & Qt::AlignRight)     ? r.right() - width
             : (align & Qt::AlignHCenter) ? r.center().x() - width / 2
                                          : r.left();
    };
    // The glyphs go straight into the page's lists, their advances where their positions
    // will be.
    const qsizetype first = glyphs.size();
    double width = 0;
    bool missing = !style.raw.isValid() || style.ellipsis == 0;
    for (qsizetype i = 0; i < text.size() && !missing; ++i) {
      quint32 g = 0;
      double advance = 0;
      if (!style.Glyph(text[i], &g, &advance)) {
        // Beyond the cached blocks: the font tells.
        glyphs.resize(first);
        positions.resize(first);
        std::lock_guard lock(FontMutex());
        const QList<quint32> own = style.raw.glyphIndexesForString(text);
        glyphs.append(own);
        positions.append(style.raw.advancesForGlyphIndexes(own));
        width = 0;
        for (qsizetype k = first; k < positions.size(); ++k) width += positions[k].x();
        missing = own.isEmpty() || own.contains(0u);
        break;
      }
      missing = g == 0;
      glyphs.append(g);
      positions.append(QPointF(advance, 0));
      width += advance;
    }
    if (missing) {
      glyphs.resize(first);
      positions.resize(first);
      std::lock_guard lock(FontMutex());
      QString shown = text;
      double width = style.metrics.horizontalAdvance(shown);
      if (width > r.width()) {
        shown = style.metrics.elidedText(text, Qt::ElideRight, r.width());
        width = style.metrics.horizontalAdvance(shown);
      }
      texts.push_back({&style, shown, first, 0, QPointF(place(width), baseline), frame});
      return;
    }
    QString shown = text;
    if (width > r.width()) {
      while (glyphs.size() > first && width + style.ellipsisAdvance > r.width()) {
        width -= positions.last().x();
        glyphs.removeLast();
        positions.removeLast();
      }
      glyphs.append(style.ellipsis);
      positions.append(QPointF(style.ellipsisAdvance, 0));
      width += style.ellipsisAdvance;
      // What the glyphs read as: the characters kept and the ellipsis.
      const QList<uint> chars = text.toUcs4();
      shown = QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()),
                                glyphs.size() - first - 1) +
              QStringLiteral("…");
    }
    // The advances become the glyphs' positions, in place.
    double x = place(width);
    for (qsizetype k = first; k < positions.size(); ++k) {
      const double advance = positions[k].x();
      positions[k] = QPointF(x, baseline);
      x += advance;
    }
    texts.push_back({&style, shown, first, glyphs.size() - first, positions[first], frame});
  }
  // "Página N de M" and the title under a line at the bottom of every page.
  void Footer(const QSizeF& size, const QString& title, int number, int count) {
    const double w = size.width();
    const double fy = size.height() - kFooterH;
    Line(QPointF(0, fy + 2), QPointF(w, fy + 2), 0.5);
    const TStyle& st = Style(8);
    Text(st, QRectF(0, fy + 4, w / 2, kFooterH - 4), title, Qt::AlignLeft);
    Text(st, QRectF(w / 2, fy + 4, w / 2, kFooterH - 4),
         QStringLiteral("Página %1 de %2").arg(number).arg(count), Qt::AlignRight);
  }
};

// The chart of a page, made for its area (a scene of its own: it owns the chart).
struct TChartScene {
  QGraphicsScene scene;
  QChart* chart = nullptr;
  QRectF local;
};

TReportDocument::TReportDocument(TReportDefinition definition, TReportData data,
                                 QMap<QString, QString> paramTexts, QString operatorName,
                                 QDateTime printedAt)
    : definition_(std::move(definition)),
      data_(std::move(data)),
      paramTexts_(std::move(paramTexts)),
      operator_(std::move(operatorName)),
      printedAt_(std::move(printedAt)) {
  // Looks up each column's place in the rows once. Both lists run parallel to the columns, with -1
  // for a field the query did not return or a column without a kind field. The members are read
  // here because the constructor's arguments have already been moved from.
  for (const TColumnDef& c : definition_.columns) {
    columnIndex_.push_back(data_.Index(c.field));
    kindIndex_.push_back(c.kindField.isEmpty() ? -1 : data_.Index(c.kindField));
  }
}

QPageLayout TReportDocument::DefaultPageLayout() const {
  const TPageSetup& s = definition_.page;
  return QPageLayout(
      QPageSize(SizeId(s.size)), s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
      QMarginsF(s.marginLeft, s.marginTop, s.marginRight, s.marginBottom), QPageLayout::Millimeter);
}

QString TReportDocument::FormatValue(const QVariant& value, TColumnFormat format,
                                     const QString& kind) {
  // A null prints as blank; without this an amount would show as zero.
  if (value.isNull()) return {};
  switch (format) {
    case TColumnFormat::Text:
      return value.toString();
    case TColumnFormat::Date:
      return FormatDateBR(DayOf(value));
    case TColumnFormat::Amount:
      return FormatFloatBR(QStringLiteral("#,##0.00"), value.toDouble());
    case TColumnFormat::TaxId:
      // The row's kind value picks the mask; kind plays no part in the other formats.
      return FormatMaskText(PictPess(kind), value.toString());
  }
  return value.toString();
}

QString TReportDocument::Fill(const QString& text, int row) const {
  // One per thread: pages are drawn on several.
  thread_local const QRegularExpression re(
      QStringLiteral("\\{([A-Za-z_][A-Za-z0-9_]*)(?::([a-z]+))?\\}"));
  QString out;
  qsizetype from = 0;
  auto it = re.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += text.mid(from, m.capturedStart() - from);
    from = m.capturedEnd();
    const QString name = m.captured(1).toUpper();
    const QString how = m.captured(2);
    if (name.startsWith(QLatin1String("P_")) && paramTexts_.contains(name)) {
      out += paramTexts_.value(name);
      continue;
    }
    const int index = data_.Index(name);
    if (index < 0 || row < 0 || row >= int(data_.rows.size())) continue;
    const QVariant v = data_.rows[std::size_t(row)].value(index);
    if (how == QLatin1String("date"))
      out += FormatValue(v, TColumnFormat::Date);
    else if (how == QLatin1String("weekday"))
      out += NomeSemana(DayOf(v));
    else if (how == QLatin1String("amount"))
      out += FormatValue(v, TColumnFormat::Amount);
    else {
      // As its column shows it, when it has one.
      bool done = false;
      for (std::size_t c = 0; c < definition_.columns.size() && !done; ++c)
        if (definition_.columns[c].field == name) {
          const int k = kindIndex_[c];
          out += FormatValue(v, definition_.columns[c].format,
                             k < 0 ? QString() : data_.rows[std::size_t(row)].value(k).toString());
          done = true;
        }
      if (!done) out += v.toString();
    }
  }
  return out + text.mid(from);
}

// The specs keep the order of the definition's groups, because a band's level is later used as an
// index into those groups. Fields the query lacks stay in the sums as -1 instead of being dropped;
// otherwise the totals would shift against the field names they are printed under.
std::vector<TGroupSpec> TReportDocument::GroupSpecs() const {
  std::vector<TGroupSpec> out;
  for (const TGroupDef& g : definition_.groups) {
    TGroupSpec s;
    s.field = data_.Index(g.field);
    s.footer = !g.footer.isEmpty();
    for (const QString& f : g.sums) s.sums.push_back(data_.Index(f));
    out.push_back(s);
  }
  return out;
}

TTotalSpec TReportDocument::TotalSpec() const {
  TTotalSpec t;
  // A definition without a total caption prints no grand total, even if it names fields to sum.
  t.shown = !definition_.totalCaption.isEmpty();
  for (const QString& f : definition_.totalSums) t.sums.push_back(data_.Index(f));
  return t;
}

std::vector<TPage> TReportDocument::Layout(const QSizeF& size) const {
  const double body = size.height() - kHeaderH - kColumnHeaderH - kFooterH;
  std::vector<TPage> pages = BreakPages(data_, GroupSpecs(), TotalSpec(), Heights(body));
  if (definition_.chart.shown) {
    // The chart gets a page of its own at the end, with no bands. It counts in "Página N de M",
    // and it is added even when there are no bars to show.
    TPage chart;
    chart.chart = true;
    pages.push_back(chart);
  }
  return pages;
}

// Adds the value field per day. The map keeps the days in date order, which is the order of the
// bars; a day without rows gets no bar. Three rows of 0.10 on one day add up to exactly 30 cents.
std::vector<TBar> TReportDocument::ChartBars() const {
  const TChartDef& c = definition_.chart;
  const int dateIndex = data_.Index(c.dateField);
  const int valueIndex = data_.Index(c.valueField);
  if (!c.shown || dateIndex < 0 || valueIndex < 0) return {};
  // Each amount to the cent first, then whole cents added: no float drift over many rows.
  std::map<QDate, qint64> days;
  for (const QVariantList& row : data_.rows) {
    const double day = DayOf(row.value(dateIndex));
    // Rows without a usable date are left out of the chart, although they still print on the
    // pages.
    if (day <= 0) continue;
    days[OleToDate(day)] += std::llround(row.value(valueIndex).toDouble() * 100.0);
  }
  // The days of one month by their number alone: a month's labels then fit side by side.
  const bool oneMonth = !days.empty() &&
                        days.begin()->first.year() == days.rbegin()->first.year() &&
                        days.begin()->first.month() == days.rbegin()->first.month();
  // A chart from 1 to 31 March is labelled "01" to "31"; one from 28 February to 2 March needs the
  // month and starts with "28/02".
  std::vector<TBar> bars;
  for (const auto& [day, cents] : days)
    bars.push_back(
        {day.toString(oneMonth ? QStringLiteral("dd") : QStringLiteral("dd/MM")), cents});
  return bars;
}

std::unique_ptr<TChartScene> TReportDocument::ChartScene(const QSizeF& size) const {
  const TChartDef& c = definition_.chart;
  auto out = std::make_unique<TChartScene>();
  out->chart = NewBarChart(c.title.isEmpty() ? QStringLiteral("Saídas por dia") : c.title,
                           QStringLiteral("Dia"), QStringLiteral("Valor (R$)"),
                           QStringLiteral("Saídas"), ChartBars());
  out->scene.addItem(out->chart);
  // The chart keeps room for the day labels, but cuts them to "…" once the bars are narrow
  // (a month on a portrait page): they are drawn below, each in its bar's slot.
  for (QAbstractAxis* axis : out->chart->axes(Qt::Horizontal))
    axis->setLabelsColor(Qt::transparent);
  out->local = QRectF(QPointF(0, 0), size);
  out->chart->setGeometry(out->local);
  out->scene.setSceneRect(out->local);
  return out;
}

void TReportDocument::ChartLabels(TDrawing& page, const QRectF& area) const {
  const std::unique_ptr<TChartScene> scene = ChartScene(area.size());
  QChart* chart = scene->chart;
  // Each bar's day below it and its amount above it, as the columns print money ("107,00",
  // not "107"); the amount upright when the bar is too narrow for it.
  if (chart->series().isEmpty()) return;
  const std::vector<TBar> bars = ChartBars();
  const TStyle& st = Style(8);
  const double slot = bars.empty() ? 0 : chart->plotArea().width() / double(bars.size());
  const double bottom = chart->plotArea().bottom() + area.top();
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double value = double(bars[i].cents) / 100.0;
    const QString text = FormatValue(value, TColumnFormat::Amount);
    const QPointF top =
        chart->mapToPosition(QPointF(double(i), value), chart->series().first()) + area.topLeft();
    const double width = st.metrics.horizontalAdvance(text) + 4;
    page.Text(st, QRectF(top.x() - slot / 2, bottom + 3, slot, 10), bars[i].label,
              Qt::AlignHCenter);
    if (width <= slot) {
      page.Text(st, QRectF(top.x() - slot / 2, top.y() - 14, slot, 12), text, Qt::AlignHCenter);
      continue;
    }
    QTransform turned;
    turned.translate(top.x(), top.y() - 3);
    turned.rotate(-90);
    page.Text(st, QRectF(0, -6, width, 12), text, Qt::AlignLeft, turned);
  }
}

TReportDocument::TDrawing TReportDocument::Draw(const QSizeF& size, const TPage& page, int number,
                                                int count) const {
  TDrawing d;
  const double w = size.width();
  // Page header: title and period on the left, when and by whom on the right.
  const TStyle* st = &Style(14, true);
  d.Text(*st, QRectF(0, 0, w * 0.65, 20), definition_.title, Qt::AlignLeft);
  st = &Style(9);
  d.Text(*st, QRectF(0, 20, w * 0.65, 14), Fill(definition_.subtitle, -1), Qt::AlignLeft);
  st = &Style(8);
  d.Text(
      *st, QRectF(w * 0.6, 2, w * 0.4, 12),
      QStringLiteral("Emitido em %1").arg(printedAt_.toString(QStringLiteral("dd/MM/yyyy hh:mm"))),
      Qt::AlignRight);
  d.Text(*st, QRectF(w * 0.6, 14, w * 0.4, 12), QStringLiteral("Operador: ") + operator_,
         Qt::AlignRight);
  d.Text(*st, QRectF(w * 0.6, 26, w * 0.4, 12), definition_.code, Qt::AlignRight);
  d.Line(QPointF(0, kHeaderH - 4), QPointF(w, kHeaderH - 4), 1.0);
  if (page.chart) {
    d.chart = QRectF(0, kHeaderH, w, size.height() - kHeaderH - kFooterH);
    ChartLabels(d, *d.chart);
    d.Footer(size, definition_.title, number, count);
    return d;
  }

  // Column positions, scaled down together when they are wider than the page.
  double total = 0;
  for (const TColumnDef& c : definition_.columns) total += c.widthMm * kMmToPt;
  const double scale = total > w ? w / total : 1.0;
  std::vector<QRectF> cols;
  double x = 0;
  for (const TColumnDef& c : definition_.columns) {
    const double cw = c.widthMm * kMmToPt * scale;
    cols.emplace_back(x, 0, cw, 0);
    x += cw;
  }
  const auto cell = [&cols](std::size_t c, double y, double h) {
    return QRectF(cols[c].x() + 2, y, cols[c].width() - 4, h);
  };

  double y = kHeaderH;
  st = &Style(8, true);
  for (std::size_t c = 0; c < cols.size(); ++c)
    d.Text(*st, cell(c, y, kColumnHeaderH - 2), definition_.columns[c].caption,
           AlignOf(definition_.columns[c].align));
  d.Line(QPointF(0, y + kColumnHeaderH - 1), QPointF(w, y + kColumnHeaderH - 1), 0.5);
  y += kColumnHeaderH;

  const TBandHeights h = Heights(0);
  // Sums go under the column of their field; the caption takes the room before the first.
  const auto drawSums = [&](const QStringList& fields, const std::vector<double>& sums,
                            const QString& caption, double top, double height, double indent) {
    std::size_t first = cols.size();
    for (std::size_t c = 0; c < cols.size(); ++c)
      if (fields.contains(definition_.columns[c].field)) first = std::min(first, c);
    const double captionEnd = first < cols.size() ? cols[first].x() : w;
    d.Text(*st, QRectF(indent + 2, top, captionEnd - indent - 4, height), caption, Qt::AlignLeft);
    for (qsizetype s = 0; s < fields.size() && std::size_t(s) < sums.size(); ++s)
      for (std::size_t c = 0; c < cols.size(); ++c)
        if (definition_.columns[c].field == fields[s]) {
          d.Line(QPointF(cols[c].x() + 2, top + 1), QPointF(cols[c].right() - 2, top + 1), 0.5);
          d.Text(*st, cell(c, top, height),
                 FormatValue(sums[std::size_t(s)], definition_.columns[c].format),
                 AlignOf(definition_.columns[c].align));
        }
  };

  for (const TBand& band : page.bands) {
    const QVariantList empty;
    const QVariantList& row = band.row >= 0 && band.row < int(data_.rows.size())
                                  ? data_.rows[std::size_t(band.row)]
                                  : empty;
    switch (band.kind) {
      case TBand::GroupHeader: {
        const double indent = band.level * kGroupIndent;
        if (band.level == 0) d.Box(QRectF(0, y + 1, w, h.groupHeader - 2), QColor(230, 230, 230));
        st = &Style(band.level == 0 ? 9 : 8, true);
        QString text = Fill(definition_.groups[std::size_t(band.level)].header, band.row);
        if (band.continued) text += QStringLiteral(" (continuação)");
        d.Text(*st, QRectF(indent + 2, y, w - indent - 4, h.groupHeader), text, Qt::AlignLeft);
        y += h.groupHeader;
        break;
      }
      case TBand::Detail: {
        st = &Style(8);
        for (std::size_t c = 0; c < cols.size(); ++c) {
          const TColumnDef& col = definition_.columns[c];
          const int i = columnIndex_[c];
          const int k = kindIndex_[c];
          d.Text(*st, cell(c, y, h.detail),
                 i < 0 ? QString()
                       : FormatValue(row.value(i), col.format,
                                     k < 0 ? QString() : row.value(k).toString()),
                 AlignOf(col.align));
        }
        y += h.detail;
        break;
      }
      case TBand::GroupFooter: {
        const TGroupDef& g = definition_.groups[std::size_t(band.level)];
        st = &Style(8, true);
        drawSums(g.sums, band.sums, Fill(g.footer, band.row), y, h.groupFooter,
                 band.level * kGroupIndent);
        y += h.groupFooter;
        break;
      }
      case TBand::GrandTotal: {
        st = &Style(9, true);
        d.Line(QPointF(0, y + 2), QPointF(w, y + 2), 0.5);
        drawSums(definition_.totalSums, band.sums, definition_.totalCaption, y + 3,
                 h.grandTotal - 3, 0);
        y += h.grandTotal;
        break;
      }
    }
  }

  d.Footer(size, definition_.title, number, count);
  return d;
}

void TReportDocument::Paint(QPainter& p, const TDrawing& page) const {
  for (const TDrawing::TMark& m : page.marks) {
    if (m.fill.isValid()) {
      p.fillRect(m.box, m.fill);
      continue;
    }
    p.setPen(QPen(Qt::black, m.width));
    p.drawLine(m.line);
  }
  if (page.chart) {
    const std::unique_ptr<TChartScene> chart = ChartScene(page.chart->size());
    chart->scene.render(&p, *page.chart, chart->local);
  }
  // The glyphs by style, each set drawn at once: one text object per style and page instead
  // of one per cell keeps the printer's file quick to write.
  std::map<const TStyle*, std::pair<QList<quint32>, QList<QPointF>>> runs;
  p.setPen(Qt::black);
  for (const TDrawing::TText& t : page.texts) {
    if (t.count == 0) {
      if (!t.frame.isIdentity()) {
        p.save();
        p.setTransform(t.frame, true);
      }
      if (p.font() != t.style->font) p.setFont(t.style->font);
      p.drawText(t.origin, t.text);
      if (!t.frame.isIdentity()) p.restore();
    } else if (!t.frame.isIdentity()) {
      p.save();
      p.setTransform(t.frame, true);
      QGlyphRun run;
      run.setRawFont(t.style->raw);
      run.setGlyphIndexes(page.glyphs.mid(t.first, t.count));
      run.setPositions(page.positions.mid(t.first, t.count));
      p.drawGlyphRun(QPointF(0, 0), run);
      p.restore();
    } else {
      auto& run = runs[t.style];
      run.first.append(page.glyphs.mid(t.first, t.count));
      run.second.append(page.positions.mid(t.first, t.count));
    }
  }
  for (auto& [style, run] : runs) {
    QGlyphRun glyphs;
    glyphs.setRawFont(style->raw);
    glyphs.setGlyphIndexes(run.first);
    glyphs.setPositions(run.second);
    p.drawGlyphRun(QPointF(0, 0), glyphs);
  }
}

void TReportDocument::Write(TPdfWriter& pdf, const TDrawing& page) const {
  for (const TDrawing::TMark& m : page.marks) {
    if (m.fill.isValid())
      pdf.FillRect(m.box, m.fill);
    else
      pdf.Line(m.line.p1(), m.line.p2(), m.width);
  }
  if (page.chart)
    pdf.Paint([&](QPainter& p) {
      const std::unique_ptr<TChartScene> chart = ChartScene(page.chart->size());
      chart->scene.render(&p, *page.chart, chart->local);
    });
  for (const TDrawing::TText& t : page.texts) {
    if (t.count > 0) {
      pdf.Glyphs(t.style->raw, page.glyphs.constData() + t.first, t.count, t.origin, t.text,
                 Qt::black, t.frame);
      continue;
    }
    // A character the report's font lacks: Qt's layout finds fonts that have it; each of
    // its runs reads as the characters its font has.
    QTextLayout layout(t.text, t.style->font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) continue;
    const QList<uint> chars = t.text.toUcs4();
    for (const QGlyphRun& run : layout.glyphRuns()) {
      const QRawFont raw = run.rawFont();
      QString text;
      for (const quint32 g : run.glyphIndexes()) {
        for (const uint c : chars) {
          const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
          if (raw.supportsCharacter(c) && raw.glyphIndexesForString(one).value(0) == g) {
            text += one;
            break;
          }
        }
      }
      const QList<quint32> glyphs = run.glyphIndexes();
      if (glyphs.isEmpty()) continue;
      pdf.Glyphs(raw, glyphs.constData(), glyphs.size(),
                 run.positions().first() + t.origin - QPointF(0, line.ascent()),
                 text.toUcs4().size() == glyphs.size() ? text : QString(), Qt::black, t.frame);
    }
  }
}

QString TReportDocument::Creator() {
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral("Previsão de Saída")
                           : QStringLiteral("Previsão de Saída %1").arg(version);
}

bool TReportDocument::Print(QPagedPaintDevice& device, const TPageProgress& progress) const {
  const QRectF paint = device.pageLayout().paintRect(QPageLayout::Point);
  const std::vector<TPage> pages = Layout(paint.size());
  // A PDF printer's file names the report and the program, in its information and in the XMP
  // metadata of PDF/A-1b.
  if (auto* printer = dynamic_cast<QPrinter*>(&device)) {
    printer->setDocName(definition_.title);
    printer->setCreator(Creator());
    printer->setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
  }
  QPainter p;
  if (!p.begin(&device)) return false;
  // Points as the painter's unit, whatever the device's resolution.
  const double scale = device.logicalDpiX() / 72.0;
  bool stopped = false;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (progress && !progress(int(i + 1), int(pages.size()))) {
      stopped = true;
      break;
    }
    if (i > 0 && !device.newPage()) break;
    p.save();
    p.scale(scale, scale);
    Paint(p, Draw(paint.size(), pages[i], int(i + 1), int(pages.size())));
    p.restore();
  }
  return p.end() && !stopped;
}

bool TReportDocument::WritePdf(const QString& file, const QPageLayout& layout,
                               const TPageProgress& progress) const {
  const QPageLayout page = layout.isValid() ? layout : DefaultPageLayout();
  const QSizeF paint = page.paintRect(QPageLayout::Point).size();
  const std::vector<TPage> pages = Layout(paint);
  const int count = int(pages.size());
  TPdfWriter pdf(file);
  pdf.Title = definition_.title;
  pdf.Creator = Creator();
  if (!pdf.Begin(page))
    throw EPsError(QStringLiteral("Não foi possível gravar o PDF \"%1\".").arg(file));

  MakeStyles();
  // Helper threads draw the pages ahead, a few dozen at most, while this one writes them out
  // in order (and draws the chart page itself: its scene belongs to this thread).
  constexpr size_t kAhead = 32;
  struct TAhead {
    std::mutex mutex;
    std::condition_variable drawn, taken;
    std::vector<std::optional<TDrawing>> drawings = std::vector<std::optional<TDrawing>>(kAhead);
    std::atomic<int> next{0};
    int written = 0;
    // Who sleeps: a wake-up is a system call, only made for a thread that waits.
    int mainWaitsFor = -1;
    int helpersWaiting = 0;
    bool stop = false;
    std::exception_ptr failure;
    std::vector<std::thread> threads;
    ~TAhead() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      taken.notify_all();
      for (std::thread& t : threads) t.join();
    }
  } ahead;
  // The cores this process may use (its affinity), less this thread and the file's writer.
  const int helpers = count < 8 ? 0 : std::clamp(QThread::idealThreadCount() - 2, 0, 3);
  for (int h = 0; h < helpers; ++h)
    ahead.threads.emplace_back([&] {
      for (;;) {
        const int i = ahead.next.fetch_add(1);
        if (i >= count) return;
        if (pages[size_t(i)].chart) continue;
        {
          std::unique_lock lock(ahead.mutex);
          ++ahead.helpersWaiting;
          ahead.taken.wait(lock, [&] { return ahead.stop || i < ahead.written + int(kAhead); });
          --ahead.helpersWaiting;
          if (ahead.stop) return;
        }
        std::optional<TDrawing> d;
        try {
          d.emplace(Draw(paint, pages[size_t(i)], i + 1, count));
        } catch (...) {
          std::lock_guard lock(ahead.mutex);
          ahead.failure = std::current_exception();
          ahead.stop = true;
        }
        bool wake = false;
        {
          std::lock_guard lock(ahead.mutex);
          ahead.drawings[size_t(i) % kAhead] = std::move(d);
          wake = ahead.mainWaitsFor == i || ahead.failure;
        }
        if (wake) ahead.drawn.notify_one();
      }
    });
  for (int i = 0; i < count; ++i) {
    // Stopped: the writer removes the file it began.
    if (progress && !progress(i + 1, count)) return false;
    std::optional<TDrawing> d;
    if (helpers == 0 || pages[size_t(i)].chart) {
      d.emplace(Draw(paint, pages[size_t(i)], i + 1, count));
    } else {
      std::unique_lock lock(ahead.mutex);
      auto& slot = ahead.drawings[size_t(i) % kAhead];
      ahead.mainWaitsFor = i;
      ahead.drawn.wait(lock, [&] { return slot.has_value() || ahead.failure; });
      ahead.mainWaitsFor = -1;
      if (ahead.failure) std::rethrow_exception(ahead.failure);
      d = std::move(slot);
      slot.reset();
    }
    bool wake = false;
    {
      std::lock_guard lock(ahead.mutex);
      ahead.written = i + 1;
      wake = ahead.helpersWaiting > 0;
    }
    if (wake) ahead.taken.notify_all();
    pdf.BeginPage();
    Write(pdf, *d);
    pdf.EndPage();
  }
  if (!pdf.End()) throw EPsError(QStringLiteral("Não foi possível gravar o PDF \"%1\".").arg(file));
  return true;
}

QImage TReportDocument::FirstPage(int width) const {
  const QPageLayout layout = DefaultPageLayout();
  const QSizeF full = layout.fullRect(QPageLayout::Point).size();
  const QRectF paint = layout.paintRect(QPageLayout::Point);
  const double scale = width / full.width();
  QImage image(QSize(width, int(full.height() * scale)), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.scale(scale, scale);
  p.translate(paint.topLeft());
  const std::vector<TPage> pages = Layout(paint.size());
  Paint(p, Draw(paint.size(), pages.front(), 1, int(pages.size())));
  return image;
}

}  // namespace ps::report

#include "report/TReportRenderer.h"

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
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <QRegularExpression>

#include <cmath>
#include <map>

namespace ps::report {

namespace {

constexpr double kMmToPt = 72.0 / 25.4;
constexpr double kHeaderH = 46;
constexpr double kColumnHeaderH = 16;
constexpr double kFooterH = 18;
constexpr double kGroupIndent = 10;

// What a PDF says of itself. Qt writes no structure tree, so the PDF cannot be tagged; it
// carries the report's title and the program as its creator, in its information and in
// the XMP metadata of PDF/A-1b, the archival form Qt writes.
void Describe(QPagedPaintDevice& device, const QString& title) {
  const QString version = QCoreApplication::applicationVersion();
  const QString creator = version.isEmpty() ? QStringLiteral("Previsão de Saída")
                                            : QStringLiteral("Previsão de Saída %1").arg(version);
  if (auto* writer = dynamic_cast<QPdfWriter*>(&device)) {
    writer->setTitle(title);
    writer->setCreator(creator);
    writer->setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
  } else if (auto* printer = dynamic_cast<QPrinter*>(&device)) {
    printer->setDocName(title);
    printer->setCreator(creator);
    printer->setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
  }
}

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
};

const TStyle& Style(int pixels, bool bold = false) {
  static std::map<std::pair<int, bool>, TStyle> styles;
  auto it = styles.find({pixels, bold});
  if (it == styles.end()) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    TStyle style{f, QFontMetricsF(f), QRawFont::fromFont(f)};
    if (style.raw.isValid()) {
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
      const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
      return d.isValid() ? DateToOle(d) : 0;
    }
    default:
      return v.toDouble();
  }
}

// The glyphs of a page by style, drawn at once when the page is done: one text object per
// style and page instead of one per cell keeps a long report's PDF quick to write.
class TTextBatch {
 public:
  void Add(const TStyle& style, const QList<quint32>& glyphs, const QList<QPointF>& positions) {
    auto& run = runs_[&style];
    run.first += glyphs;
    run.second += positions;
  }
  void Flush(QPainter& p) {
    for (auto& [style, run] : runs_) {
      QGlyphRun glyphs;
      glyphs.setRawFont(style->raw);
      glyphs.setGlyphIndexes(run.first);
      glyphs.setPositions(run.second);
      p.drawGlyphRun(QPointF(0, 0), glyphs);
    }
    runs_.clear();
  }

 private:
  std::map<const TStyle*, std::pair<QList<quint32>, QList<QPointF>>> runs_;
};

// Text on one line in r, cut with an ellipsis when it does not fit, centred vertically.
void DrawText(TTextBatch& batch, QPainter& p, const TStyle& style, const QRectF& r,
              const QString& text, Qt::Alignment align) {
  if (text.isEmpty()) return;
  const double baseline = r.center().y() + (style.metrics.ascent() - style.metrics.descent()) / 2;
  const auto place = [&](double width) {
    return (align & Qt::AlignRight)     ? r.right() - width
           : (align & Qt::AlignHCenter) ? r.center().x() - width / 2
                                        : r.left();
  };
  QList<quint32> glyphs = style.raw.isValid() && style.ellipsis != 0
                              ? style.raw.glyphIndexesForString(text)
                              : QList<quint32>();
  if (glyphs.isEmpty() || glyphs.contains(0u)) {
    if (p.font() != style.font) p.setFont(style.font);
    QString shown = text;
    double width = style.metrics.horizontalAdvance(shown);
    if (width > r.width()) {
      shown = style.metrics.elidedText(text, Qt::ElideRight, r.width());
      width = style.metrics.horizontalAdvance(shown);
    }
    p.drawText(QPointF(place(width), baseline), shown);
    return;
  }
  QList<QPointF> advances = style.raw.advancesForGlyphIndexes(glyphs);
  double width = 0;
  for (const QPointF& a : advances) width += a.x();
  if (width > r.width()) {
    while (!glyphs.isEmpty() && width + style.ellipsisAdvance > r.width()) {
      width -= advances.last().x();
      glyphs.removeLast();
      advances.removeLast();
    }
    glyphs.append(style.ellipsis);
    advances.append(QPointF(style.ellipsisAdvance, 0));
    width += style.ellipsisAdvance;
  }
  QList<QPointF> positions;
  positions.reserve(glyphs.size());
  double x = place(width);
  for (const QPointF& a : advances) {
    positions.append(QPointF(x, baseline));
    x += a.x();
  }
  batch.Add(style, glyphs, positions);
}

// "Página N de M" and the title under a line at the bottom of every page; flushes batch.
void PaintFooter(TTextBatch& batch, QPainter& p, const QSizeF& size, const QString& title,
                 int number, int count) {
  const double w = size.width();
  const double fy = size.height() - kFooterH;
  p.setPen(QPen(Qt::black, 0.5));
  p.drawLine(QPointF(0, fy + 2), QPointF(w, fy + 2));
  const TStyle& st = Style(8);
  DrawText(batch, p, st, QRectF(0, fy + 4, w / 2, kFooterH - 4), title, Qt::AlignLeft);
  DrawText(batch, p, st, QRectF(w / 2, fy + 4, w / 2, kFooterH - 4),
           QStringLiteral("Página %1 de %2").arg(number).arg(count), Qt::AlignRight);
  batch.Flush(p);
}

}  // namespace

TReportDocument::TReportDocument(TReportDefinition definition, TReportData data,
                                 QMap<QString, QString> paramTexts, QString operatorName,
                                 QDateTime printedAt)
    : definition_(std::move(definition)),
      data_(std::move(data)),
      paramTexts_(std::move(paramTexts)),
      operator_(std::move(operatorName)),
      printedAt_(std::move(printedAt)) {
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
  if (value.isNull()) return {};
  switch (format) {
    case TColumnFormat::Text:
      return value.toString();
    case TColumnFormat::Date:
      return FormatDateBR(DayOf(value));
    case TColumnFormat::Amount:
      return FormatFloatBR(QStringLiteral("#,##0.00"), value.toDouble());
    case TColumnFormat::TaxId:
      return FormatMaskText(PictPess(kind), value.toString());
  }
  return value.toString();
}

QString TReportDocument::Fill(const QString& text, int row) const {
  static const QRegularExpression re(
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
  t.shown = !definition_.totalCaption.isEmpty();
  for (const QString& f : definition_.totalSums) t.sums.push_back(data_.Index(f));
  return t;
}

std::vector<TPage> TReportDocument::Layout(const QSizeF& size) const {
  const double body = size.height() - kHeaderH - kColumnHeaderH - kFooterH;
  std::vector<TPage> pages = BreakPages(data_, GroupSpecs(), TotalSpec(), Heights(body));
  if (definition_.chart.shown) {
    TPage chart;
    chart.chart = true;
    pages.push_back(chart);
  }
  return pages;
}

std::vector<TBar> TReportDocument::ChartBars() const {
  const TChartDef& c = definition_.chart;
  const int dateIndex = data_.Index(c.dateField);
  const int valueIndex = data_.Index(c.valueField);
  if (!c.shown || dateIndex < 0 || valueIndex < 0) return {};
  // Each amount to the cent first, then whole cents added: no float drift over many rows.
  std::map<QDate, qint64> days;
  for (const QVariantList& row : data_.rows) {
    const double day = DayOf(row.value(dateIndex));
    if (day <= 0) continue;
    days[OleToDate(day)] += std::llround(row.value(valueIndex).toDouble() * 100.0);
  }
  // The days of one month by their number alone: a month's labels then fit side by side.
  const bool oneMonth = !days.empty() &&
                        days.begin()->first.year() == days.rbegin()->first.year() &&
                        days.begin()->first.month() == days.rbegin()->first.month();
  std::vector<TBar> bars;
  for (const auto& [day, cents] : days)
    bars.push_back(
        {day.toString(oneMonth ? QStringLiteral("dd") : QStringLiteral("dd/MM")), cents});
  return bars;
}

void TReportDocument::PaintChart(QPainter& p, const QRectF& area) const {
  const TChartDef& c = definition_.chart;
  const std::vector<TBar> bars = ChartBars();
  QGraphicsScene scene;
  // The scene owns the chart from here.
  QChart* chart = NewBarChart(c.title.isEmpty() ? QStringLiteral("Saídas por dia") : c.title,
                              QStringLiteral("Dia"), QStringLiteral("Valor (R$)"),
                              QStringLiteral("Saídas"), bars);
  scene.addItem(chart);
  // The chart keeps room for the day labels, but cuts them to "…" once the bars are narrow
  // (a month on a portrait page): they are drawn below, each in its bar's slot.
  for (QAbstractAxis* axis : chart->axes(Qt::Horizontal)) axis->setLabelsColor(Qt::transparent);
  const QRectF local(QPointF(0, 0), area.size());
  chart->setGeometry(local);
  scene.setSceneRect(local);
  scene.render(&p, area, local);
  // Each bar's day below it and its amount above it, as the columns print money ("107,00",
  // not "107"); the amount upright when the bar is too narrow for it.
  if (chart->series().isEmpty()) return;
  TTextBatch batch;
  const TStyle& st = Style(8);
  const double slot = bars.empty() ? 0 : chart->plotArea().width() / double(bars.size());
  const double bottom = chart->plotArea().bottom() + area.top();
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double value = double(bars[i].cents) / 100.0;
    const QString text = FormatValue(value, TColumnFormat::Amount);
    const QPointF top =
        chart->mapToPosition(QPointF(double(i), value), chart->series().first()) + area.topLeft();
    const double width = st.metrics.horizontalAdvance(text) + 4;
    DrawText(batch, p, st, QRectF(top.x() - slot / 2, bottom + 3, slot, 10), bars[i].label,
             Qt::AlignHCenter);
    if (width <= slot) {
      DrawText(batch, p, st, QRectF(top.x() - slot / 2, top.y() - 14, slot, 12), text,
               Qt::AlignHCenter);
      continue;
    }
    p.save();
    p.translate(top.x(), top.y() - 3);
    p.rotate(-90);
    TTextBatch turned;  // drawn under the rotation; the others stay level
    DrawText(turned, p, st, QRectF(0, -6, width, 12), text, Qt::AlignLeft);
    turned.Flush(p);
    p.restore();
  }
  batch.Flush(p);
}

void TReportDocument::PaintPage(QPainter& p, const QSizeF& size, const TPage& page, int number,
                                int count) const {
  const double w = size.width();
  TTextBatch batch;
  // Page header: title and period on the left, when and by whom on the right.
  p.setPen(Qt::black);
  const TStyle* st = &Style(14, true);
  DrawText(batch, p, *st, QRectF(0, 0, w * 0.65, 20), definition_.title, Qt::AlignLeft);
  st = &Style(9);
  DrawText(batch, p, *st, QRectF(0, 20, w * 0.65, 14), Fill(definition_.subtitle, -1),
           Qt::AlignLeft);
  st = &Style(8);
  DrawText(
      batch, p, *st, QRectF(w * 0.6, 2, w * 0.4, 12),
      QStringLiteral("Emitido em %1").arg(printedAt_.toString(QStringLiteral("dd/MM/yyyy hh:mm"))),
      Qt::AlignRight);
  DrawText(batch, p, *st, QRectF(w * 0.6, 14, w * 0.4, 12),
           QStringLiteral("Operador: ") + operator_, Qt::AlignRight);
  DrawText(batch, p, *st, QRectF(w * 0.6, 26, w * 0.4, 12), definition_.code, Qt::AlignRight);
  p.setPen(QPen(Qt::black, 1.0));
  p.drawLine(QPointF(0, kHeaderH - 4), QPointF(w, kHeaderH - 4));
  if (page.chart) {
    PaintChart(p, QRectF(0, kHeaderH, w, size.height() - kHeaderH - kFooterH));
    PaintFooter(batch, p, size, definition_.title, number, count);
    return;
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
    DrawText(batch, p, *st, cell(c, y, kColumnHeaderH - 2), definition_.columns[c].caption,
             AlignOf(definition_.columns[c].align));
  p.setPen(QPen(Qt::black, 0.5));
  p.drawLine(QPointF(0, y + kColumnHeaderH - 1), QPointF(w, y + kColumnHeaderH - 1));
  y += kColumnHeaderH;

  const TBandHeights h = Heights(0);
  // Sums go under the column of their field; the caption takes the room before the first.
  const auto drawSums = [&](const QStringList& fields, const std::vector<double>& sums,
                            const QString& caption, double top, double height, double indent) {
    std::size_t first = cols.size();
    for (std::size_t c = 0; c < cols.size(); ++c)
      if (fields.contains(definition_.columns[c].field)) first = std::min(first, c);
    const double captionEnd = first < cols.size() ? cols[first].x() : w;
    DrawText(batch, p, *st, QRectF(indent + 2, top, captionEnd - indent - 4, height), caption,
             Qt::AlignLeft);
    for (qsizetype s = 0; s < fields.size() && std::size_t(s) < sums.size(); ++s)
      for (std::size_t c = 0; c < cols.size(); ++c)
        if (definition_.columns[c].field == fields[s]) {
          p.drawLine(QPointF(cols[c].x() + 2, top + 1), QPointF(cols[c].right() - 2, top + 1));
          DrawText(batch, p, *st, cell(c, top, height),
                   FormatValue(sums[std::size_t(s)], definition_.columns[c].format),
                   AlignOf(definition_.columns[c].align));
        }
  };

  for (const TBand& band : page.bands) {
    const QVariantList empty;
    const QVariantList& row = band.row >= 0 && band.row < int(data_.rows.size())
                                  ? data_.rows[std::size_t(band.row)]
                                  : empty;
    p.setPen(QPen(Qt::black, 0.5));
    switch (band.kind) {
      case TBand::GroupHeader: {
        const double indent = band.level * kGroupIndent;
        if (band.level == 0)
          p.fillRect(QRectF(0, y + 1, w, h.groupHeader - 2), QColor(230, 230, 230));
        st = &Style(band.level == 0 ? 9 : 8, true);
        QString text = Fill(definition_.groups[std::size_t(band.level)].header, band.row);
        if (band.continued) text += QStringLiteral(" (continuação)");
        DrawText(batch, p, *st, QRectF(indent + 2, y, w - indent - 4, h.groupHeader), text,
                 Qt::AlignLeft);
        y += h.groupHeader;
        break;
      }
      case TBand::Detail: {
        st = &Style(8);
        for (std::size_t c = 0; c < cols.size(); ++c) {
          const TColumnDef& col = definition_.columns[c];
          const int i = columnIndex_[c];
          const int k = kindIndex_[c];
          DrawText(batch, p, *st, cell(c, y, h.detail),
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
        p.drawLine(QPointF(0, y + 2), QPointF(w, y + 2));
        drawSums(definition_.totalSums, band.sums, definition_.totalCaption, y + 3,
                 h.grandTotal - 3, 0);
        y += h.grandTotal;
        break;
      }
    }
  }

  PaintFooter(batch, p, size, definition_.title, number, count);
}

bool TReportDocument::Print(QPagedPaintDevice& device, const TPageProgress& progress) const {
  const QRectF paint = device.pageLayout().paintRect(QPageLayout::Point);
  const std::vector<TPage> pages = Layout(paint.size());
  Describe(device, definition_.title);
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
    PaintPage(p, paint.size(), pages[i], int(i + 1), int(pages.size()));
    p.restore();
  }
  return p.end() && !stopped;
}

bool TReportDocument::WritePdf(const QString& file, const QPageLayout& layout,
                               const TPageProgress& progress) const {
  bool stopped = false;
  const auto watch = [&](int page, int count) {
    stopped = progress && !progress(page, count);
    return !stopped;
  };
  bool written;
  {
    QPdfWriter writer(file);
    writer.setResolution(300);
    writer.setPageLayout(layout.isValid() ? layout : DefaultPageLayout());
    written = Print(writer, watch);
  }
  if (stopped) {
    QFile::remove(file);
    return false;
  }
  if (!written) throw EPsError(QStringLiteral("Não foi possível gravar o PDF \"%1\".").arg(file));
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
  PaintPage(p, paint.size(), pages.front(), 1, int(pages.size()));
  return image;
}

}  // namespace ps::report

#pragma once
// A PDF file written page by page for the reports: each cell's text as one text command in
// a font embedded once per file (a subset of the glyphs used, with their Unicode, so the
// text is searched and copied as it reads), rules and shaded boxes as path commands, and a
// painter for what only Qt draws (the chart). Each page is compressed and written out when
// it ends, so a long report holds no more than a page in memory. The file follows PDF/A-1b:
// fonts embedded, an sRGB output intent, its information repeated in XMP metadata.
//
// Coordinates are points (1/72 in) from the top left of the page's paint area, y downwards.

#include "report/psReportExport.h"

#include <QColor>
#include <QList>
#include <QPageLayout>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>

class QPainter;

namespace ps::report {

class PS_REPORT_EXPORT TPdfWriter {
 public:
  explicit TPdfWriter(QString file);
  ~TPdfWriter();  // a file not ended is removed
  TPdfWriter(const TPdfWriter&) = delete;
  TPdfWriter& operator=(const TPdfWriter&) = delete;

  // The document's information; set before End.
  QString Title;
  QString Creator;

  // Opens the file; false when it cannot be written.
  bool Begin(const QPageLayout& layout);
  void BeginPage();
  void FillRect(const QRectF& rect, const QColor& color);
  void Line(const QPointF& from, const QPointF& to, double width, const QColor& color = Qt::black);
  // count glyphs of font (its pixel size taken as points) from origin on their baseline,
  // each after the last by its advance, under frame; text is what they read as, in order
  // (one character per glyph, or no Unicode for them when the counts differ).
  void Glyphs(const QRawFont& font, const quint32* glyphs, qsizetype count, const QPointF& origin,
              const QString& text, const QColor& color, const QTransform& frame = QTransform());
  // Draws with a painter on the page, in its points: paths, rectangles, lines, text laid out
  // by Qt and images.
  void Paint(const std::function<void(QPainter&)>& draw);
  void EndPage();
  // Writes the fonts, the page tree and the cross-reference table; false when the file
  // could not be written whole (it is removed then).
  bool End();

  struct TState;

 private:
  std::unique_ptr<TState> d_;
};

}  // namespace ps::report

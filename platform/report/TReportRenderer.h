#pragma once
// A report ready to print: its definition, its rows and the values shown in its page
// header. Each page is laid out once (its texts, lines and boxes, and the chart) and drawn
// from that with QPainter on a paged device (printer, preview) or an image, or written by the
// report's own PDF writer. Each page has the title, the period and the print date and
// operator at the top, the column headers below them and "Página N de M" at the bottom.

#include "export/ExportTable.h"
#include "report/TPageBreaker.h"
#include "report/TReportData.h"
#include "report/TReportDefinition.h"
#include "report/psReportExport.h"
#include "ui/BarChart.h"

#include <QDateTime>
#include <QImage>
#include <QMap>
#include <QPageLayout>
#include <QString>

#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;

namespace ps::report {

class TPdfWriter;
struct TChartScene;

class PS_REPORT_EXPORT TReportDocument {
 public:
  // paramTexts: the display text of each parameter for the subtitle's {P_NAME}.
  TReportDocument(TReportDefinition definition, TReportData data, QMap<QString, QString> paramTexts,
                  QString operatorName, QDateTime printedAt = QDateTime::currentDateTime());

  const TReportDefinition& Definition() const { return definition_; }
  const TReportData& Data() const { return data_; }
  // The page size, orientation and margins of the definition.
  QPageLayout DefaultPageLayout() const;

  // Lays the rows out for a paint area of that size in points (1/72 in).
  std::vector<TPage> Layout(const QSizeF& paintSizePt) const;
  // Told before each page is drawn: its number (from 1) and the page count. Returning false
  // stops the run there.
  using TPageProgress = std::function<bool(int page, int count)>;
  // Draws every page on the device (its page layout as set); false when painting could not
  // start (such as an unwritable PDF file) or progress stopped it.
  bool Print(QPagedPaintDevice& device, const TPageProgress& progress = {}) const;
  // Writes a PDF file with the page layout given (the default one when invalid), through the
  // report's own writer (each cell one text command, the fonts embedded once). False when
  // progress stopped it: no file is left then. EPsError with a Portuguese message on
  // failure.
  bool WritePdf(const QString& file, const QPageLayout& layout = {},
                const TPageProgress& progress = {}) const;
  // The first page drawn into an image width pixels wide.
  QImage FirstPage(int width) const;

  // The chart page's bars: the sum of the chart's value field per day of its date field over
  // every row, in cents, by day, labelled "dd" when the days are of one month, else "dd/mm".
  // Empty when the chart is off.
  std::vector<TBar> ChartBars() const;

  // The rows as printed, pages aside, for a spreadsheet (TReportExport.cpp): the title and
  // subtitle above, a heading per group, the entries, each group's footer with its sums
  // and the overall total.
  exporting::TSheet Sheet() const;
  // The file name offered for it: the report code and the dates of its date parameters
  // ("tsr013-2026-12-01-a-2026-12-31").
  QString ExportName() const;

  // A value as a column of that format shows it.
  static QString FormatValue(const QVariant& value, TColumnFormat format, const QString& kind = {});
  // The program as a PDF names its creator: "Previsão de Saída" and the application's version.
  static QString Creator();

 private:
  // One page as drawn, the same for every output (TReportRenderer.cpp).
  struct TDrawing;
  TDrawing Draw(const QSizeF& size, const TPage& page, int number, int count) const;
  void Paint(QPainter& painter, const TDrawing& page) const;
  void Write(TPdfWriter& pdf, const TDrawing& page) const;
  std::unique_ptr<TChartScene> ChartScene(const QSizeF& size) const;
  void ChartLabels(TDrawing& page, const QRectF& area) const;
  QString Fill(const QString& text, int row) const;
  std::vector<TGroupSpec> GroupSpecs() const;
  TTotalSpec TotalSpec() const;

  TReportDefinition definition_;
  TReportData data_;
  QMap<QString, QString> paramTexts_;
  QString operator_;
  QDateTime printedAt_;
  std::vector<int> columnIndex_;  // row index of each column's field (-1 when absent)
  std::vector<int> kindIndex_;
};

}  // namespace ps::report

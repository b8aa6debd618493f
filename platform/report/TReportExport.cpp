// A rendered report as a spreadsheet sheet: the bands the printed pages hold, in order.

#include "report/TReportRenderer.h"

#include "common/DateUtils.h"

namespace ps::report {

namespace {

using exporting::TCellType;
using exporting::TRowKind;

// Only amounts and dates become typed cells. A tax id goes out as text, because its column shows
// it under a mask and a number cell would lose the punctuation.
TCellType CellType(TColumnFormat format) {
  switch (format) {
    case TColumnFormat::Amount:
      return TCellType::Amount;
    case TColumnFormat::Date:
      return TCellType::Date;
    case TColumnFormat::Text:
    case TColumnFormat::TaxId:
      break;
  }
  return TCellType::Text;
}

// A column's millimetres as spreadsheet character widths (about 1.9 mm each).
double Characters(double widthMm) {
  // Rounded to one decimal, with a floor of 6 so that a narrow column stays readable: 30 mm gives
  // 15.8, while 10 mm would give 5.3 and becomes 6.
  return qMax(6.0, qRound(widthMm / 1.9 * 10) / 10.0);
}

}  // namespace

exporting::TSheet TReportDocument::Sheet() const {
  exporting::TSheet sheet;
  sheet.name = definition_.title;
  // Row -1 means no data row: parameter placeholders in the subtitle are filled, field
  // placeholders vanish.
  sheet.title = {definition_.title, Fill(definition_.subtitle, -1)};
  for (const TColumnDef& c : definition_.columns)
    sheet.columns.push_back({c.caption, CellType(c.format), Characters(c.widthMm)});
  const std::size_t n = definition_.columns.size();

  // A footer's caption goes in the first column that holds no sum.
  const auto sums = [&](TRowKind kind, int level, const QString& caption, const QStringList& fields,
                        const std::vector<double>& values) {
    // The cells start as n null values, so a column that gets neither a sum nor the caption stays
    // blank.
    exporting::TRow row{kind, QVariantList(qsizetype(n)), level};
    bool placed = false;
    for (std::size_t c = 0; c < n; ++c) {
      const qsizetype s = fields.indexOf(definition_.columns[c].field);
      // values runs parallel to fields, so position s serves both. With columns DIA, NOME, VALOR
      // and a sum on VALOR, the caption lands under DIA, NOME stays blank and VALOR gets the
      // number. When every column holds a sum, the caption is left out.
      if (s >= 0 && std::size_t(s) < values.size())
        row.cells[qsizetype(c)] = values[std::size_t(s)];
      else if (!placed) {
        row.cells[qsizetype(c)] = caption;
        placed = true;
      }
    }
    return row;
  };

  for (const TBand& band : ReportBands(data_, GroupSpecs(), TotalSpec())) {
    switch (band.kind) {
      case TBand::GroupHeader:
        sheet.rows.push_back({TRowKind::Heading,
                              {Fill(definition_.groups[std::size_t(band.level)].header, band.row)},
                              band.level});
        break;
      case TBand::Detail: {
        const QVariantList& values = data_.rows[std::size_t(band.row)];
        exporting::TRow row{TRowKind::Detail, QVariantList(qsizetype(n))};
        for (std::size_t c = 0; c < n; ++c) {
          const TColumnDef& col = definition_.columns[c];
          const int i = columnIndex_[c];
          // A field the query did not return (index -1) or a null leaves the cell blank; without
          // this test a null amount would come out as 0.
          if (i < 0 || values.value(i).isNull()) continue;
          const QVariant v = values.value(i);
          QVariant& cell = row.cells[qsizetype(c)];
          if (col.format == TColumnFormat::Amount)
            cell = v.toDouble();
          else if (col.format == TColumnFormat::Date) {
            // The driver's form of a date (QDate, ISO text, day count) as the column shows it.
            if (const auto d = ParseDateBR(FormatValue(v, col.format))) cell = *d;
          } else
            cell =
                FormatValue(v, col.format,
                            kindIndex_[c] < 0 ? QString() : values.value(kindIndex_[c]).toString());
        }
        sheet.rows.push_back(row);
        break;
      }
      case TBand::GroupFooter: {
        const TGroupDef& g = definition_.groups[std::size_t(band.level)];
        sheet.rows.push_back(
            sums(TRowKind::Subtotal, band.level, Fill(g.footer, band.row), g.sums, band.sums));
        break;
      }
      case TBand::GrandTotal:
        sheet.rows.push_back(
            sums(TRowKind::Total, 0, definition_.totalCaption, definition_.totalSums, band.sums));
        break;
    }
  }
  return sheet;
}

// The code in lower case, then the date parameters in the order they are declared: code REL1 with
// 01/03/2024 and 31/03/2024 gives "rel1-2024-03-01-a-2024-03-31". ISO dates keep slashes out of
// the file name, and a date that is empty or does not parse is skipped.
QString TReportDocument::ExportName() const {
  QStringList dates;
  for (const TParamDef& p : definition_.params)
    if (p.type == TParamType::Date)
      if (const auto d = ParseDateBR(paramTexts_.value(p.name))) dates << d->toString(Qt::ISODate);
  QString name = definition_.code.toLower();
  if (!dates.isEmpty()) name += u'-' + dates.join(QStringLiteral("-a-"));
  return name;
}

}  // namespace ps::report

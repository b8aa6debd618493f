// CSV as spreadsheet programs in a Brazilian locale open it.

#include "export/CsvWriter.h"

#include "common/NumUtils.h"

namespace ps::exporting {

namespace {

QString Quoted(const QString& field) {
  static const QString special = QStringLiteral(";\"\r\n");
  bool needs = false;
  for (const QChar c : field) needs = needs || special.contains(c);
  if (!needs) return field;
  QString out = field;
  out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + out + QLatin1Char('"');
}

QString Cell(const QVariant& value, TCellType type) {
  if (!value.isValid() || value.isNull()) return {};
  switch (type) {
    case TCellType::Amount:
      // Returned without CsvText, so a negative amount such as -12,50 gets no apostrophe and stays
      // a number.
      if (value.metaType().id() == QMetaType::Double)
        return FormatFloatBR(QStringLiteral("0.00"), value.toDouble());
      break;
    case TCellType::Date:
      if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
      break;
    case TCellType::Text:
      break;
  }
  // A caption in an amount or date column (a total's), or text as text.
  return CsvText(value.toString());
}

}  // namespace

QString CsvText(const QString& text) {
  // Supplier names come from outside: a cell must never run as a formula where it is opened.
  static const QString trigger = QStringLiteral("=+-@\t\r");
  const bool formula = !text.isEmpty() && trigger.contains(text.front());
  // The apostrophe goes on before quoting so that it ends up inside the quotes: =A1;B1 becomes
  // "'=A1;B1".
  return Quoted(formula ? QLatin1Char('\'') + text : text);
}

QByteArray CsvBytes(const TSheet& sheet) {
  QString out;
  const auto record = [&out](const QStringList& fields) {
    out += fields.join(QLatin1Char(';'));
    out += QStringLiteral("\r\n");
  };
  QStringList header;
  for (const TColumn& c : sheet.columns) header << CsvText(c.caption);
  record(header);
  for (const TRow& row : sheet.rows) {
    QStringList fields;
    // value() gives an invalid QVariant past the end, so a short row is padded with empty fields.
    for (std::size_t c = 0; c < sheet.columns.size(); ++c)
      fields << Cell(row.cells.value(qsizetype(c)), sheet.columns[c].type);
    record(fields);
  }
  return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

}  // namespace ps::exporting

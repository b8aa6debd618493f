// The CSV reader: a file's form found or given, its lines as cells.

#include "import/ReadSheet.h"

#include "common/Exceptions.h"

namespace ps::importing {

namespace {

// Turns the bytes of a CSV file into rows of text cells and refuses, with an EPsError, what breaks
// its rules or limits. ReadCsv checks size and encoding first, then settles the separator from the
// given form, a "sep=" line or the header line, and lets TCsvParser walk the text once. Characters
// gather in a field, EndField moves it into the current row, and EndRecord keeps the row if it
// holds a value. Row, column, cell and text limits are checked as the data comes in, so an
// oversized table stops early.
[[noreturn]] void Refuse(const QString& why) {
  throw EPsError(why);
}

// The offset of the first byte that is not well-formed UTF-8 (overlong forms, surrogates and
// code points past U+10FFFF included), or -1.
qsizetype FirstBadUtf8(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length = 0;
    unsigned least = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      least = 0x10000;
    } else {
      return i;
    }
    if (i + length > n) return i;
    // The lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. C3 A9
    // gives 3, then (3 << 6) | 0x29 = 0xE9, the letter é.
    unsigned code = c & (0x7Fu >> length);
    for (int k = 1; k < length; ++k) {
      const unsigned d = p[i + k];
      if ((d & 0xC0) != 0x80) return i;
      code = (code << 6) | (d & 0x3F);
    }
    // least catches overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form must reach.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += length;
  }
  return -1;
}

int LineOf(const QByteArray& bytes, qsizetype offset) {
  return int(QByteArrayView(bytes).first(offset).count('\n')) + 1;
}

// The separator the header line uses: ';' when it has one outside quotes, else ','
// when it has one, else ';'.
QChar SeparatorOfHeader(const QString& text, qsizetype from) {
  bool quoted = false;
  bool comma = false;
  for (qsizetype i = from; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'"') quoted = !quoted;
    if (quoted) continue;
    if (c == u'\n' || c == u'\r') break;
    if (c == u';') return u';';
    comma = comma || c == u',';
  }
  return comma ? QChar(u',') : QChar(u';');
}

class TCsvParser {
 public:
  TCsvParser(const TReadLimits& limits, QChar separator) : limits_(limits), sep_(separator) {}

  void Parse(const QString& text, qsizetype from, int firstLine) {
    int line = firstLine;
    recordLine_ = line;
    bool inQuotes = false;
    int quoteLine = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
      const QChar c = text[i];
      if (inQuotes) {
        if (c == u'"') {
          if (i + 1 < text.size() && text[i + 1] == u'"') {
            Append(c);
            ++i;
          } else {
            inQuotes = false;
          }
          continue;
        }
        // A CRLF inside quotes counts once, at its LF; a lone CR counts by itself. The characters
        // stay in the field as they are.
        if (c == u'\n' || (c == u'\r' && !(i + 1 < text.size() && text[i + 1] == u'\n'))) ++line;
        Append(c);
        continue;
      }
      // A quote opens quoting just at the start of a field; in 5" it is plain text. quotedField_
      // keeps a quote that follows an empty quoted pair from opening again.
      if (c == u'"' && field_.isEmpty() && !quotedField_) {
        inQuotes = true;
        quotedField_ = true;
        quoteLine = line;
      } else if (c == sep_) {
        EndField();
      } else if (c == u'\r' || c == u'\n') {
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        EndRecord();
        recordLine_ = ++line;
      } else {
        Append(c);
      }
    }
    if (inQuotes)
      Refuse(
          QStringLiteral("A planilha CSV abre aspas na linha %1 e não as fecha.").arg(quoteLine));
    // Closes a last line without a line break; after a final line break the record is empty and
    // EndRecord drops it.
    EndRecord();
  }

  std::vector<TReadRow> rows;

 private:
  void Append(QChar c) {
    if (field_.size() >= limits_.maxTextLength)
      Refuse(QStringLiteral("A linha %1 da planilha CSV tem um campo com mais de %2 caracteres.")
                 .arg(recordLine_)
                 .arg(limits_.maxTextLength));
    field_ += c;
  }

  void EndField() {
    TReadCell cell;
    if (!field_.isEmpty()) {
      // The export's guard against a spreadsheet running the text as a formula.
      static const QString trigger = QStringLiteral("=+-@\t\r");
      // Undoes what CsvText adds on export: "'=A1" becomes "=A1", while "'abc" keeps its
      // apostrophe.
      if (field_.size() > 1 && field_[0] == u'\'' && trigger.contains(field_[1]))
        field_.remove(0, 1);
      cell.kind = TCellKind::Text;
      cell.text = field_;
    }
    const int column = int(row_.cells.size());
    if (cell.kind != TCellKind::Empty) {
      // Empty cells beyond the column limit pass and are not stored; a value there is refused
      // rather than lost.
      if (column >= limits_.maxColumns)
        Refuse(QStringLiteral("A linha %1 da planilha CSV tem valores além da coluna %2.")
                   .arg(recordLine_)
                   .arg(limits_.maxColumns));
      if (++cells_ > limits_.maxCells)
        Refuse(QStringLiteral("A planilha passa do limite de %1 células preenchidas.")
                   .arg(limits_.maxCells));
      filled_ = true;
    }
    // Cells past the last value are left out: a row of separators alone holds nothing.
    if (column < limits_.maxColumns) row_.cells.push_back(std::move(cell));
    field_.clear();
    quotedField_ = false;
  }

  void EndRecord() {
    EndField();
    // Blank records are dropped but still counted as lines, so row numbers match the file and may
    // have gaps.
    if (filled_) {
      while (!row_.cells.empty() && row_.cells.back().kind == TCellKind::Empty)
        row_.cells.pop_back();
      if (int(rows.size()) >= limits_.maxRows)
        Refuse(QStringLiteral("A planilha passa do limite de %1 linhas.").arg(limits_.maxRows));
      row_.number = recordLine_;
      rows.push_back(std::move(row_));
    }
    row_ = TReadRow();
    filled_ = false;
  }

  // A reference, so the limits must outlive the parser.
  const TReadLimits& limits_;
  QChar sep_;
  QString field_;
  bool quotedField_ = false;
  TReadRow row_;
  bool filled_ = false;
  int recordLine_ = 1;
  qint64 cells_ = 0;
};

}  // namespace

TReadSheet ReadCsv(const QByteArray& bytes, TCsvForm form, const TReadLimits& limits) {
  if (bytes.size() > limits.maxFileBytes)
    Refuse(QStringLiteral("O arquivo passa do limite de %1 MB.").arg(limits.maxFileBytes >> 20));
  // Tested before the NUL check, as plain letters in UTF-16 are full of NUL bytes and would get
  // the vaguer message.
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
    Refuse(
        QStringLiteral("A planilha CSV está em UTF-16: salve-a como \"CSV UTF-8\" e importe "
                       "de novo."));
  if (bytes.contains('\0')) Refuse(QStringLiteral("O arquivo não é uma planilha CSV nem XLSX."));
  // The mark has to go first, or the "sep=" test below would miss its line.
  const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
  if (const qsizetype bad = FirstBadUtf8(body); bad >= 0)
    Refuse(QStringLiteral("A planilha CSV não está em UTF-8 (linha %1): salve-a como \"CSV "
                          "UTF-8\" e importe de novo.")
               .arg(LineOf(body, bad)));
  const QString text = QString::fromUtf8(body);

  // Spreadsheet programs read a first line "sep=;" as the separator of the file.
  qsizetype from = 0;
  int line = 1;
  QChar said;
  if (text.startsWith(QLatin1String("sep="), Qt::CaseInsensitive)) {
    qsizetype end = text.indexOf(u'\n');
    if (end < 0) end = text.size();
    // trimmed drops the CR of a CRLF line: "sep=;\r\n" has its LF at 6, so the hint is ";" and
    // reading goes on at 7. Without a line break, from lies past the end and no rows come out.
    const QString hint = text.mid(4, end - 4).trimmed();
    if (hint != QLatin1String(";") && hint != QLatin1String(","))
      Refuse(QStringLiteral("A planilha CSV declara o separador \"%1\"; use ponto e vírgula ou "
                            "vírgula.")
                 .arg(hint));
    said = hint[0];
    from = end + 1;
    line = 2;
  }
  QChar separator;
  // A form chosen by the caller wins over the separator the file declares; that one and the header
  // line count under Auto alone.
  switch (form) {
    case TCsvForm::SemicolonComma:
      separator = u';';
      break;
    case TCsvForm::CommaDot:
      separator = u',';
      break;
    case TCsvForm::Auto:
      separator = !said.isNull() ? said : SeparatorOfHeader(text, from);
      break;
  }
  TCsvParser parser(limits, separator);
  parser.Parse(text, from, line);
  TReadSheet sheet;
  sheet.rows = std::move(parser.rows);
  // The decimal sign follows from the separator: a comma between fields leaves the dot for
  // decimals, a semicolon leaves the comma.
  sheet.decimalSeparator = separator == u',' ? QChar(u'.') : QChar(u',');
  return sheet;
}

}  // namespace ps::importing

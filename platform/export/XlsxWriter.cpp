// XLSX files through libxlsxwriter.

#include "export/XlsxWriter.h"

#include "common/Exceptions.h"
#include "common/NumUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace ps::exporting {

namespace {

// Builds a workbook with libxlsxwriter in a temporary folder and returns its bytes. XlsxBytes
// opens the workbook, makes the shared cell formats once, then finds a unique tab name and runs
// WriteSheet for each sheet. The library writes the file when the workbook is closed, so the bytes
// are read after that. Library errors pass through Check and Fail and become EPsError. Rows and
// columns are counted from 0, and Range turns them into the letters and 1-based numbers a formula
// needs.
constexpr int kSheetNameMax = 31;

[[noreturn]] void Fail(lxw_error error) {
  throw EPsError(
      QStringLiteral("Não foi possível montar a planilha (erro %1 da biblioteca de planilhas).")
          .arg(int(error)));
}

void Check(lxw_error error) {
  if (error != LXW_NO_ERROR) Fail(error);
}

// Base 26 without a zero digit, hence the c - 1 in each step: column 25 gives Z; column 26 starts
// at c = 27, takes A, goes on with c = 1, takes A again and ends as AA.
QString ColumnLetters(int column) {
  QString letters;
  for (int c = column + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
  return letters;
}

// "F3:F10", rows and column 0-based.
QString Range(int column, int firstRow, int lastRow) {
  const QString col = ColumnLetters(column);
  return QStringLiteral("%1%2:%1%3").arg(col).arg(firstRow + 1).arg(lastRow + 1);
}

struct TFormats {
  lxw_format* bold;
  lxw_format* title;
  lxw_format* date;
  lxw_format* money;
  lxw_format* boldMoney;
};

TFormats MakeFormats(lxw_workbook* book) {
  TFormats f{};
  f.bold = workbook_add_format(book);
  format_set_bold(f.bold);
  f.title = workbook_add_format(book);
  format_set_bold(f.title);
  format_set_font_size(f.title, 14);
  f.date = workbook_add_format(book);
  format_set_num_format(f.date, "dd/mm/yyyy");
  f.money = workbook_add_format(book);
  format_set_num_format(f.money, "#,##0.00");
  f.boldMoney = workbook_add_format(book);
  format_set_num_format(f.boldMoney, "#,##0.00");
  format_set_bold(f.boldMoney);
  return f;
}

void WriteText(lxw_worksheet* ws, int row, int col, const QString& text, lxw_format* format) {
  Check(worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(col), text.toUtf8().constData(),
                               format));
}

void WriteSheet(lxw_workbook* book, const TFormats& f, const TSheet& sheet, const QString& name) {
  lxw_worksheet* ws = workbook_add_worksheet(book, name.toUtf8().constData());
  if (!ws) Fail(LXW_ERROR_SHEETNAME_ALREADY_USED);
  int r = 0;
  for (const QString& line : sheet.title) {
    WriteText(ws, r, 0, line, r == 0 ? f.title : nullptr);
    ++r;
  }
  if (!sheet.title.isEmpty()) ++r;
  const int header = r++;
  for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
    WriteText(ws, header, int(c), sheet.columns[c].caption, f.bold);
    Check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), sheet.columns[c].width, nullptr));
  }
  worksheet_freeze_panes(ws, lxw_row_t(header + 1), 0);

  // The first row of the group of each level now open.
  std::vector<int> openedAt;
  int lastDetail = -1;
  bool headings = false;
  for (const TRow& row : sheet.rows) {
    const bool sums = row.kind == TRowKind::Subtotal || row.kind == TRowKind::Total;
    if (row.kind == TRowKind::Heading) {
      headings = true;
      if (int(openedAt.size()) <= row.level) openedAt.resize(std::size_t(row.level) + 1, r + 1);
      // The group's rows start below its heading. With one title line the header is row 2; a level
      // 0 heading on row 3 sets openedAt[0] to 4, and a subtotal on row 6 then covers rows 4 to 5,
      // which for column 2 is "C5:C6".
      openedAt[std::size_t(row.level)] = r + 1;
    }
    // The first row a sum covers. A total starts right under the header; a subtotal whose level
    // had no heading falls back to r, which leaves no rows to sum, and its amount is written as a
    // plain number.
    const int first = row.kind == TRowKind::Total ? header + 1
                      : row.kind == TRowKind::Subtotal && row.level < int(openedAt.size())
                          ? openedAt[std::size_t(row.level)]
                          : r;
    for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
      const QVariant v = row.cells.value(qsizetype(c));
      if (!v.isValid() || v.isNull()) continue;
      const int col = int(c);
      const TCellType type = sheet.columns[c].type;
      // Both the column's type and the value's own type must fit, since the caption of a subtotal
      // may stand in an amount or date column and then goes out as text.
      if (type == TCellType::Amount && v.metaType().id() == QMetaType::Double) {
        const double amount = RoundDec(v.toDouble(), 2);
        if (sums && first < r) {
          const QString formula = QStringLiteral("=SUBTOTAL(9,%1)").arg(Range(col, first, r - 1));
          Check(worksheet_write_formula_num(ws, lxw_row_t(r), lxw_col_t(col),
                                            formula.toUtf8().constData(), f.boldMoney, amount));
        } else {
          Check(worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(col), amount,
                                       sums ? f.boldMoney : f.money));
        }
      } else if (type == TCellType::Date && v.metaType().id() == QMetaType::QDate) {
        const QDate d = v.toDate();
        lxw_datetime when{d.year(), d.month(), d.day(), 0, 0, 0.0};
        Check(worksheet_write_datetime(ws, lxw_row_t(r), lxw_col_t(col), &when, f.date));
      } else {
        WriteText(ws, r, col, v.toString(), row.kind == TRowKind::Detail ? nullptr : f.bold);
      }
    }
    if (row.kind == TRowKind::Detail) lastDetail = r;
    ++r;
  }
  // Ends at the last entry, so a total row below stays out of the filter. The test for columns
  // also keeps size() - 1 from wrapping around.
  if (!headings && lastDetail > header && !sheet.columns.empty())
    Check(worksheet_autofilter(ws, lxw_row_t(header), 0, lxw_row_t(lastDetail),
                               lxw_col_t(sheet.columns.size() - 1)));
}

}  // namespace

QString SheetName(const QString& wanted, const QStringList& taken) {
  QString name;
  for (const QChar c : wanted.simplified())
    name += QStringLiteral("[]:*?/\\").contains(c) ? QChar(u'-') : c;
  while (name.startsWith(u'\'')) name.remove(0, 1);
  if (name.isEmpty()) name = QStringLiteral("Planilha");
  name = name.left(kSheetNameMax).trimmed();
  while (name.endsWith(u'\'')) name.chop(1);
  const QString base = name;
  // Numbering starts from base each time, so suffixes do not pile up: "Contas", "Contas (2)",
  // "Contas (3)". base is cut to 31 less the suffix length, 27 characters for " (2)", to stay
  // within the limit.
  for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n) {
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    name = base.left(kSheetNameMax - suffix.size()) + suffix;
  }
  return name;
}

QByteArray XlsxBytes(const TBook& book) {
  // The library writes to a file only: a private folder, read back and removed.
  QTemporaryDir dir;
  if (!dir.isValid())
    throw EPsError(QStringLiteral("Não foi possível criar a pasta temporária da planilha."));
  const QString path = dir.filePath(QStringLiteral("planilha.xlsx"));
  lxw_workbook_options options{};
  const QByteArray tmp = dir.path().toLocal8Bit();
  options.tmpdir = const_cast<char*>(tmp.constData());
  lxw_workbook* wb = workbook_new_opt(path.toLocal8Bit().constData(), &options);
  if (!wb) Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
  try {
    const TFormats formats = MakeFormats(wb);
    QStringList names;
    for (const TSheet& sheet : book.sheets) {
      names << SheetName(sheet.name, names);
      WriteSheet(wb, formats, sheet, names.last());
    }
    if (book.sheets.empty() && !workbook_add_worksheet(wb, nullptr))
      Fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
  } catch (...) {
    // Closing is what frees the workbook; its result is dropped so that the first error is the one
    // reported.
    workbook_close(wb);
    throw;
  }
  // Outside the try block, because closing frees the workbook and a failure here must not close it
  // a second time.
  Check(workbook_close(wb));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw EPsError(QStringLiteral("Não foi possível ler a planilha montada."));
  // The bytes are in memory before file and then dir are destroyed, which closes the file and
  // removes the folder.
  return file.readAll();
}

}  // namespace ps::exporting

// The export writers read back by real readers, and the save flow on real files.

#include "QtPrint.h"
#include "ScriptedDialogs.h"
#include "SheetReader.h"
#include "common/Exceptions.h"
#include "export/CsvWriter.h"
#include "export/ExportFile.h"
#include "export/XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ps::exporting;

namespace {

// Two entries, then a total; the names are what a supplier register may hold.
TSheet Entries(const QStringList& names) {
  // A name's index fixes the rest of its row: it picks both the date and the amount. The dates
  // start at 5 December, so a list of up to 27 names stays inside the month.
  TSheet s;
  s.name = QStringLiteral("Por data");
  s.columns = {{QStringLiteral("Razão Social"), TCellType::Text, 40},
               {QStringLiteral("Data"), TCellType::Date, 12},
               {QStringLiteral("Valor"), TCellType::Amount, 15}};
  double total = 0;
  for (int i = 0; i < names.size(); ++i) {
    // The first row carries 1234.56 and the later ones 0.1 + 0.2, which a double holds as slightly
    // more than 0.3. The written file therefore shows how a writer turns such a value into cents.
    const double amount = i == 0 ? 1234.56 : 0.1 + 0.2;
    s.rows.push_back({TRowKind::Detail, {names[i], QDate(2026, 12, 5 + i), amount}});
    total += amount;
  }
  // The sum is passed on unrounded. With two names it comes to 1234.86, with eleven to 1234.56 +
  // 10 × 0.30 = 1237.56. The date cell is a null QVariant, because a total has no date.
  s.rows.push_back({TRowKind::Total, {QStringLiteral("Total"), QVariant(), total}});
  return s;
}

// A file that cannot be opened reads as an empty array, so a missing file shows up in the callers
// as a failed comparison of contents.
QByteArray ReadAll(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives one row of the reader's JSON as strings. A row index past the end yields an empty list
// instead of an error, so callers check the row count or the field count first.
QStringList Row(const QJsonObject& csv, int r) {
  QStringList out;
  for (const auto& v : csv.value(QStringLiteral("rows")).toArray().at(r).toArray())
    out << v.toString();
  return out;
}

// Writes a sheet with one awkward name per row and compares what a separate reader gets back.
// Separators, quotes and line breaks must survive unchanged. A name starting with =, +, -, @, tab
// or CR must come back with an apostrophe in front, while an = further inside, as in "Meio=sinal",
// is left as it is.
TEST(Csv, ReadBackByACsvReader) {
  // name typed by the clerk or the register -> the field a CSV reader gets back
  const struct {
    QString name;
    QString read;
  } cases[] = {
      {QStringLiteral("Alfa Comércio Ltda"), QStringLiteral("Alfa Comércio Ltda")},
      {QStringLiteral("Ponto; e vírgula"), QStringLiteral("Ponto; e vírgula")},
      {QStringLiteral("Aspas \"Boas\""), QStringLiteral("Aspas \"Boas\"")},
      {QStringLiteral("Duas\r\nlinhas"), QStringLiteral("Duas\r\nlinhas")},
      {QStringLiteral("=HYPERLINK(\"http://x\";\"a\")"),
       QStringLiteral("'=HYPERLINK(\"http://x\";\"a\")")},
      {QStringLiteral("+5511999"), QStringLiteral("'+5511999")},
      {QStringLiteral("-2+3"), QStringLiteral("'-2+3")},
      {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
      {QStringLiteral("\tTab"), QStringLiteral("'\tTab")},
      {QStringLiteral("\rCR"), QStringLiteral("'\rCR")},
      {QStringLiteral("Meio=sinal"), QStringLiteral("Meio=sinal")},
  };
  QStringList names;
  for (const auto& c : cases) names << c.name;
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("x.csv"));
  WriteFile(file, CsvBytes(Entries(names)));

  const QByteArray raw = ReadAll(file);
  ASSERT_TRUE(raw.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(raw.endsWith("\r\n"));
  // Every line end outside a quoted field is CRLF: with the one quoted CRLF of the fourth
  // name, as many CR as LF and no bare LF.
  EXPECT_EQ(raw.count('\n'), raw.count("\r\n"));

  const QJsonObject csv = pstest::ReadSheet(QStringLiteral("csv"), file);
  ASSERT_TRUE(csv.value(QStringLiteral("bom")).toBool());
  const QJsonArray rows = csv.value(QStringLiteral("rows")).toArray();
  // The two extra rows are the header at index 0 and the total at the end, so case i is found in
  // row i + 1.
  ASSERT_EQ(rows.size(), qsizetype(std::size(cases)) + 2);
  EXPECT_EQ(Row(csv, 0), (QStringList{"Razão Social", "Data", "Valor"}));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name.toStdString());
    const QStringList row = Row(csv, int(i) + 1);
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(row[0], cases[i].read);
    EXPECT_EQ(row[1], QDate(2026, 12, 5 + int(i)).toString(QStringLiteral("dd/MM/yyyy")));
    // Two decimals after the comma, no thousands point: 0.1 + 0.2 is written 0,30.
    EXPECT_EQ(row[2], i == 0 ? QStringLiteral("1234,56") : QStringLiteral("0,30"));
  }
  const QStringList total = Row(csv, int(std::size(cases)) + 1);
  // The null date of the total row comes back as an empty field. The amount is 1234.56 plus ten
  // times 0.30, written as 1237,56.
  EXPECT_EQ(total, (QStringList{"Total", "", "1237,56"}));
}

// Covers what the register names do not: a null cell becomes an empty field, a negative amount
// keeps its minus sign without the apostrophe that text gets, and a heading with a single cell is
// filled up to the two columns, giving "Grupo;".
TEST(Csv, EmptyCellsAndNegativeAmounts) {
  TSheet s;
  s.columns = {{QStringLiteral("A")}, {QStringLiteral("V"), TCellType::Amount}};
  s.rows.push_back({TRowKind::Detail, {QVariant(), -1234.5}});
  s.rows.push_back({TRowKind::Heading, {QStringLiteral("Grupo")}});
  // The literal is split after the byte order mark because a hex escape takes as many hex digits
  // as follow it: written in one piece, the A of the header would be read as part of \xBF.
  EXPECT_EQ(CsvBytes(s), QByteArray("\xEF\xBB\xBF"
                                    "A;V\r\n;-1234,50\r\nGrupo;\r\n"));
}

// A report-like sheet: two groups of one level under one of level 0, subtotals and total.
TSheet Report() {
  // With two title lines the column header lands on sheet row 4 and the rows pushed below on rows
  // 5 to 14, in this order. The cell references in the Xlsx test depend on that, so a row added
  // here shifts the references after it.
  TSheet s;
  s.name = QStringLiteral("Previsão: dez/2026");
  s.title = {QStringLiteral("Previsão de Saída"),
             QStringLiteral("Período: 01/12/2026 a 31/12/2026")};
  s.columns = {{QStringLiteral("Inscrição"), TCellType::Text, 20},
               {QStringLiteral("Razão Social"), TCellType::Text, 40},
               {QStringLiteral("Valor"), TCellType::Amount, 15}};
  // The names arrive as UTF-8 bytes from the source text. The registration number is the same in
  // all the entries, as only the name and the amount matter to the tests.
  const auto detail = [&](const char* name, double v) {
    s.rows.push_back(
        {TRowKind::Detail, {QStringLiteral("11.222.333/0001-81"), QString::fromUtf8(name), v}});
  };
  s.rows.push_back({TRowKind::Heading, {QStringLiteral("Empresa 01 - Empresa Um")}, 0});
  s.rows.push_back({TRowKind::Heading, {QStringLiteral("05/12/2026 - Sábado")}, 1});
  // A name that looks like a formula; it lands in B7, where the test expects a plain string.
  detail("=1+1", 1234.56);
  detail("Beatriz", 80.0);
  // The last value is the group level and has to match that of the heading being closed: 1 for a
  // day, 0 for the company. 1234.56 + 80.00 gives this day's 1314.56.
  s.rows.push_back(
      {TRowKind::Subtotal, {QStringLiteral("Total do dia 05/12/2026"), QVariant(), 1314.56}, 1});
  s.rows.push_back({TRowKind::Heading, {QStringLiteral("12/12/2026 - Sábado")}, 1});
  detail("Alfa", 100.0);
  s.rows.push_back(
      {TRowKind::Subtotal, {QStringLiteral("Total do dia 12/12/2026"), QVariant(), 100.0}, 1});
  // Closes the level 0 group opened by the company heading, so it covers both days: 1314.56 +
  // 100.00 = 1414.56.
  s.rows.push_back(
      {TRowKind::Subtotal, {QStringLiteral("Total da empresa 01"), QVariant(), 1414.56}, 0});
  s.rows.push_back({TRowKind::Total, {QStringLiteral("Total geral"), QVariant(), 1414.56}});
  return s;
}

// Puts a plain list and a grouped report into one workbook and checks the cells as a reader sees
// them: types, number formats, frozen rows, filter, and totals stored as formulas together with
// their computed values.
TEST(Xlsx, CellTypesFormatsAndTotalsReadBackByOpenpyxl) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("x.xlsx"));
  // The second name lands in A3, below the header in row 1 and "Alfa" in row 2. The total of this
  // sheet is then row 4.
  TBook book{{Entries({QStringLiteral("Alfa"), QStringLiteral("=cmd|' /C calc'!A0")}), Report()}};
  WriteFile(file, XlsxBytes(book));
  const QJsonObject read = pstest::ReadSheet(QStringLiteral("xlsx"), file);
  ASSERT_EQ(read.value(QStringLiteral("sheets")).toArray().size(), 2);

  const QJsonObject entries = pstest::SheetNamed(read, QStringLiteral("Por data"));
  ASSERT_FALSE(entries.isEmpty());
  // Header bold and frozen, the entries filterable, widths as the columns ask.
  for (const char* ref : {"A1", "B1", "C1"})
    EXPECT_TRUE(pstest::CellAt(entries, QString::fromLatin1(ref)).value("bold").toBool()) << ref;
  // The freeze reference is the first cell that still scrolls, so A2 keeps row 1 in place.
  EXPECT_EQ(entries.value("freeze").toString(), "A2");
  // The filter range stops at row 3 and leaves out the total in row 4, which would otherwise be
  // filtered and sorted like an entry.
  EXPECT_EQ(entries.value("autofilter").toString(), "A1:C3");
  EXPECT_NEAR(entries.value("widths").toObject().value("A").toDouble(), 40, 1);
  EXPECT_NEAR(entries.value("widths").toObject().value("C").toDouble(), 15, 1);

  const QJsonObject name = pstest::CellAt(entries, "A3");
  EXPECT_EQ(name.value("type").toString(), "s");  // a string, never a formula
  EXPECT_EQ(name.value("value").toString(), "=cmd|' /C calc'!A0");
  const QJsonObject date = pstest::CellAt(entries, "B2");
  EXPECT_TRUE(date.value("is_date").toBool());
  EXPECT_EQ(date.value("value").toString(), "2026-12-05T00:00:00");
  EXPECT_EQ(date.value("format").toString(), "dd/mm/yyyy");
  const QJsonObject amount = pstest::CellAt(entries, "C3");
  EXPECT_EQ(amount.value("type").toString(), "n");
  EXPECT_DOUBLE_EQ(amount.value("value").toDouble(), 0.3);  // rounded to cents as written
  EXPECT_EQ(amount.value("format").toString(), "#,##0.00");
  const QJsonObject total = pstest::CellAt(entries, "C4");
  EXPECT_EQ(total.value("type").toString(), "f");
  // Function 9 of SUBTOTAL is a sum that ignores other SUBTOTAL cells in its range. The cached
  // value is what a program shows before it recalculates, so it is checked apart from the formula.
  EXPECT_EQ(total.value("value").toString(), "=SUBTOTAL(9,C2:C3)");
  EXPECT_DOUBLE_EQ(total.value("cached").toDouble(), pstest::SumOfNumbers(entries, "C", 2, 3));
  EXPECT_DOUBLE_EQ(total.value("cached").toDouble(), 1234.86);
  EXPECT_TRUE(total.value("bold").toBool());

  // ':' is not allowed in a tab name.
  const QJsonObject report = pstest::SheetNamed(read, QStringLiteral("Previsão- dez-2026"));
  ASSERT_FALSE(report.isEmpty());
  EXPECT_EQ(pstest::CellAt(report, "A1").value("value").toString(), "Previsão de Saída");
  EXPECT_TRUE(pstest::CellAt(report, "A1").value("bold").toBool());
  EXPECT_EQ(pstest::CellAt(report, "A4").value("value").toString(), "Inscrição");
  // The two title lines and the header in row 4 all stay above the frozen edge.
  EXPECT_EQ(report.value("freeze").toString(), "A5");
  EXPECT_TRUE(report.value("autofilter").toString().isEmpty());  // groups do not filter
  EXPECT_EQ(pstest::CellAt(report, "A5").value("value").toString(), "Empresa 01 - Empresa Um");
  EXPECT_TRUE(pstest::CellAt(report, "A5").value("bold").toBool());
  // Each footer sums its own group's entries; the company's and the overall total skip the
  // day totals inside their range (SUBTOTAL), and each stores the value computed here.
  const struct {
    const char* ref;
    const char* formula;
    // The rows the formula covers, repeated as numbers so that the test can add up the same cells
    // itself.
    int first, last;
    double value;
  } sums[] = {{"C9", "=SUBTOTAL(9,C7:C8)", 7, 8, 1314.56},
              {"C12", "=SUBTOTAL(9,C11:C11)", 11, 11, 100.0},
              {"C13", "=SUBTOTAL(9,C6:C12)", 6, 12, 1414.56},
              {"C14", "=SUBTOTAL(9,C5:C13)", 5, 13, 1414.56}};
  for (const auto& s : sums) {
    SCOPED_TRACE(s.ref);
    const QJsonObject c = pstest::CellAt(report, QString::fromLatin1(s.ref));
    EXPECT_EQ(c.value("value").toString(), QString::fromLatin1(s.formula));
    EXPECT_DOUBLE_EQ(c.value("cached").toDouble(), s.value);
    // The company range C6:C12 also holds the day totals 1314.56 and 100.00. The expected 1414.56
    // is met when the helper passes over those formula cells; counting them would double the sum
    // to 2829.12.
    EXPECT_DOUBLE_EQ(pstest::SumOfNumbers(report, "C", s.first, s.last), s.value);
  }
  EXPECT_EQ(pstest::CellAt(report, "B7").value("type").toString(), "s");
  EXPECT_EQ(pstest::CellAt(report, "B7").value("value").toString(), "=1+1");
}

// Pins how a wanted name becomes a valid tab name: forbidden characters turn into hyphens, outer
// apostrophes go, and the length stops at 31. A name already taken, compared without regard to
// case, gets " (2)", and the base is cut to 27 characters so that the result still fits. No name
// at all gives "Planilha".
TEST(Xlsx, SheetNames) {
  const struct {
    QString wanted;
    QStringList taken;
    QString name;
  } cases[] = {
      {QStringLiteral("Por fornecedor"), {}, QStringLiteral("Por fornecedor")},
      {QStringLiteral("a/b\\c[d]*?:"), {}, QStringLiteral("a-b-c-d----")},
      {QStringLiteral("'Aspas'"), {}, QStringLiteral("Aspas")},
      {QString(40, u'x'), {}, QString(31, u'x')},
      {QStringLiteral("Por data"), {QStringLiteral("por data")}, QStringLiteral("Por data (2)")},
      {QString(31, u'y'), {QString(31, u'y')}, QString(27, u'y') + QStringLiteral(" (2)")},
      {QString(), {}, QStringLiteral("Planilha")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SheetName(c.wanted, c.taken), c.name) << c.wanted.toStdString();
}

class SaveFlow : public ::testing::Test {
 protected:
  // Scripted dialogs must be in place before a test saves anything, since SaveBook asks for the
  // file name and reports the outcome through them.
  void SetUp() override {
    dialogs = ps::ScriptedDialogs::Install();
    ASSERT_TRUE(dir.isValid());
    book.sheets = {Entries({QStringLiteral("Alfa")})};
  }
  // The dialogs are installed globally, so they are taken out again to keep one test's script from
  // reaching the next.
  void TearDown() override { ps::SetDialogs(nullptr); }
  QString Path(const QString& name) const { return dir.filePath(name); }
  // Hidden files are listed too, so a leftover temporary with a leading dot would be noticed.
  // Folders are not listed.
  QStringList Files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }
  // The suggested name is passed without an extension; SaveBook adds the one of the first format
  // offered.
  QString Save(const std::vector<TFormat>& formats) {
    return SaveBook(book, formats, QStringLiteral("previsao-01-2026-12"),
                    QStringLiteral("Exportar"));
  }

  std::shared_ptr<ps::ScriptedDialogs> dialogs;
  QTemporaryDir dir;
  TBook book;
};

TEST_F(SaveFlow, SuggestsTheNameAndTakesTheFormatFromTheNameOrTheFilter) {
  const struct {
    QString answer;
    // Counts from zero in the order of the formats given to Save: 0 is Xlsx and 1 is Csv. It
    // decides the format when the typed name has no extension.
    int filter;
    QString written;
    bool zip;
  } cases[] = {
      {QStringLiteral("a.xlsx"), 0, QStringLiteral("a.xlsx"), true},
      {QStringLiteral("b"), 0, QStringLiteral("b.xlsx"), true},
      {QStringLiteral("c"), 1, QStringLiteral("c.csv"), false},
      {QStringLiteral("d.CSV"), 0, QStringLiteral("d.CSV"), false},  // the name wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.toStdString());
    // Calls recorded for the previous case would upset both the count of one and the look at the
    // first call below.
    dialogs->ClearCalls();
    dialogs->AnswerSaveFile(Path(c.answer), c.filter);
    EXPECT_EQ(Save({TFormat::Xlsx, TFormat::Csv}), Path(c.written));
    ASSERT_EQ(dialogs->CountOf(ps::TDialogCall::SaveFile), 1);
    EXPECT_EQ(dialogs->Calls().front().text, QStringLiteral("Exportar|previsao-01-2026-12.xlsx"));
    const QByteArray bytes = ReadAll(Path(c.written));
    // An xlsx file is a zip archive and starts with "PK", while the CSV starts with its byte order
    // mark. The content is thus checked against the format, not just the extension.
    EXPECT_EQ(bytes.startsWith("PK"), c.zip);
    EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), !c.zip);
    EXPECT_TRUE(dialogs->LastMessage().contains(Path(c.written)));
  }
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

TEST_F(SaveFlow, CancelWritesNothing) {
  dialogs->CancelSaveFile();
  EXPECT_EQ(Save({TFormat::Csv}), QString());
  EXPECT_TRUE(Files().isEmpty());
  EXPECT_TRUE(dialogs->Messages().isEmpty());
}

TEST_F(SaveFlow, ReplacesAnExistingFileOnlyWhenTheClerkSaysSo) {
  const QString file = Path(QStringLiteral("previsao.csv"));
  {
    // The inner scope closes the file, so its old text is on disk before the save starts.
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("antigo");
  }
  dialogs->AnswerSaveFile(file);
  // Refusing returns an empty path, just as cancelling does, and the old bytes stay as they were.
  dialogs->Answer(ps::mrNo, QStringLiteral("\"previsao.csv\" já existe. Deseja substituí-lo?"));
  EXPECT_EQ(Save({TFormat::Csv}), QString());
  EXPECT_EQ(ReadAll(file), "antigo");

  dialogs->AnswerSaveFile(file);
  dialogs->Answer(ps::mrYes, QStringLiteral("já existe"));
  EXPECT_EQ(Save({TFormat::Csv}), file);
  EXPECT_TRUE(ReadAll(file).startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(Files(), QStringList{QStringLiteral("previsao.csv")});  // no temporary left
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

TEST_F(SaveFlow, AFileThatCannotBeWrittenGivesTheReasonAndLeavesNothing) {
  // A folder that already bears the chosen file name, for the second case below.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pasta.xlsx")));
  const struct {
    QString file;
    QString reason;
  } cases[] = {
      {Path(QStringLiteral("nao-existe/x.xlsx")),
       QStringLiteral("a pasta \"%1\" não existe").arg(Path(QStringLiteral("nao-existe")))},
      {Path(QStringLiteral("pasta.xlsx")), QStringLiteral("já existe uma pasta com esse nome")},
      // Not even root may create a file there.
      {QStringLiteral("/proc/previsao-exportada.xlsx"), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    dialogs->AnswerSaveFile(c.file);
    // The failure has to arrive as an EPsError naming the path. Reaching the line after Save means
    // that nothing was thrown, and the failure recorded there lets the remaining cases run.
    try {
      Save({TFormat::Xlsx});
      ADD_FAILURE() << "written";
    } catch (const ps::EPsError& e) {
      EXPECT_TRUE(e.message().startsWith(
          QStringLiteral("Não foi possível gravar o arquivo \"%1\": ").arg(c.file)))
          << e.message().toStdString();
      EXPECT_TRUE(e.message().contains(c.reason)) << e.message().toStdString();
    }
    // Asks for a regular file instead of mere existence, because pasta.xlsx does exist, as a
    // folder.
    EXPECT_FALSE(QFileInfo(c.file).isFile());
  }
  EXPECT_TRUE(Files().isEmpty());
  EXPECT_TRUE(dialogs->Messages().isEmpty());  // never "gravado"
}

}  // namespace

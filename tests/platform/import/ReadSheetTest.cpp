// The spreadsheet readers: files of the export's own writers read back as they were written,
// files of openpyxl (another writer), archives built part by part, and every refusal with
// its message.

#include "SheetWriter.h"
#include "ZipParts.h"
#include "common/Exceptions.h"
#include "export/CsvWriter.h"
#include "export/XlsxWriter.h"
#include "import/ReadSheet.h"

#include <QDate>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

using namespace ps::importing;
namespace ex = ps::exporting;

namespace {

// Runs read and gives back the message of the EPsError it raised. When nothing is raised the
// result is a fixed text that holds none of the expected messages, so a file wrongly accepted
// fails the comparison. An exception of another type passes through and fails the test.
QString Refusal(const std::function<void()>& read) {
  try {
    read();
  } catch (const ps::EPsError& e) {
    return e.message();
  }
  return QStringLiteral("(nothing refused)");
}

// Keeps only the text of each cell; kind, number and formula flag are lost and need checks of
// their own. Comparing lists also compares the cell count, so a stray cell at the end of a row
// shows up.
QStringList Texts(const TReadRow& row) {
  QStringList out;
  for (const TReadCell& c : row.cells) out << c.text;
  return out;
}

// The sheet that both the CSV and the XLSX tests write and read back. A change to its rows or
// titles moves the row numbers, counts and amounts those tests expect.
ex::TSheet MonthSheet(const QString& name) {
  ex::TSheet s;
  s.name = name;
  s.title = {QStringLiteral("Previsão de Saída"), QStringLiteral("Mês: 03/2024")};
  s.columns = {{QStringLiteral("Fornecedor"), ex::TCellType::Text, 14},
               {QStringLiteral("Razão Social"), ex::TCellType::Text, 40},
               {QStringLiteral("Data"), ex::TCellType::Date, 12},
               {QStringLiteral("Valor"), ex::TCellType::Amount, 15}};
  // Values that are hard to carry: a text with the separator, quotes and a line break, a text that
  // looks like a formula, and 0.1 + 0.2, which is not exactly 0.3 in a double and must still be
  // written as 0,30. The total is 1234.5 + 0.3 = 1234.8.
  s.rows = {
      {ex::TRowKind::Detail,
       {QStringLiteral("S1"), QStringLiteral("Alfa; \"Beta\"\nGama"), QDate(2024, 3, 5), 1234.5}},
      {ex::TRowKind::Detail,
       {QStringLiteral("S2"), QStringLiteral("=1+1"), QDate(2024, 3, 31), 0.1 + 0.2}},
      {ex::TRowKind::Total, {QStringLiteral("Total"), QVariant(), QVariant(), 1234.8}},
  };
  return s;
}

TEST(ReadCsv, TheExportsOwnFileComesBackAsWritten) {
  const TReadSheet sheet = ReadCsv(ex::CsvBytes(MonthSheet({})), TCsvForm::Auto);
  EXPECT_EQ(sheet.decimalSeparator, u',');
  // Header, two entries and the total; the two title lines of the sheet are not in the CSV file.
  ASSERT_EQ(sheet.rows.size(), 4u);
  EXPECT_EQ(Texts(sheet.rows[0]), (QStringList{"Fornecedor", "Razão Social", "Data", "Valor"}));
  EXPECT_EQ(Texts(sheet.rows[1]),
            (QStringList{"S1", "Alfa; \"Beta\"\nGama", "05/03/2024", "1234,50"}));
  // The formula guard of the writer is taken off again.
  EXPECT_EQ(Texts(sheet.rows[2]), (QStringList{"S2", "=1+1", "31/03/2024", "0,30"}));
  EXPECT_EQ(Texts(sheet.rows[3]), (QStringList{"Total", "", "", "1234,80"}));
  // Records are numbered by the line they start on: the quoted line break counts.
  EXPECT_EQ(sheet.rows[1].number, 2);
  EXPECT_EQ(sheet.rows[2].number, 4);
  // CSV carries no types: even the date and the amount stay Text, and decimalSeparator tells how
  // such an amount is to be read.
  for (const TReadCell& c : sheet.rows[1].cells) EXPECT_EQ(c.kind, TCellKind::Text);
  EXPECT_EQ(sheet.rows[3].Cell(1).kind, TCellKind::Empty);
  // Cell takes a column past the end of the row and answers with an empty cell, so short rows need
  // no size check.
  EXPECT_EQ(sheet.rows[3].Cell(40).kind, TCellKind::Empty);
}

TEST(ReadCsv, SeparatorsAndDecimalsAsTheFileSaysOrAsChosen) {
  // Under Auto a header split by semicolons goes with a decimal comma, one split by commas with a
  // dot. A sep= line overrides the header: with "sep=," the row "1;2,3" gives "1;2" and "3". The
  // cases also mix CRLF, LF and lone CR line ends, a byte order mark, and a quoted amount that
  // contains the separator.
  const struct {
    const char* bytes;
    TCsvForm form;
    // The texts of the first row after the header, rows[1].
    QStringList first;
    char decimal;
  } cases[] = {
      {"Data;Valor\r\n05/03/2024;1,5\r\n", TCsvForm::Auto, {"05/03/2024", "1,5"}, ','},
      {"Data,Valor\n05/03/2024,1.5\n", TCsvForm::Auto, {"05/03/2024", "1.5"}, '.'},
      {"\xEF\xBB\xBF"
       "Data,Valor\r05/03/2024,\"1,234.50\"\r",
       TCsvForm::Auto,
       {"05/03/2024", "1,234.50"},
       '.'},
      {"sep=,\nData;Valor,x\n1;2,3\n", TCsvForm::Auto, {"1;2", "3"}, '.'},
      {"SEP=;\r\nData,Valor;x\r\n1,2;3\r\n", TCsvForm::Auto, {"1,2", "3"}, ','},
      // The clerk's choice wins over what the header looks like.
      {"Data,Valor\n05/03/2024,1\n", TCsvForm::SemicolonComma, {"05/03/2024,1"}, ','},
      {"Data;Valor\n5;1\n", TCsvForm::CommaDot, {"5;1"}, '.'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The length is taken up to the first zero byte, so a case in this table cannot contain one.
    const TReadSheet sheet = ReadCsv(QByteArray(c.bytes), c.form);
    // Two rows in each case: a sep= line steers the reading but is not returned as a row. The
    // assertion also guards the access to rows[1] below.
    ASSERT_EQ(sheet.rows.size(), 2u);
    EXPECT_EQ(Texts(sheet.rows[1]), c.first);
    EXPECT_EQ(sheet.decimalSeparator, QLatin1Char(c.decimal));
  }
}

TEST(ReadCsv, BlankLinesAndTrailingSeparatorsHoldNothing) {
  const TReadSheet sheet = ReadCsv("a;b\n\n;;;\n1;2;;\n", TCsvForm::Auto);
  ASSERT_EQ(sheet.rows.size(), 2u);
  EXPECT_EQ(sheet.rows[1].number, 4);
  // The two empty cells after the 2 are dropped, not kept as empty cells.
  EXPECT_EQ(sheet.rows[1].cells.size(), 2u);
}

TEST(ReadCsv, BadFilesAreRefusedWithWhatIsWrong) {
  // Limits small enough for a few bytes to pass them. Each case has to reach its own limit first:
  // "1;2;3;4" twice makes 8 cells, over 7, yet stays within 3 rows and 4 columns.
  TReadLimits small;
  small.maxRows = 3;
  small.maxCells = 7;
  small.maxTextLength = 10;
  small.maxColumns = 4;
  // The case of 201 bytes is one over this limit. It also breaks the limit of 10 characters, so
  // the message expected shows that the size is checked first. The message counts whole megabytes,
  // hence "0 MB".
  small.maxFileBytes = 200;
  const struct {
    // A QByteArray and not a C string, because the UTF-16 and PNG cases contain zero bytes and
    // need their length given. In the case with 24 quotes inside a quoted field, each pair stands
    // for one quote: 12 characters, over the limit of 10.
    QByteArray bytes;
    const char* message;
  } cases[] = {
      {QByteArray("\xFF\xFE"
                  "D\0a\0",
                  6),
       "está em UTF-16"},
      {"Data;Valor\n05/03/2024;1\nJos\xE9;2\n", "não está em UTF-8 (linha 3)"},
      {"Data;Valor\n\xC0\xAF;1\n", "não está em UTF-8 (linha 2)"},
      {"Data;Valor\n\xED\xA0\x80;1\n", "não está em UTF-8 (linha 2)"},
      {QByteArray("\x89PNG\r\n\x1A\n\0\0\0", 11), "não é uma planilha CSV nem XLSX"},
      {"a;b\n\"x;1\n2\n", "abre aspas na linha 2 e não as fecha"},
      {"1\n2\n3\n4\n", "limite de 3 linhas"},
      {"1;2;3;4\n5;6;7;8\n", "limite de 7 células"},
      {"a;01234567890\n", "mais de 10 caracteres"},
      {QByteArray("a;\"") + QByteArray(24, '"') + "\"\n", "mais de 10 caracteres"},
      {"a;b;c;d;e\n", "além da coluna 4"},
      {"sep=|\na|b\n", "declara o separador \"|\""},
      {QByteArray(201, 'a'), "limite de 0 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.toStdString());
    // The text after << is evaluated only when the check fails, so the second read happens just to
    // print the message that came instead.
    EXPECT_TRUE(Refusal([&] {
                  ReadCsv(c.bytes, TCsvForm::Auto, small);
                }).contains(QString::fromUtf8(c.message)))
        << Refusal([&] { ReadCsv(c.bytes, TCsvForm::Auto, small); }).toStdString();
  }
}

TEST(ReadXlsx, TheExportsOwnBookComesBackWithItsTypes) {
  ex::TBook book;
  book.sheets = {MonthSheet(QStringLiteral("Por fornecedor")),
                 MonthSheet(QStringLiteral("Por data"))};
  // Takes the first entry out of the second sheet, so that the row counts tell which sheet was
  // read: 6 rows against 5.
  book.sheets[1].rows.erase(book.sheets[1].rows.begin());
  const QByteArray bytes = ex::XlsxBytes(book);

  // With no sheet names asked for, the first sheet of the book is read.
  const TReadSheet first = ReadXlsx(bytes, {});
  EXPECT_EQ(first.name, "Por fornecedor");
  // The names are alternatives: "outra" is not in the book, and "POR DATA" finds "Por data"
  // regardless of case.
  const TReadSheet byDate = ReadXlsx(bytes, {QStringLiteral("outra"), QStringLiteral("POR DATA")});
  EXPECT_EQ(byDate.name, "Por data");
  EXPECT_EQ(byDate.rows.size() + 1, first.rows.size());

  // Two title lines, a blank row, the header on row 4, the entries, the total.
  ASSERT_EQ(first.rows.size(), 6u);
  EXPECT_EQ(first.rows[0].number, 1);
  // The blank row 3 is left out of rows but keeps its number, so the header is at index 2 with
  // number 4.
  EXPECT_EQ(first.rows[2].number, 4);
  EXPECT_EQ(Texts(first.rows[2]), (QStringList{"Fornecedor", "Razão Social", "Data", "Valor"}));
  const TReadRow& entry = first.rows[3];
  EXPECT_EQ(entry.Cell(1).text, "Alfa; \"Beta\"\nGama");
  // A date arrives as a plain Number; the caller has to know that the column holds dates and pass
  // the value through OleDay.
  EXPECT_EQ(entry.Cell(2).kind, TCellKind::Number);
  // Days counted from 30 December 1899: 5 March 2024 is day 45356.
  EXPECT_EQ(first.OleDay(entry.Cell(2).number), QDate(1899, 12, 30).daysTo(QDate(2024, 3, 5)));
  EXPECT_EQ(entry.Cell(3).kind, TCellKind::Number);
  EXPECT_DOUBLE_EQ(entry.Cell(3).number, 1234.5);
  // In XLSX the cell type keeps this a text, so it must come back with neither a formula flag nor
  // a computed 2.
  EXPECT_EQ(first.rows[4].Cell(1).text, "=1+1");
  EXPECT_EQ(first.rows[4].Cell(1).kind, TCellKind::Text);
  EXPECT_FALSE(first.rows[4].Cell(1).formula);
  // The total is a formula: its stored result is read, nothing is computed.
  const TReadCell& total = first.rows[5].Cell(3);
  EXPECT_TRUE(total.formula);
  EXPECT_EQ(total.kind, TCellKind::Number);
  EXPECT_DOUBLE_EQ(total.number, 1234.8);
  EXPECT_TRUE(first.merged.empty());
}

TEST(ReadXlsx, AnotherWritersBookWithDatesFormulasAndMergedCells) {
  // Removes the directory and the file in it when the test ends, so it has to outlive the read.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("openpyxl.xlsx"));
  // The book uses the 1904 date system and has one real date, one date typed as text, a formula
  // and a merged title.
  const QJsonObject spec{
      {"date1904", true},
      {"sheets",
       QJsonArray{QJsonObject{
           {"name", "Pagamentos"},
           {"rows",
            QJsonArray{QJsonArray{"Contratos de março"}, QJsonArray{"Fornecedor", "Data", "Valor"},
                       QJsonArray{"S1", QJsonObject{{"date", "2024-03-05"}}, 10.25},
                       QJsonArray{"S2", "06/03/2024", QJsonObject{{"formula", "=C3*2"}}}}},
           {"merge", QJsonArray{"A1:C1"}}}}}};
  pstest::WriteSheetWithOpenpyxl(spec, file);
  const TReadSheet sheet = ReadSheetFile(file, TCsvForm::Auto, {});
  EXPECT_EQ(sheet.name, "Pagamentos");
  EXPECT_TRUE(sheet.date1904);
  ASSERT_EQ(sheet.rows.size(), 4u);
  const TReadCell& date = sheet.rows[2].Cell(1);
  ASSERT_EQ(date.kind, TCellKind::Number);
  // In the 1904 system the same day is stored 1462 lower, as 43894. OleDay has to add the
  // difference to give 45356; without it the date would be about four years early.
  EXPECT_EQ(sheet.OleDay(date.number), QDate(1899, 12, 30).daysTo(QDate(2024, 3, 5)));
  EXPECT_EQ(sheet.rows[3].Cell(1).text, "06/03/2024");
  // openpyxl stores no result with a formula: the cell has none, and none is made up.
  EXPECT_TRUE(sheet.rows[3].Cell(2).formula);
  EXPECT_EQ(sheet.rows[3].Cell(2).kind, TCellKind::Empty);
  ASSERT_EQ(sheet.merged.size(), 1u);
  EXPECT_EQ(sheet.merged[0].ref, "A1:C1");
  // Columns count from 0 and rows from 1, so C1 is column 2, row 1.
  EXPECT_EQ(sheet.merged[0].lastColumn, 2);
  EXPECT_EQ(sheet.merged[0].lastRow, 1);
}

TEST(ReadXlsx, EveryKindOfCellAWriterMayStore) {
  // The second string is in two formatted runs that must be joined into "Beta". The phonetic text
  // in rPh is a reading aid and must not be appended.
  const QByteArray strings =
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<si><t>Alfa</t></si>"
      "<si><r><t>Be</t></r><r><rPr><b/></rPr><t>ta</t></r><rPh><t>ベ</t></rPh></si></sst>";
  // Row 3 is written before row 2, and the last row has no number of its own. Cells without a
  // reference take the column after the previous one: B3 is followed by C, D and so on up to I,
  // the last cell of that row.
  const QByteArray rows =
      "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>1</v></c><c t=\"inlineStr\"><is><t>Gama</t></is></c>"
      "<c t=\"str\"><f>A1&amp;\"x\"</f><v>texto</v></c><c t=\"b\"><v>1</v></c>"
      "<c t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c t=\"d\"><v>2024-03-05T00:00:00</v></c>"
      "<c s=\"1\"/><c><v>1.5E2</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>"
      "<row><c r=\"A4\"><f t=\"shared\" si=\"0\"/></c></row>";
  const TReadSheet sheet =
      ReadXlsx(pstest::ZipBytes(pstest::WorkbookParts(pstest::SheetXml(rows), strings)), {});
  // The last row counts although its single cell is a formula without a stored result.
  ASSERT_EQ(sheet.rows.size(), 3u);
  // Rows are returned in order of their number, not in the order of the file.
  EXPECT_EQ(sheet.rows[0].number, 2);
  EXPECT_EQ(sheet.rows[0].Cell(0).text, "Alfa");
  const TReadRow& r = sheet.rows[1];
  EXPECT_EQ(r.number, 3);
  // Nothing is stored for column A, so the cells keep their true columns instead of moving left to
  // fill the gap.
  EXPECT_EQ(r.Cell(0).kind, TCellKind::Empty);
  EXPECT_EQ(r.Cell(1).text, "Beta");
  EXPECT_EQ(r.Cell(2).text, "Gama");
  EXPECT_EQ(r.Cell(3).text, "texto");
  EXPECT_TRUE(r.Cell(3).formula);
  EXPECT_EQ(r.Cell(4).kind, TCellKind::Bool);
  EXPECT_EQ(r.Cell(5).kind, TCellKind::Error);
  EXPECT_EQ(r.Cell(5).text, "#DIV/0!");
  EXPECT_EQ(r.Cell(6).kind, TCellKind::Date);
  // An ISO date cell is already converted to the day count from 1899, here 45356, so it is
  // compared without OleDay.
  EXPECT_EQ(r.Cell(6).number, QDate(1899, 12, 30).daysTo(QDate(2024, 3, 5)));
  EXPECT_EQ(r.Cell(7).kind, TCellKind::Empty);
  EXPECT_EQ(r.Cell(8).number, 150);
  // The text keeps the spelling of the file, while number holds the value 150.
  EXPECT_EQ(r.Cell(8).text, "1.5E2");
  EXPECT_EQ(sheet.rows[2].number, 4);
  // The f element of a shared formula may be empty; its presence alone marks the cell as a
  // formula.
  EXPECT_TRUE(sheet.rows[2].Cell(0).formula);
}

// The uncompressed size of part, as its local header and the central directory give it,
// set to size: an archive that lies about what it holds.
QByteArray WithDeclaredSize(QByteArray zip, const QByteArray& part, quint32 size) {
  // Zip fields are little-endian: the low byte comes first. The lambdas work on zip, which is the
  // function's own copy, so the caller's archive stays as it was.
  const auto u16 = [&](qsizetype at) { return quint16(uchar(zip[at]) | uchar(zip[at + 1]) << 8); };
  const auto put32 = [&](qsizetype at) {
    // Lowest byte first: 100 is written as 64 00 00 00 in hexadecimal.
    for (int i = 0; i < 4; ++i) zip[at + i] = char((size >> (8 * i)) & 0xFF);
  };
  // The search goes on one byte after each match. "PK" may also turn up inside compressed data, so
  // the full signature and the part name are compared before anything is overwritten.
  for (qsizetype at = 0; (at = zip.indexOf("PK", at)) >= 0; ++at) {
    // In a local header the name length is at offset 26, the name at 30 and the uncompressed size
    // at 22.
    if (zip.mid(at, 4) == QByteArray("PK\x03\x04", 4) && zip.mid(at + 30, u16(at + 26)) == part)
      put32(at + 22);
    // The central directory entry has the same fields elsewhere: name length at 28, name at 46,
    // size at 24. Both copies are changed so that they agree on the false size.
    if (zip.mid(at, 4) == QByteArray("PK\x01\x02", 4) && zip.mid(at + 46, u16(at + 28)) == part)
      put32(at + 24);
  }
  return zip;
}

TEST(ReadXlsx, BadFilesAreRefusedWithWhatIsWrong) {
  TReadLimits small;
  // 1 MB, which the 3 MB of blanks pass only once inflated; the archive itself is far smaller.
  small.maxUncompressedBytes = 1 << 20;
  small.maxRows = 2;
  small.maxCells = 3;
  // Columns A to E, so a value in F1 is the first one outside.
  small.maxColumns = 5;
  small.maxZipEntries = 8;
  const QByteArray cell = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  const auto book = [](const QByteArray& sheetXml, const QByteArray& strings = {}) {
    return pstest::ZipBytes(pstest::WorkbookParts(sheetXml, strings));
  };
  // A sheet of 3 MB of blanks that deflates to a few kilobytes.
  const QByteArray bomb = book(pstest::SheetXml(cell + QByteArray(3 << 20, ' ')));
  // A valid workbook with five harmless extra parts, enough to pass the limit of 8, so the number
  // of parts is the only thing wrong with it.
  std::vector<pstest::TZipPart> many = pstest::WorkbookParts(pstest::SheetXml(cell));
  for (int i = 0; i < 5; ++i) many.push_back({QStringLiteral("extra%1.xml").arg(i), "<a/>"});
  const struct {
    const char* name;
    QByteArray bytes;
    // A fragment of the message, enough to tell the reason. For the part with the false size just
    // "XLSX" is asked for, so that case does not fix which check stops it.
    const char* message;
  } cases[] = {
      {"garbage", QByteArray("PK\x03\x04 not really a zip"), "danificado (o pacote zip"},
      {"a zip of something else",
       pstest::ZipBytes({{QStringLiteral("word/document.xml"), "<document/>"}}),
       "não uma planilha XLSX"},
      {"a package whose main part is no workbook",
       pstest::ZipBytes({{QStringLiteral("xl/workbook.xml"), "<document/>"}}),
       "não uma planilha XLSX"},
      {"a zip bomb", bomb, "descompactado passa do limite de 1 MB"},
      {"a part bigger than it says", WithDeclaredSize(bomb, "xl/worksheets/sheet1.xml", 100),
       "XLSX"},
      {"too many parts", pstest::ZipBytes(many), "mais de 8 partes"},
      {"a DTD",
       book("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><worksheet><sheetData>"
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&a;</t></is></c></row></sheetData>"
            "</worksheet>"),
       "declaração DTD"},
      {"malformed XML", book("<worksheet><sheetData><row></sheetData>"),
       "danificado (xl/worksheets"},
      {"a string that is not there",
       book(pstest::SheetXml("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>9</v></c></row>")),
       "aponta um texto que não existe"},
      {"a bad cell reference",
       book(pstest::SheetXml("<row r=\"1\"><c r=\"1A\"><v>1</v></c></row>")), "célula \"1A\""},
      {"a bad number", book(pstest::SheetXml("<row r=\"1\"><c r=\"A1\"><v>1,5</v></c></row>")),
       "número \"1,5\""},
      {"a value past the last column",
       book(pstest::SheetXml("<row r=\"1\"><c r=\"F1\"><v>1</v></c></row>")), "além da coluna E"},
      {"too many rows",
       book(pstest::SheetXml(
           "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c "
           "r=\"A2\"><v>1</v></c></row><row r=\"9\"><c r=\"A9\"><v>1</v></c></row>")),
       "limite de 2 linhas"},
      {"too many cells",
       book(pstest::SheetXml("<row r=\"1\"><c><v>1</v></c><c><v>1</v></c><c><v>1</v></c><c><v>1</v>"
                             "</c></row>")),
       "limite de 3 células"},
      {"no sheet",
       pstest::ZipBytes({{QStringLiteral("xl/workbook.xml"), "<workbook><sheets/></workbook>"}}),
       "não tem nenhuma folha"},
      {"a sheet that is not in the package",
       pstest::ZipBytes({{QStringLiteral("xl/workbook.xml"),
                          "<workbook xmlns:r=\"urn:r\"><sheets><sheet name=\"A\" r:id=\"rId9\"/>"
                          "</sheets></workbook>"}}),
       "a folha \"A\" não está no pacote"},
      {"a bad merged area",
       book(pstest::SheetXml(cell, "<mergeCells><mergeCell ref=\"A1\"/></mergeCells>")),
       "área mesclada \"A1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString message = Refusal([&] { ReadXlsx(c.bytes, {}, small); });
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
  }
}

TEST(ReadSheetFile, NamesTheFileAndTellsAnOldWorkbookFromOtherFiles) {
  QTemporaryDir dir;
  // Returns the full path. The file is closed when f goes out of scope, so the bytes are on disk
  // before a reader opens it. EXPECT is used because ASSERT cannot return from a lambda that gives
  // a value.
  const auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(QLatin1String(name)));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  const QString xls = write(
      "antiga.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, '\0'));
  // The whole message is compared: it names the file without its directory.
  EXPECT_EQ(Refusal([&] { ReadSheetFile(xls, TCsvForm::Auto, {}); }),
            "Não foi possível importar \"antiga.xls\". É uma planilha do Excel 97-2003 (.xls): "
            "salve-a como \"Pasta de Trabalho do Excel\" (.xlsx) ou \"CSV UTF-8\" e importe de "
            "novo.");
  // This file was never written. Only the start of the message is compared, which leaves the words
  // after it open.
  EXPECT_TRUE(Refusal([&] { ReadSheetFile(dir.filePath("nada.csv"), TCsvForm::Auto, {}); })
                  .startsWith("Não foi possível importar \"nada.csv\". O arquivo não pôde ser "
                              "aberto"));
  TReadLimits small;
  small.maxFileBytes = 1 << 20;
  // One byte over the limit of 1 MB.
  const QString big = write("grande.csv", QByteArray((1 << 20) + 1, 'a'));
  EXPECT_EQ(Refusal([&] { ReadSheetFile(big, TCsvForm::Auto, {}, small); }),
            "Não foi possível importar \"grande.csv\". O arquivo passa do limite de 1 MB.");
  const QString csv = write("planilha.csv", "Data;Valor\n05/03/2024;1\n");
  // An ordinary file in the same directory, under the default limits, still gives its header and
  // one entry.
  EXPECT_EQ(ReadSheetFile(csv, TCsvForm::Auto, {}).rows.size(), 2u);
}

}  // namespace

// The report engine end to end against the real server: its definitions and rows, the
// clerk's variants of their layout, the PDF read back as text.

#include "ReportFixture.h"
#include "ScriptedDialogs.h"
#include "SheetReader.h"
#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/StrUtils.h"
#include "report/TReportEngine.h"
#include "screens/IReportEngine.h"
#include "screens/TApplication.h"
#include "screens/TReportDesignerDialog.h"
#include "screens/TReportParams.h"
#include "server/Reports.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace ps::report;

namespace {

// Fingerprint of a file's bytes, used to show that an action left the file as it was. A file that
// cannot be opened gives an empty array.
QByteArray Hash(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class ReportEngine : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    db = std::make_unique<pstest::TReportDatabase>(GetParam());
    if (!db->available()) GTEST_SKIP() << "PostgreSQL not started (PREVSAIDA_TEST_PG_URL)";
    ASSERT_TRUE(dir.isValid());
    // The server's own copy of the shipped definition, so that nothing here can touch the
    // build's.
    shipped = db->ServerDefinitionFile();
    ps::Application().UserReportsDir = dir.filePath(QStringLiteral("user"));
    engine = std::make_unique<TReportEngine>();
    engine->SettingsFile = dir.filePath(QStringLiteral("relatorios.ini"));
    engine->OperatorName = [] { return QStringLiteral("ana"); };
    dialog.ReportCode = QStringLiteral("TSR013");
    dialog.BeforeGetQueryParams = [this](ps::TReportParams& p, bool&) {
      p.ParamByName(QStringLiteral("P_DATAINI")) = QStringLiteral("01/12/2026");
      p.ParamByName(QStringLiteral("P_DATAFIN")) = QStringLiteral("31/12/2026");
      p.ParamByName(QStringLiteral("P_DTINI")) = ps::DateToOle(QDate(2026, 12, 1));
      p.ParamByName(QStringLiteral("P_DTFIM")) = ps::DateToOle(QDate(2026, 12, 31));
      p.ParamByName(QStringLiteral("P_CDFORNECED")) = suppliers;
      p.ParamByName(QStringLiteral("P_TCDFORNECED")) =
          suppliers.isEmpty() ? QStringLiteral("T") : QString();
    };
    dialogs = ps::ScriptedDialogs::Install();
  }
  void TearDown() override {
    ps::SetDialogs(nullptr);
    engine.reset();
    db.reset();
  }
  QString Pdf(const QString& name) { return dir.filePath(name); }
  QString Render(const QString& name) {
    const QString file = Pdf(name);
    const TReportDocument doc = engine->Document(dialog);
    doc.WritePdf(file, engine->PageLayoutOf(doc));
    return file;
  }
  // A variant of the clerk's: TSR013 with change made to it, as a file of his folder.
  QString Variant(const QString& name, const std::function<void(QJsonObject&)>& change) {
    QFile f(shipped);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    change(o);
    QDir().mkpath(ps::Application().UserReportsDir);
    const QString file = QDir(ps::Application().UserReportsDir).filePath(name);
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(o).toJson());
    return file;
  }
  // The readings of rows the server has made.
  int Readings() const {
    int n = 0;
    for (const QString& line : db->Log()) n += line.contains(QStringLiteral(".GetRelatorio "));
    return n;
  }

  std::unique_ptr<pstest::TReportDatabase> db;
  QTemporaryDir dir;
  QString shipped;
  std::unique_ptr<TReportEngine> engine;
  ps::TReportDesignerDialog dialog;
  // Picked keys in the text form made by JoinKeyList; empty means no restriction.
  QString suppliers;
  std::shared_ptr<ps::ScriptedDialogs> dialogs;
};

}  // namespace

// Reads the finished PDF back as text. The totals check each other: 1.234,56 + 80,00 = 1.314,56
// for 5 December, with 107,00 for the 12th that makes 1.421,56 for company 01, and with 10,50 from
// company 02 it makes 1.432,06.
TEST_P(ReportEngine, ForecastOfAMonthWithGroupsAndTotals) {
  const QString file = Render(QStringLiteral("tsr013.pdf"));
  const QString text = pstest::PdfText(file);
  for (const char* expected : {"Previsão de Saída",
                               "Período: 01/12/2026 a 31/12/2026",
                               "Operador: ana",
                               "Empresa 01 - Empresa Um",
                               "05/12/2026 - Sábado",
                               "11.222.333/0001-81",
                               "123.456.789-09",
                               "Alfa Comércio Ltda",
                               "1.234,56",
                               "Total do dia 05/12/2026",
                               "1.314,56",
                               "Total da empresa 01",
                               "1.421,56",
                               "Empresa 02 - Empresa Dois",
                               "07/12/2026 - Segunda",
                               "10,50",
                               "Total geral",
                               "1.432,06",
                               "Página 1 de 1",
                               "Inscrição",
                               "Razão Social"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                            << text.toStdString();
  // Company 03 is not the operator's; November is outside the period.
  EXPECT_FALSE(text.contains(QStringLiteral("Empresa Três")));
  // These amounts belong to rows left out of the report. Searching for a part of the text is
  // enough, as no printed amount ends in the same digits.
  EXPECT_FALSE(text.contains(QStringLiteral("999,99")));
  EXPECT_FALSE(text.contains(QStringLiteral("50,00")));
  EXPECT_EQ(pstest::PdfPages(file), 1);
}

// The chart page: switched on in the definition, a last page with the day totals of every
// printed row (both companies together); off, no such page.
TEST_P(ReportEngine, TheChartPageComesWhenTheDefinitionSwitchesItOn) {
  const QString off = Render(QStringLiteral("off.pdf"));
  EXPECT_EQ(pstest::PdfPages(off), 1);
  EXPECT_FALSE(pstest::PdfText(off).contains(QStringLiteral("Saídas por dia")));
  EXPECT_TRUE(engine->Document(dialog).ChartBars().empty());

  QFile f(shipped);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  f.close();
  o["chart"] =
      QJsonObject{{"kind", "bars"}, {"date_field", "DTPREVSAIDA"}, {"value_field", "VRPREVSAIDA"}};
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QJsonDocument(o).toJson());
  f.close();

  const TReportDocument doc = engine->Document(dialog);
  const std::vector<TPage> pages = doc.Layout(QSizeF(540, 780));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].chart);
  EXPECT_TRUE(pages[1].chart);
  EXPECT_TRUE(pages[1].bands.empty());
  // 05/12: 1.234,56 + 80,00; 07/12: 10,50 (company 02); 12/12: 100,00 + 7,00.
  std::vector<std::pair<QString, qint64>> bars;
  for (const ps::TBar& b : doc.ChartBars()) bars.emplace_back(b.label, b.cents);
  EXPECT_EQ(bars,
            (std::vector<std::pair<QString, qint64>>{{"05", 131456}, {"07", 1050}, {"12", 10700}}));

  const QString on = Render(QStringLiteral("on.pdf"));
  ASSERT_EQ(pstest::PdfPages(on), 2);
  EXPECT_FALSE(pstest::PdfText(on, 1, 1).contains(QStringLiteral("Saídas por dia")));
  const QString chart = pstest::PdfText(on, 2, 2);
  for (const char* expected :
       {"Saídas por dia", "Período: 01/12/2026 a 31/12/2026", " 05 ", " 07 ", " 12", "1.314,56",
        "10,50", "107,00", "Dia", "Valor (R$)", "Página 2 de 2"})
    EXPECT_TRUE(chart.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                             << chart.toStdString();
  EXPECT_TRUE(pstest::PdfText(on, 1, 1).contains(QStringLiteral("Página 1 de 2")));
}

// The PDF file (the report's own writer) and a PDF printer (Qt's engine, the printer path)
// show the same pages from the one layout: page for page the same text at the same places, a
// title cut with "…" and a name with characters past the first blocks of Unicode included.
// The file's fonts are embedded subsets whose text reads back.
TEST_P(ReportEngine, ThePdfFileAndThePrinterShowTheSamePages) {
  db->AddMany(400);
  db->Exec(QString::fromUtf8(
      "UPDATE FORNECEDOR SET NMRAZSOCFORN = 'Soma ∑ Δ → ∞ Ltda' WHERE CDFORNECED = 'M000002'"));
  const QString definition = shipped;
  QFile f(definition);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  f.close();
  o["title"] = QString::fromUtf8(
      "Previsão de Saída das empresas do grupo, por dia e fornecedor, para conferência");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QJsonDocument(o).toJson());
  f.close();

  const TReportDocument doc = engine->Document(dialog);
  const QString written = Pdf(QStringLiteral("written.pdf"));
  const QString printed = Pdf(QStringLiteral("printed.pdf"));
  ASSERT_TRUE(doc.WritePdf(written, engine->PageLayoutOf(doc)));
  {
    QPdfWriter writer(printed);
    writer.setResolution(300);
    writer.setPageLayout(engine->PageLayoutOf(doc));
    ASSERT_TRUE(doc.Print(writer));
  }
  const int pages = pstest::PdfPages(written);
  ASSERT_GT(pages, 3);
  EXPECT_EQ(pstest::PdfPages(printed), pages);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(pstest::PdfText(written, page, page).toStdString(),
              pstest::PdfText(printed, page, page).toStdString());
  }
  const QString text = pstest::PdfText(written);
  EXPECT_TRUE(text.contains(QString::fromUtf8("Soma ∑ Δ → ∞ Ltda")));
  EXPECT_TRUE(text.contains(QString::fromUtf8("Previsão de Saída das empresas do grupo")));
  EXPECT_TRUE(text.contains(QString::fromUtf8("…"))) << text.left(400).toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("para conferência")));
  const QStringList fonts = pstest::PdfFonts(written);
  ASSERT_FALSE(fonts.isEmpty());
  for (const QString& font : fonts)
    EXPECT_TRUE(font.contains(QStringLiteral(" yes yes yes "))) << font.toStdString();
}

// Sends awkward keys through the whole path from list text to database. The last case must be
// compared as one plain value: it matches no supplier, so the grand total is left and no
// supplier's rows appear.
TEST_P(ReportEngine, PickedSuppliersAreBoundOneByOne) {
  const struct {
    const char* name;
    QStringList keys;
    QStringList present;
    QStringList absent;
  } cases[] = {
      {"a key with quotes and a comma",
       {QString::fromUtf8(pstest::kKeyWithQuote)},
       {"Quinta Vírgula", "987.654.321-00", "7,00"},
       {"Alfa", "Beatriz"}},
      {"two keys", {"S2", "S1"}, {"Alfa", "Beatriz", "10,50"}, {"Quinta"}},
      {"a key written as SQL", {"S1') OR ('1'='1"}, {"Total geral"}, {"Alfa", "Beatriz", "Quinta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes effect in the next Render, when the parameter callback reads the member.
    suppliers = ps::JoinKeyList(c.keys);
    const QString text = pstest::PdfText(Render(QStringLiteral("list.pdf")));
    for (const QString& p : c.present) EXPECT_TRUE(text.contains(p)) << p.toStdString();
    for (const QString& a : c.absent) EXPECT_FALSE(text.contains(a)) << a.toStdString();
  }
}

TEST_P(ReportEngine, LongReportBreaksPagesWithColumnHeadersOnEach) {
  // Enough rows for several pages; the checks below are made page by page.
  db->AddMany(400);
  const QString file = Render(QStringLiteral("long.pdf"));
  const int pages = pstest::PdfPages(file);
  // With fewer pages the loop would hardly test a break, so the test stops here.
  ASSERT_GT(pages, 3);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const QString text = pstest::PdfText(file, page, page);
    EXPECT_TRUE(text.contains(QStringLiteral("Razão Social")));
    // The total in "Página x de y" must match the real number of pages, so it has to be known
    // before the first footer is printed.
    EXPECT_TRUE(text.contains(QStringLiteral("Página %1 de %2").arg(page).arg(pages)));
    // The last band line before the footer is never a date header.
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    while (!lines.isEmpty() && !lines.last().contains(QStringLiteral("Página"))) lines.removeLast();
    // The loop above removed what follows the page footer. The last line is now the footer and the
    // one before it is the last band, hence at least two lines.
    ASSERT_GE(lines.size(), 2);
    // Date headings are recognised by the weekday after the date. One in this place would be
    // separated from its first entry.
    EXPECT_FALSE(lines[lines.size() - 2].contains(QStringLiteral("- Segunda")) ||
                 lines[lines.size() - 2].contains(QStringLiteral("- Terça")))
        << lines[lines.size() - 2].toStdString();
  }
  // The grand total closes the report even when the rows run over many pages.
  EXPECT_TRUE(pstest::PdfText(file, pages, pages).contains(QStringLiteral("Total geral")));
}

// The pages are told one by one as they are drawn; stopped at the second, no PDF is left.
TEST_P(ReportEngine, APdfStoppedBetweenPagesLeavesNoFile) {
  db->AddMany(400);
  const TReportDocument doc = engine->Document(dialog);
  std::vector<std::pair<int, int>> told;
  const QString whole = Pdf(QStringLiteral("whole.pdf"));
  ASSERT_TRUE(doc.WritePdf(whole, engine->PageLayoutOf(doc), [&](int page, int count) {
    told.emplace_back(page, count);
    return true;
  }));
  const int pages = pstest::PdfPages(whole);
  ASSERT_GT(pages, 3);
  ASSERT_EQ(int(told.size()), pages);
  for (int i = 0; i < pages; ++i) EXPECT_EQ(told[size_t(i)], std::make_pair(i + 1, pages));

  const QString stopped = Pdf(QStringLiteral("stopped.pdf"));
  told.clear();
  EXPECT_FALSE(doc.WritePdf(stopped, engine->PageLayoutOf(doc), [&](int page, int count) {
    told.emplace_back(page, count);
    return page < 2;
  }));
  EXPECT_EQ(told.size(), 2u);
  EXPECT_FALSE(QFileInfo::exists(stopped));
}

// The same rule as in the page breaker's tests, checked here on printed text: after the column
// headers a later page starts with a company line, and a day's total is never the line right below
// it.
TEST_P(ReportEngine, AContinuedPageNamesItsCompanyAndDayAndNeverOpensWithATotal) {
  db->AddMany(400);
  const QString file = Render(QStringLiteral("continued.pdf"));
  const int pages = pstest::PdfPages(file);
  ASSERT_GT(pages, 3);
  int continuedDays = 0;
  // Starts at page 2, as nothing can be continued on the first page.
  for (int page = 2; page <= pages; ++page) {
    SCOPED_TRACE(page);
    QStringList lines = pstest::PdfText(file, page, page).split(u'\n', Qt::SkipEmptyParts);
    // Drops the page heading. The column header line becomes lines[0], so the first two bands are
    // lines[1] and lines[2].
    while (!lines.isEmpty() && !lines.first().contains(QStringLiteral("Razão Social")))
      lines.removeFirst();
    ASSERT_GE(lines.size(), 3);
    const QString first = lines[1].trimmed(), second = lines[2].trimmed();
    EXPECT_TRUE(first.startsWith(QStringLiteral("Empresa 0"))) << first.toStdString();
    EXPECT_FALSE(second.startsWith(QStringLiteral("Total do dia"))) << second.toStdString();
    // Both headings must carry the mark for the page to count. A page that opens with a new
    // company or a new day is valid too, so this is counted and not demanded of each page.
    if (first.startsWith(QStringLiteral("Empresa 01 - Empresa Um (continuação)")) &&
        second.contains(QStringLiteral("/12/2026 - ")) &&
        second.endsWith(QStringLiteral("(continuação)")))
      ++continuedDays;
  }
  // At least one page has to break inside a day, or the mark would never have been seen.
  EXPECT_GT(continuedDays, 0);
}

// A clerk's variant lays out the server's rows: whatever query its file holds (one without
// the company join, one that reads the operators' password hashes, one that writes), the
// report is the server's reading of the operator's companies, and nothing is changed.
TEST_P(ReportEngine, AVariantsOwnQueryIsNeverRun) {
  const struct {
    const char* name;
    const char* query;
  } variants[] = {
      {"sem-juncao",
       "SELECT P.CDEMPRESA, E.NMEMPRESA, P.DTPREVSAIDA, F.NRINSJURFORN, F.IDTPIJURFORN, "
       "F.NMRAZSOCFORN, P.VRPREVSAIDA FROM PREVSAIDA P JOIN EMPRESA E ON E.CDEMPRESA = "
       "P.CDEMPRESA JOIN FORNECEDOR F ON F.CDFORNECED = P.CDFORNECED ORDER BY 1"},
      {"operadores",
       "SELECT '03' AS CDEMPRESA, NMOPERADOR AS NMEMPRESA, '2026-12-05' AS DTPREVSAIDA, "
       "DSHASHSENHA AS NRINSJURFORN, 'J' AS IDTPIJURFORN, DSHASHSENHA AS NMRAZSOCFORN, "
       "1 AS VRPREVSAIDA FROM OPERADOR"},
      {"grava", "UPDATE PREVSAIDA SET VRPREVSAIDA = 0"},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    dialog.DefinitionFile =
        Variant(QStringLiteral("TSR013-%1.json").arg(QLatin1String(v.name)), [&v](QJsonObject& o) {
          o["title"] = QLatin1String(v.name);
          o["query"] = QLatin1String(v.query);
        });
    const QString text = pstest::PdfText(Render(QStringLiteral("variante.pdf")));
    EXPECT_TRUE(text.contains(QString::fromLatin1(v.name))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1.432,06"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Empresa Três")));
    EXPECT_FALSE(text.contains(QStringLiteral("999,99")));
    EXPECT_FALSE(text.contains(QStringLiteral("argon2"))) << text.toStdString();
  }
  EXPECT_EQ(db->Count(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE VRPREVSAIDA = 0")), 0);
  EXPECT_EQ(db->Count(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA")), 7);
}

// The designer's check of a variant: sound as the server's, refused (saying why and, for a
// broken text, where) when it is not JSON, changes the code, the query or the parameters, or
// asks for a field the server's query does not return.
TEST_P(ReportEngine, TheDesignersCheckRefusesAnotherQueryAndFieldsTheServerDoesNotReturn) {
  const TServerDefinition server = engine->ServerDefinition(QStringLiteral("TSR013"));
  EXPECT_EQ(server.timeLimitSeconds, 30);
  EXPECT_TRUE(server.fields.contains(QStringLiteral("NMEMPRESA")));
  const QString good = QString::fromUtf8(server.definition.ToJson());
  EXPECT_EQ(TReportEngine::Check(good, server).problem, QString());
  const auto changed = [&good](const QString& from, const QString& to) {
    QString t = good;
    t.replace(from, to);
    EXPECT_NE(t, good) << from.toStdString();
    return t;
  };
  // Laid out otherwise, the same query is the same.
  EXPECT_EQ(TReportEngine::Check(changed(QStringLiteral("\"  FROM PREVSAIDA P\""),
                                         QStringLiteral("\"FROM  PREVSAIDA P\"")),
                                 server)
                .problem,
            QString());
  const struct {
    const char* name;
    QString text;
    const char* said;
  } cases[] = {
      {"no join",
       changed(QStringLiteral("\"  JOIN OPEREMPRESA O ON O.CDEMPRESA = P.CDEMPRESA AND "
                              "O.NMOPERADOR = :P_NMOPERADOR\","),
               {}),
       "são os do servidor de aplicação"},
      {"another table",
       changed(QStringLiteral("FROM PREVSAIDA P"), QStringLiteral("FROM OPERADOR P")),
       "são os do servidor de aplicação"},
      {"another parameter",
       changed(QStringLiteral("\"name\": \"P_DATAINI\""), QStringLiteral("\"name\": \"P_OUTRO\"")),
       "são os do servidor de aplicação"},
      {"a field the server does not return",
       changed(QStringLiteral("\"field\": \"NMRAZSOCFORN\""),
               QStringLiteral("\"field\": \"NMFANTFORN\"")),
       "NMFANTFORN"},
      {"another code", changed(QStringLiteral("\"TSR013\""), QStringLiteral("\"TSR014\"")),
       "TSR013"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ps::TDesignCheck answer = TReportEngine::Check(c.text, server);
    EXPECT_TRUE(answer.problem.contains(QString::fromUtf8(c.said))) << answer.problem.toStdString();
  }
  const ps::TDesignCheck broken =
      TReportEngine::Check(QStringLiteral("{\n  \"code\" \"TSR013\"\n}"), server);
  EXPECT_TRUE(broken.problem.contains(QStringLiteral("linha 2"))) << broken.problem.toStdString();
  EXPECT_EQ(broken.line, 2);
  EXPECT_GT(broken.column, 1);
}

// Written to a file or printed to a PDF printer, the PDF names the report and the program
// that made it, in its information and in the XMP metadata of PDF/A-1b.
TEST_P(ReportEngine, ThePdfNamesItsTitleAndCreator) {
  QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
  const QString written = Render(QStringLiteral("written.pdf"));
  const QString printed = Pdf(QStringLiteral("printed.pdf"));
  dialogs->AcceptPrint(printed);
  engine->Print(dialog);
  QCoreApplication::setApplicationVersion(QString());
  for (const QString& file : {written, printed}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_EQ(pstest::PdfInfo(file, QStringLiteral("Title")), QStringLiteral("Previsão de Saída"));
    EXPECT_EQ(pstest::PdfInfo(file, QStringLiteral("Creator")),
              QStringLiteral("Previsão de Saída 9.8.7"));
    const QString xmp = pstest::PdfMetadata(file);
    EXPECT_TRUE(xmp.contains(QStringLiteral("xmp:CreatorTool=\"Previsão de Saída 9.8.7\"")))
        << xmp.toStdString();
    EXPECT_TRUE(xmp.contains(QStringLiteral("pdfaid:part=\"1\" pdfaid:conformance=\"B\"")));
  }
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

TEST_P(ReportEngine, PrintPreviewAndPageSetupThroughTheDialogs) {
  // Print to the PDF printer the print dialog chose.
  const QString printed = Pdf(QStringLiteral("printed.pdf"));
  dialogs->AcceptPrint(printed);
  engine->Print(dialog);
  EXPECT_TRUE(pstest::PdfText(printed).contains(QStringLiteral("Total geral")));
  // A cancelled print dialog prints nothing.
  dialogs->CancelPrint();
  engine->Print(dialog);
  // The preview's save-as-PDF action.
  const QString saved = Pdf(QStringLiteral("preview.pdf"));
  dialogs->PreviewSaveAs(saved);
  engine->Preview(dialog);
  EXPECT_TRUE(pstest::PdfText(saved).contains(QStringLiteral("Empresa 01 - Empresa Um")));
  EXPECT_TRUE(pstest::PdfPageSize(saved).startsWith(QStringLiteral("595")));
  // Landscape, remembered for the report: the next PDF comes out landscape.
  dialogs->AcceptPageSetup([](QPrinter& p) { p.setPageOrientation(QPageLayout::Landscape); });
  engine->PrinterSetup(dialog);
  const QString landscape = Render(QStringLiteral("landscape.pdf"));
  EXPECT_TRUE(pstest::PdfPageSize(landscape).startsWith(QStringLiteral("842")))
      << pstest::PdfPageSize(landscape).toStdString();
  dialogs->PreviewSaveAs(saved);
  engine->Preview(dialog);
  EXPECT_TRUE(pstest::PdfPageSize(saved).startsWith(QStringLiteral("842")));
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

TEST_P(ReportEngine, SaveAsMakesTheUserCopyAndKeepsTheServersDefinition) {
  const QByteArray before = Hash(shipped);
  dialogs->AnswerInput(QStringLiteral("Previsão ../../Diretoria"));
  engine->SaveAs(dialog, QStringLiteral("Título do relatório"),
                 QStringLiteral("Informe o título do relatório:"));
  EXPECT_EQ(Hash(shipped), before);
  const QString copy = dialog.DefinitionFile;
  EXPECT_EQ(QFileInfo(copy).absolutePath(), QDir(ps::Application().UserReportsDir).absolutePath());
  EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("TSR013-previsao-diretoria.json"));
  EXPECT_EQ(TReportDefinition::Load(copy).title, QStringLiteral("Previsão ../../Diretoria"));
  const std::vector<ps::TDefinitionChoice> choices = engine->Definitions(QStringLiteral("TSR013"));
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].title, QStringLiteral("Previsão de Saída (padrão)"));
  EXPECT_EQ(choices[0].file, QString());
  EXPECT_EQ(choices[1].title, QStringLiteral("Previsão ../../Diretoria"));
  EXPECT_EQ(choices[1].file, copy);
  // The copy prints under its own title.
  EXPECT_TRUE(
      pstest::PdfText(Render(QStringLiteral("copy.pdf"))).contains(QStringLiteral("Diretoria")));
  // The same title again asks before replacing; No keeps the copy.
  dialog.DefinitionFile.clear();
  dialogs->AnswerInput(QStringLiteral("Previsão ../../Diretoria"));
  dialogs->Answer(ps::mrNo, QStringLiteral("Substituí-lo?"));
  engine->SaveAs(dialog, QStringLiteral("T"), QStringLiteral("P"));
  EXPECT_EQ(dialog.DefinitionFile, QString());
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

// The designer edits the server's definition as a variant of the clerk's: the query line by
// line, the first page drawn from the rows of the screen's values, read once; a text handed
// back broken is refused and leaves the file as it was. A variant kept in the old form (the
// query as one text) is shown line by line all the same.
TEST_P(ReportEngine, DesignerSavesASoundEditAndRefusesABrokenOne) {
  const QByteArray before = Hash(shipped);
  bool previewed = false;
  QString shown;
  dialogs->Design([&](QString& text, const auto& check, const auto& preview) {
    shown = text;
    text.replace(QStringLiteral("\"title\": \"Previsão de Saída\""),
                 QStringLiteral("\"title\": \"Pagamentos\""));
    EXPECT_EQ(check(text).problem, QString());
    previewed = !preview(text).isNull() && !preview(text).isNull();
    return true;
  });
  engine->Edit(dialog);
  EXPECT_TRUE(previewed);
  EXPECT_EQ(Readings(), 1);
  EXPECT_TRUE(shown.contains(QStringLiteral("\"  FROM PREVSAIDA P\",\n"))) << shown.toStdString();
  EXPECT_EQ(Hash(shipped), before);
  EXPECT_EQ(QFileInfo(dialog.DefinitionFile).fileName(), QStringLiteral("TSR013-pagamentos.json"));
  EXPECT_EQ(TReportDefinition::Load(dialog.DefinitionFile).title, QStringLiteral("Pagamentos"));

  // A broken text handed back (as a faulty dialog might) is refused; the user's file stays.
  const QString userFile = dialog.DefinitionFile;
  const QByteArray userBefore = Hash(userFile);
  dialogs->Design([](QString& text, const auto&, const auto&) {
    text.replace(QStringLiteral("FROM PREVSAIDA P"), QStringLiteral("FROM NADA P"));
    return true;
  });
  EXPECT_THROW(engine->Edit(dialog), ps::EAbort);
  EXPECT_TRUE(dialogs->LastError().contains(QStringLiteral("não foi gravada")))
      << dialogs->LastError().toStdString();
  EXPECT_EQ(Hash(userFile), userBefore);

  dialog.DefinitionFile = Variant(QStringLiteral("TSR013-antiga.json"), [](QJsonObject& o) {
    o["version"] = 1;
    o["title"] = "Antiga";
    o["query"] = "SELECT 1";
  });
  dialogs->Design([&shown](QString& text, const auto& check, const auto&) {
    shown = text;
    EXPECT_EQ(check(text).problem, QString());
    return false;
  });
  engine->Edit(dialog);
  EXPECT_TRUE(shown.contains(QStringLiteral("\"title\": \"Antiga\""))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("\"  FROM PREVSAIDA P\",\n"))) << shown.toStdString();
}

// While the server reads, "Aguarde..." is up at once; the clerk's Cancelar then ends the
// reading there (the server's as well as the desk's wait): nothing is printed.
TEST_P(ReportEngine, CancelarDuringTheReadingStopsItAndPrintsNothing) {
  const QString slow =
      GetParam() == "sqlite"
          ? QStringLiteral(
                "WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE "
                "X < 2000000000) SELECT P.CDEMPRESA, E.NMEMPRESA, P.DTPREVSAIDA, "
                "F.NRINSJURFORN, F.IDTPIJURFORN, F.NMRAZSOCFORN, P.VRPREVSAIDA FROM "
                "PREVSAIDA P, EMPRESA E, FORNECEDOR F, C WHERE C.X < 0")
          : QStringLiteral(
                "SELECT P.CDEMPRESA, E.NMEMPRESA, P.DTPREVSAIDA, F.NRINSJURFORN, "
                "F.IDTPIJURFORN, F.NMRAZSOCFORN, P.VRPREVSAIDA FROM PREVSAIDA P, "
                "EMPRESA E, FORNECEDOR F, (SELECT pg_sleep(600)) S");
  QFile f(shipped);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  o["query"] = slow;
  // An administrator's definition of TSR013 that takes minutes to read.
  ps::server::InstallReport(db->Ctx(), {}, QJsonDocument(o).toJson());

  dialogs->CancelWaitAfter(300);
  const QString printed = Pdf(QStringLiteral("nada.pdf"));
  dialogs->AcceptPrint(printed);
  QElapsedTimer t;
  t.start();
  EXPECT_THROW(engine->Print(dialog), ps::EAbort);
  EXPECT_LT(t.elapsed(), 20000);
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::CancelWait), 1);
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::PrintDialog), 0);
  EXPECT_FALSE(QFileInfo::exists(printed));
  EXPECT_GE(dialogs->CountOf(ps::TDialogCall::ShowAvi), 1);
  EXPECT_FALSE(dialogs->AviVisible());
  // The server stops its reading for the desk that went away, long before its time limit.
  QString line;
  while (t.elapsed() < 15000 && line.isEmpty()) {
    for (const QString& l : db->Log())
      if (l.contains(QStringLiteral(".GetRelatorio "))) line = l;
    QThread::msleep(20);
  }
  EXPECT_TRUE(line.contains(QStringLiteral("erro -32023"))) << line.toStdString();
}

// Cancelar while the pages are drawn stops them there, and the file printed to is not left.
TEST_P(ReportEngine, CancelarDuringThePagesLeavesNoFile) {
  db->AddMany(400);
  const QString printed = Pdf(QStringLiteral("parcial.pdf"));
  dialogs->AcceptPrint(printed);
  dialogs->CancelProgressAt(3);
  EXPECT_THROW(engine->Print(dialog), ps::EAbort);
  EXPECT_FALSE(QFileInfo::exists(printed));
  ASSERT_EQ(dialogs->ProgressTexts().size(), 3);
  EXPECT_TRUE(dialogs->ProgressTexts()[0].startsWith(QStringLiteral("Página 1 de ")));
  EXPECT_TRUE(dialogs->ProgressTexts()[2].startsWith(QStringLiteral("Página 3 de ")));
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  // Printed to the end, every page is told.
  dialogs->AcceptPrint(printed);
  engine->Print(dialog);
  const int pages = pstest::PdfPages(printed);
  ASSERT_GT(pages, 3);
  EXPECT_EQ(dialogs->ProgressTexts().size(), 3 + pages);
  EXPECT_EQ(dialogs->ProgressTexts().last(), QStringLiteral("Página %1 de %1").arg(pages));
}

// A variant sorts the server's rows its own way: the groups follow its sort.
TEST_P(ReportEngine, AVariantsSortOrdersTheRowsItsWay) {
  dialog.DefinitionFile = Variant(QStringLiteral("TSR013-por-fornecedor.json"), [](QJsonObject& o) {
    o["title"] = "Por fornecedor";
    o["sort"] = QJsonArray{"NMRAZSOCFORN", "DTPREVSAIDA desc"};
    o["groups"] = QJsonArray{QJsonObject{{"field", "NMRAZSOCFORN"},
                                         {"header", "Fornecedor {NMRAZSOCFORN}"},
                                         {"footer", "Total de {NMRAZSOCFORN}"},
                                         {"sums", QJsonArray{"VRPREVSAIDA"}}}};
  });
  const TReportDocument doc = engine->Document(dialog);
  QStringList order;
  const int name = doc.Data().Index(QStringLiteral("NMRAZSOCFORN"));
  const int day = doc.Data().Index(QStringLiteral("DTPREVSAIDA"));
  for (const QVariantList& row : doc.Data().rows)
    order << row[name].toString() + ' ' + row[day].toDate().toString(QStringLiteral("dd"));
  EXPECT_EQ(order, (QStringList{"Alfa Comércio Ltda 12", "Alfa Comércio Ltda 05",
                                "Beatriz Souza 07", "Beatriz Souza 05", "Quinta Vírgula 12"}));
  const QString text = pstest::PdfText(Render(QStringLiteral("fornecedor.pdf")));
  EXPECT_TRUE(text.contains(QStringLiteral("Total de Alfa Comércio Ltda"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("1.334,56")));
}

// The parameter serves as the name suffix, so it may hold only letters, digits and underscores.
// Tests defined after this line are run for both backends too, because gtest expands the suite
// when the program starts.
INSTANTIATE_TEST_SUITE_P(Backends, ReportEngine, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// The rows as printed, to XLSX: every group's heading, entries with real numbers, and
// footers whose formula covers exactly the group's entries and holds the printed sum.
TEST_P(ReportEngine, ExportsThePrintedRowsWithGroupsAndTotals) {
  const QString file = dir.filePath(QStringLiteral("dezembro.xlsx"));
  dialogs->AnswerSaveFile(file);
  engine->Export(dialog);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  ASSERT_EQ(dialogs->CountOf(ps::TDialogCall::SaveFile), 1);
  QStringList offered;
  for (const ps::TDialogCall& call : dialogs->Calls())
    if (call.kind == ps::TDialogCall::SaveFile) offered << call.text;
  EXPECT_EQ(offered,
            QStringList{QStringLiteral("Exportar relatório|tsr013-2026-12-01-a-2026-12-31.xlsx")});

  const QJsonObject book = pstest::ReadSheet(QStringLiteral("xlsx"), file);
  const QJsonObject sheet = pstest::SheetNamed(book, QStringLiteral("Previsão de Saída"));
  ASSERT_FALSE(sheet.isEmpty());
  const auto text = [&](const QString& ref) {
    return pstest::CellAt(sheet, ref).value(QStringLiteral("value")).toString();
  };
  EXPECT_EQ(text("A2"), "Período: 01/12/2026 a 31/12/2026");
  EXPECT_EQ(text("A4") + '|' + text("B4") + '|' + text("C4"), "Inscrição|Razão Social|Valor");
  // row -> first column (heading, tax id or footer caption), second column, amount
  const struct {
    int row;
    const char* a;
    const char* b;
    double amount;  // 0: none
  } rows[] = {
      {5, "Empresa 01 - Empresa Um", "", 0},
      {6, "05/12/2026 - Sábado", "", 0},
      {7, "11.222.333/0001-81", "Alfa Comércio Ltda", 1234.56},
      {8, "123.456.789-09", "Beatriz Souza", 80.0},
      {9, "Total do dia 05/12/2026", "", 1314.56},
      {10, "12/12/2026 - Sábado", "", 0},
      {11, "11.222.333/0001-81", "Alfa Comércio Ltda", 100.0},
      {12, "987.654.321-00", "Quinta Vírgula", 7.0},
      {13, "Total do dia 12/12/2026", "", 107.0},
      {14, "Total da empresa 01", "", 1421.56},
      {15, "Empresa 02 - Empresa Dois", "", 0},
      {16, "07/12/2026 - Segunda", "", 0},
      {17, "123.456.789-09", "Beatriz Souza", 10.5},
      {18, "Total do dia 07/12/2026", "", 10.5},
      {19, "Total da empresa 02", "", 10.5},
      {20, "Total geral", "", 1432.06},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    const QString n = QString::number(r.row);
    EXPECT_EQ(text("A" + n), QString::fromUtf8(r.a));
    EXPECT_EQ(text("B" + n), QString::fromUtf8(r.b));
    const QJsonObject amount = pstest::CellAt(sheet, "C" + n);
    if (r.amount == 0) {
      EXPECT_TRUE(amount.isEmpty());
      continue;
    }
    const QString type = amount.value("type").toString();
    if (type == "n") {
      EXPECT_DOUBLE_EQ(amount.value("value").toDouble(), r.amount);
      EXPECT_EQ(amount.value("format").toString(), "#,##0.00");
      continue;
    }
    // A footer: SUBTOTAL over a range that adds up, from the entries alone, to its value.
    ASSERT_EQ(type, "f");
    EXPECT_TRUE(pstest::CellAt(sheet, "A" + n).value("bold").toBool());
    EXPECT_NEAR(amount.value("cached").toDouble(), r.amount, 1e-9);
    const QString formula = amount.value("value").toString();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^=SUBTOTAL\\(9,C(\\d+):C(\\d+)\\)$")).match(formula);
    ASSERT_TRUE(m.hasMatch()) << formula.toStdString();
    EXPECT_EQ(m.captured(2).toInt(), r.row - 1);
    EXPECT_NEAR(pstest::SumOfNumbers(sheet, "C", m.captured(1).toInt(), m.captured(2).toInt()),
                r.amount, 1e-9);
  }
  EXPECT_TRUE(pstest::CellAt(sheet, "A21").isEmpty());
  // Company 03 is not the operator's.
  for (int r = 1; r <= 21; ++r) EXPECT_FALSE(text("A" + QString::number(r)).contains("Três"));
}

TEST_P(ReportEngine, ExportsTheSameRowsToCsvWhenTheClerkPicksIt) {
  const QString file = dir.filePath(QStringLiteral("dezembro"));
  dialogs->AnswerSaveFile(file, 1);  // the second filter: CSV
  engine->Export(dialog);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  const QJsonObject csv = pstest::ReadSheet(QStringLiteral("csv"), file + QStringLiteral(".csv"));
  QStringList lines;
  for (const auto& row : csv.value("rows").toArray()) {
    QStringList fields;
    for (const auto& f : row.toArray()) fields << f.toString();
    lines << fields.join(u'|');
  }
  EXPECT_EQ(lines.size(), 17);  // the header and the sixteen printed rows
  EXPECT_EQ(lines.value(0), "Inscrição|Razão Social|Valor");
  EXPECT_EQ(lines.value(1), "Empresa 01 - Empresa Um||");
  EXPECT_EQ(lines.value(3), "11.222.333/0001-81|Alfa Comércio Ltda|1234,56");
  EXPECT_EQ(lines.value(5), "Total do dia 05/12/2026||1314,56");
  EXPECT_EQ(lines.value(16), "Total geral||1432,06");
}

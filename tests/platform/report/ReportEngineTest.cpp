// The report engine end to end: definition, query on dtmDBGeral, PDF read back as text.

#include "ReportFixture.h"
#include "SheetReader.h"
#include "common/DateUtils.h"
#include "common/Exceptions.h"
#include "common/StrUtils.h"
#include "report/TReportEngine.h"
#include "screens/TApplication.h"
#include "ui/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ps::report;

namespace {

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
    // A shipped folder of our own, so that nothing here can touch the build's.
    shipped = dir.filePath(QStringLiteral("shipped"));
    QDir().mkpath(shipped);
    ASSERT_TRUE(QFile::copy(pstest::ShippedReport(QStringLiteral("TSR013")),
                            QDir(shipped).filePath(QStringLiteral("TSR013.json"))));
    ps::Application().ReportsDir = shipped;
    ps::Application().UserReportsDir = dir.filePath(QStringLiteral("user"));
    engine.SettingsFile = dir.filePath(QStringLiteral("relatorios.ini"));
    engine.OperatorName = [] { return QStringLiteral("ana"); };
    dialog.ReportCode = QStringLiteral("TSR013");
    dialog.DefinitionFile = ps::ShippedDefinitionFile(QStringLiteral("TSR013"));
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
    db.reset();
  }
  QString Pdf(const QString& name) { return dir.filePath(name); }
  QString Render(const QString& name) {
    const QString file = Pdf(name);
    const TReportDocument doc = engine.Document(dialog);
    doc.WritePdf(file, engine.PageLayoutOf(doc));
    return file;
  }

  std::unique_ptr<pstest::TReportDatabase> db;
  QTemporaryDir dir;
  QString shipped;
  TReportEngine engine;
  ps::TReportDesignerDialog dialog;
  QString suppliers;
  std::shared_ptr<ps::ScriptedDialogs> dialogs;
};

}  // namespace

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
  EXPECT_TRUE(engine.Document(dialog).ChartBars().empty());

  const QString definition = QDir(shipped).filePath(QStringLiteral("TSR013.json"));
  QFile f(definition);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  f.close();
  o["chart"] =
      QJsonObject{{"kind", "bars"}, {"date_field", "DTPREVSAIDA"}, {"value_field", "VRPREVSAIDA"}};
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QJsonDocument(o).toJson());
  f.close();

  const TReportDocument doc = engine.Document(dialog);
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
  const QString definition = QDir(shipped).filePath(QStringLiteral("TSR013.json"));
  QFile f(definition);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
  f.close();
  o["title"] = QString::fromUtf8(
      "Previsão de Saída das empresas do grupo, por dia e fornecedor, para conferência");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(QJsonDocument(o).toJson());
  f.close();

  const TReportDocument doc = engine.Document(dialog);
  const QString written = Pdf(QStringLiteral("written.pdf"));
  const QString printed = Pdf(QStringLiteral("printed.pdf"));
  ASSERT_TRUE(doc.WritePdf(written, engine.PageLayoutOf(doc)));
  {
    QPdfWriter writer(printed);
    writer.setResolution(300);
    writer.setPageLayout(engine.PageLayoutOf(doc));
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
    suppliers = ps::JoinKeyList(c.keys);
    const QString text = pstest::PdfText(Render(QStringLiteral("list.pdf")));
    for (const QString& p : c.present) EXPECT_TRUE(text.contains(p)) << p.toStdString();
    for (const QString& a : c.absent) EXPECT_FALSE(text.contains(a)) << a.toStdString();
  }
}

TEST_P(ReportEngine, LongReportBreaksPagesWithColumnHeadersOnEach) {
  db->AddMany(400);
  const QString file = Render(QStringLiteral("long.pdf"));
  const int pages = pstest::PdfPages(file);
  ASSERT_GT(pages, 3);
  for (int page = 1; page <= pages; ++page) {
    SCOPED_TRACE(page);
    const QString text = pstest::PdfText(file, page, page);
    EXPECT_TRUE(text.contains(QStringLiteral("Razão Social")));
    EXPECT_TRUE(text.contains(QStringLiteral("Página %1 de %2").arg(page).arg(pages)));
    // The last band line before the footer is never a date header.
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    while (!lines.isEmpty() && !lines.last().contains(QStringLiteral("Página"))) lines.removeLast();
    ASSERT_GE(lines.size(), 2);
    EXPECT_FALSE(lines[lines.size() - 2].contains(QStringLiteral("- Segunda")) ||
                 lines[lines.size() - 2].contains(QStringLiteral("- Terça")))
        << lines[lines.size() - 2].toStdString();
  }
  EXPECT_TRUE(pstest::PdfText(file, pages, pages).contains(QStringLiteral("Total geral")));
}

// The pages are told one by one as they are drawn; stopped at the second, no PDF is left.
TEST_P(ReportEngine, APdfStoppedBetweenPagesLeavesNoFile) {
  db->AddMany(400);
  const TReportDocument doc = engine.Document(dialog);
  std::vector<std::pair<int, int>> told;
  const QString whole = Pdf(QStringLiteral("whole.pdf"));
  ASSERT_TRUE(doc.WritePdf(whole, engine.PageLayoutOf(doc), [&](int page, int count) {
    told.emplace_back(page, count);
    return true;
  }));
  const int pages = pstest::PdfPages(whole);
  ASSERT_GT(pages, 3);
  ASSERT_EQ(int(told.size()), pages);
  for (int i = 0; i < pages; ++i) EXPECT_EQ(told[size_t(i)], std::make_pair(i + 1, pages));

  const QString stopped = Pdf(QStringLiteral("stopped.pdf"));
  told.clear();
  EXPECT_FALSE(doc.WritePdf(stopped, engine.PageLayoutOf(doc), [&](int page, int count) {
    told.emplace_back(page, count);
    return page < 2;
  }));
  EXPECT_EQ(told.size(), 2u);
  EXPECT_FALSE(QFileInfo::exists(stopped));
}

TEST_P(ReportEngine, AContinuedPageNamesItsCompanyAndDayAndNeverOpensWithATotal) {
  db->AddMany(400);
  const QString file = Render(QStringLiteral("continued.pdf"));
  const int pages = pstest::PdfPages(file);
  ASSERT_GT(pages, 3);
  int continuedDays = 0;
  for (int page = 2; page <= pages; ++page) {
    SCOPED_TRACE(page);
    QStringList lines = pstest::PdfText(file, page, page).split(u'\n', Qt::SkipEmptyParts);
    while (!lines.isEmpty() && !lines.first().contains(QStringLiteral("Razão Social")))
      lines.removeFirst();
    ASSERT_GE(lines.size(), 3);
    const QString first = lines[1].trimmed(), second = lines[2].trimmed();
    EXPECT_TRUE(first.startsWith(QStringLiteral("Empresa 0"))) << first.toStdString();
    EXPECT_FALSE(second.startsWith(QStringLiteral("Total do dia"))) << second.toStdString();
    if (first.startsWith(QStringLiteral("Empresa 01 - Empresa Um (continuação)")) &&
        second.contains(QStringLiteral("/12/2026 - ")) &&
        second.endsWith(QStringLiteral("(continuação)")))
      ++continuedDays;
  }
  EXPECT_GT(continuedDays, 0);
}

TEST_P(ReportEngine, QueryThatWritesIsRefusedAndChangesNothing) {
  QJsonObject o = QJsonDocument::fromJson([] {
                    QFile f(pstest::ShippedReport(QStringLiteral("TSR013")));
                    f.open(QIODevice::ReadOnly);
                    return f.readAll();
                  }())
                      .object();
  o[QStringLiteral("query")] = QStringLiteral("UPDATE PREVSAIDA SET VRPREVSAIDA = 0");
  const QString file = dir.filePath(QStringLiteral("writes.json"));
  TReportDefinition::FromJson(QJsonDocument(o).toJson()).Save(file);
  dialog.DefinitionFile = file;
  EXPECT_THROW(engine.Document(dialog), ps::EDatabaseError);
  EXPECT_EQ(db->Count(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE VRPREVSAIDA = 0")), 0);
  // The shared connection works as before.
  EXPECT_EQ(db->Count(QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA")), 7);
}

TEST_P(ReportEngine, CheckNamesWhatTheDatabaseRefuses) {
  QFile f(pstest::ShippedReport(QStringLiteral("TSR013")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString good = QString::fromUtf8(f.readAll());
  EXPECT_EQ(engine.Check(good), QString());
  QString noName = good;
  noName.replace(QStringLiteral("F.NMRAZSOCFORN, P.VRPREVSAIDA"), QStringLiteral("P.VRPREVSAIDA"));
  EXPECT_TRUE(engine.Check(noName).contains(QStringLiteral("NMRAZSOCFORN")))
      << engine.Check(noName).toStdString();
  QString badTable = good;
  badTable.replace(QStringLiteral("FROM PREVSAIDA P"), QStringLiteral("FROM PREVISAO P"));
  EXPECT_TRUE(engine.Check(badTable).contains(QStringLiteral("preparar")) ||
              engine.Check(badTable).contains(QStringLiteral("consultar")))
      << engine.Check(badTable).toStdString();
  EXPECT_TRUE(engine.Check(QStringLiteral("{")).contains(QStringLiteral("JSON")));
}

// Written to a file or printed to a PDF printer, the PDF names the report and the program
// that made it, in its information and in the XMP metadata of PDF/A-1b.
TEST_P(ReportEngine, ThePdfNamesItsTitleAndCreator) {
  QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
  const QString written = Render(QStringLiteral("written.pdf"));
  const QString printed = Pdf(QStringLiteral("printed.pdf"));
  dialogs->AcceptPrint(printed);
  engine.Print(dialog);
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
  engine.Print(dialog);
  EXPECT_TRUE(pstest::PdfText(printed).contains(QStringLiteral("Total geral")));
  // A cancelled print dialog prints nothing.
  dialogs->CancelPrint();
  engine.Print(dialog);
  // The preview's save-as-PDF action.
  const QString saved = Pdf(QStringLiteral("preview.pdf"));
  dialogs->PreviewSaveAs(saved);
  engine.Preview(dialog);
  EXPECT_TRUE(pstest::PdfText(saved).contains(QStringLiteral("Empresa 01 - Empresa Um")));
  EXPECT_TRUE(pstest::PdfPageSize(saved).startsWith(QStringLiteral("595")));
  // Landscape, remembered for the report: the next PDF comes out landscape.
  dialogs->AcceptPageSetup([](QPrinter& p) { p.setPageOrientation(QPageLayout::Landscape); });
  engine.PrinterSetup(dialog);
  const QString landscape = Render(QStringLiteral("landscape.pdf"));
  EXPECT_TRUE(pstest::PdfPageSize(landscape).startsWith(QStringLiteral("842")))
      << pstest::PdfPageSize(landscape).toStdString();
  dialogs->PreviewSaveAs(saved);
  engine.Preview(dialog);
  EXPECT_TRUE(pstest::PdfPageSize(saved).startsWith(QStringLiteral("842")));
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

TEST_P(ReportEngine, SaveAsMakesTheUserCopyAndKeepsTheShippedFile) {
  const QString shippedFile = dialog.DefinitionFile;
  const QByteArray before = Hash(shippedFile);
  dialogs->AnswerInput(QStringLiteral("Previsão ../../Diretoria"));
  engine.SaveAs(dialog, QStringLiteral("Título do relatório"),
                QStringLiteral("Informe o título do relatório:"));
  EXPECT_EQ(Hash(shippedFile), before);
  const QString copy = dialog.DefinitionFile;
  EXPECT_EQ(QFileInfo(copy).absolutePath(), QDir(ps::Application().UserReportsDir).absolutePath());
  EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("TSR013-previsao-diretoria.json"));
  EXPECT_EQ(TReportDefinition::Load(copy).title, QStringLiteral("Previsão ../../Diretoria"));
  EXPECT_EQ(ps::ReportDefinitionFiles(QStringLiteral("TSR013")), (QStringList{shippedFile, copy}));
  EXPECT_EQ(engine.DefinitionTitle(shippedFile), QStringLiteral("Previsão de Saída (padrão)"));
  // The copy prints under its own title.
  EXPECT_TRUE(
      pstest::PdfText(Render(QStringLiteral("copy.pdf"))).contains(QStringLiteral("Diretoria")));
  // The same title again asks before replacing; No keeps the copy.
  dialog.DefinitionFile = shippedFile;
  dialogs->AnswerInput(QStringLiteral("Previsão ../../Diretoria"));
  dialogs->Answer(ps::mrNo, QStringLiteral("Substituí-lo?"));
  engine.SaveAs(dialog, QStringLiteral("T"), QStringLiteral("P"));
  EXPECT_EQ(dialog.DefinitionFile, shippedFile);
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

TEST_P(ReportEngine, DesignerSavesASoundEditAndRefusesABrokenOne) {
  const QString shippedFile = dialog.DefinitionFile;
  const QByteArray before = Hash(shippedFile);
  bool previewed = false;
  dialogs->Design([&previewed](QString& text, const auto& check, const auto& preview) {
    text.replace(QStringLiteral("\"title\": \"Previsão de Saída\""),
                 QStringLiteral("\"title\": \"Pagamentos\""));
    EXPECT_EQ(check(text), QString());
    previewed = !preview(text).isNull();
    return true;
  });
  engine.Edit(dialog);
  EXPECT_TRUE(previewed);
  EXPECT_EQ(Hash(shippedFile), before);
  EXPECT_EQ(QFileInfo(dialog.DefinitionFile).fileName(), QStringLiteral("TSR013-pagamentos.json"));
  EXPECT_EQ(TReportDefinition::Load(dialog.DefinitionFile).title, QStringLiteral("Pagamentos"));

  // A broken text handed back (as a faulty dialog might) is refused; the user's file stays.
  const QString userFile = dialog.DefinitionFile;
  const QByteArray userBefore = Hash(userFile);
  dialogs->Design([](QString& text, const auto&, const auto&) {
    text.replace(QStringLiteral("FROM PREVSAIDA P"), QStringLiteral("FROM NADA P"));
    return true;
  });
  EXPECT_THROW(engine.Edit(dialog), ps::EAbort);
  EXPECT_TRUE(dialogs->LastError().contains(QStringLiteral("não foi gravada")))
      << dialogs->LastError().toStdString();
  EXPECT_EQ(Hash(userFile), userBefore);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportEngine, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// The rows as printed, to XLSX: every group's heading, entries with real numbers, and
// footers whose formula covers exactly the group's entries and holds the printed sum.
TEST_P(ReportEngine, ExportsThePrintedRowsWithGroupsAndTotals) {
  const QString file = dir.filePath(QStringLiteral("dezembro.xlsx"));
  dialogs->AnswerSaveFile(file);
  engine.Export(dialog);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  ASSERT_EQ(dialogs->CountOf(ps::TDialogCall::SaveFile), 1);
  EXPECT_EQ(dialogs->Calls().front().text,
            QStringLiteral("Exportar relatório|tsr013-2026-12-01-a-2026-12-31.xlsx"));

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
  engine.Export(dialog);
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

// Export of the month from the Operação menu and its keys, the file named through the
// scripted dialogs and read back by real readers (openpyxl, Python's csv module).

#include "QtPrint.h"
#include "ScreenFixture.h"
#include "SheetReader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

#include <cmath>

namespace pstest {

using namespace Cli_tsr01300;

// Checks the month export by running it from menu or keys and then comparing the file on disk, its
// cells or rows, with fixed expectations and with the server's own sum. Each test loads a scope
// first, since the export items stay disabled until a month is read. The name the save dialog will
// return has to be queued before the key or menu pick that opens it. Files go into a temporary
// folder owned by the fixture, so tests share none. Failure tests check instead that no file,
// folder or success message is left.
class Export : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so it has to be tested
    // again here before going on.
    if (IsSkipped()) return;
    ASSERT_TRUE(dir.isValid());
  }
  QString Path(const QString& name) const { return dir.filePath(name); }
  // Flattens columns A to F of one row into text so that a whole row compares in one step. A
  // number gets two decimals, so 250.5 becomes "250.50"; anything else goes through toString,
  // which gives an empty string for a missing cell.
  QStringList Values(const QJsonObject& sheet, int row) {
    QStringList out;
    for (const char c : QByteArray("ABCDEF")) {
      const QJsonValue v = CellAt(sheet, QString(QLatin1Char(c)) + QString::number(row))
                               .value(QStringLiteral("value"));
      out << (v.isDouble() ? QString::number(v.toDouble(), 'f', 2) : v.toString());
    }
    return out;
  }

  // Google Test builds a new fixture for each test, so every test starts with an empty folder,
  // which is deleted with its contents when the fixture goes.
  QTemporaryDir dir;
};

TEST_F(Export, OfferedOnceTheMonthIsReadAndNotWhileAnEntryIsTyped) {
  for (QAction* item : {form->mnuExportarCsv, form->mnuExportarXlsx}) {
    EXPECT_EQ(item->parent(), form);
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    EXPECT_TRUE(form->mnuOperacao->actions().contains(item));
  }
  EXPECT_EQ(form->mnuExportarCsv->text(), "Exportar para C&SV...");
  EXPECT_EQ(form->mnuExportarXlsx->text(), "Exportar para E&xcel (XLSX)...");
  LoadScope(QStringLiteral("01"), kMarch);
  EXPECT_TRUE(form->mnuExportarCsv->isEnabled());
  EXPECT_TRUE(form->mnuExportarXlsx->isEnabled());
  // Starting an entry has to switch the export off again, although the month is still loaded.
  Press(form->sbtIncluir);
  EXPECT_FALSE(form->mnuExportarXlsx->isEnabled());
  // The key of a disabled item does nothing.
  Key(Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::SaveFile), 0);
}

TEST_F(Export, XlsxHoldsBothViewsOfWhatTheServerStores) {
  LoadScope(QStringLiteral("01"), kMarch);
  // Stored by a colleague after the screen read the month: the export reads it again.
  Exec(
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"
                     " VALUES ('01', 'S4', '2024-03-25', 1234.56)"));
  const QString file = Path(QStringLiteral("marco.xlsx"));
  dialogs->AnswerSaveFile(file);
  Key(Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  ASSERT_EQ(dialogs->CountOf(ps::TDialogCall::SaveFile), 1);
  // The message shows the path with the platform's separators, so the expected text is converted
  // the same way.
  EXPECT_TRUE(dialogs->Messages().contains(
      QStringLiteral("Arquivo gravado: \"%1\".").arg(QDir::toNativeSeparators(file))));
  for (const auto& c : dialogs->Calls()) {
    if (c.kind == ps::TDialogCall::SaveFile) {
      // The recorded text joins the dialog title and the suggested name with a bar; the name is
      // built from company 01 and month 2024-03.
      EXPECT_EQ(c.text, "Exportar para Excel (XLSX)|previsao-01-2024-03.xlsx");
    }
  }

  const QJsonObject book = ReadSheet(QStringLiteral("xlsx"), file);
  const QJsonObject bySupplier = SheetNamed(book, QStringLiteral("Por fornecedor"));
  const QJsonObject byDate = SheetNamed(book, QStringLiteral("Por data"));
  ASSERT_FALSE(bySupplier.isEmpty());
  ASSERT_FALSE(byDate.isEmpty());
  // Sheet order matters too: the supplier view has to be the first sheet of the book.
  EXPECT_EQ(book.value("sheets").toArray().at(0).toObject().value("name").toString(),
            "Por fornecedor");
  for (const QJsonObject& sheet : {bySupplier, byDate}) {
    EXPECT_EQ(CellAt(sheet, "A2").value("value").toString(), "Empresa 01 - Empresa Um");
    EXPECT_EQ(CellAt(sheet, "A3").value("value").toString(), "Mês: 03/2024");
    EXPECT_EQ(Values(sheet, 5),
              (QStringList{"Empresa", "Fornecedor", "Inscrição", "Razão Social", "Data", "Valor"}));
    EXPECT_TRUE(CellAt(sheet, "F5").value("bold").toBool());
    // Five entries on rows 6 to 10: dates are dates, amounts numbers, the total a formula
    // over them that holds the server's sum.
    for (int r = 6; r <= 10; ++r) {
      EXPECT_TRUE(CellAt(sheet, QStringLiteral("E%1").arg(r)).value("is_date").toBool()) << r;
      EXPECT_EQ(CellAt(sheet, QStringLiteral("F%1").arg(r)).value("type").toString(), "n") << r;
      // The registration number must stay text ("s"), since a numeric cell could not keep its
      // dots, slash and dash.
      EXPECT_EQ(CellAt(sheet, QStringLiteral("C%1").arg(r)).value("type").toString(), "s") << r;
    }
    const QJsonObject total = CellAt(sheet, "F11");
    EXPECT_EQ(total.value("value").toString(), "=SUBTOTAL(9,F6:F10)");
    // Compared in whole cents, because a sum of doubles may be off in the last digits. The five
    // entries give 100.00 + 250.50 + 80.00 + 40.00 + 1234.56 = 1705.06, so both sides should be
    // 170506.
    EXPECT_EQ(std::llround(total.value("cached").toDouble() * 100), StoredCents());
    EXPECT_EQ(CellAt(sheet, "A11").value("value").toString(), "Total");
    // Nothing may follow the total row.
    EXPECT_TRUE(CellAt(sheet, "A12").isEmpty());
  }
  // Supplier by supplier (by name), then date by date.
  const QStringList alfa0305{
      "01", "S1", "11.222.333/0001-81", "Alfa Comércio Ltda", "2024-03-05T00:00:00", "100.00"};
  const QStringList beatriz{"01",   "S2", "123.456.789-09", "Beatriz Souza", "2024-03-05T00:00:00",
                            "80.00"};
  const QStringList alfa2003{
      "01", "S1", "11.222.333/0001-81", "Alfa Comércio Ltda", "2024-03-20T00:00:00", "250.50"};
  const QStringList casa{
      "01", "S3", "45.678.901/0001-23", "Casa do Parafuso", "2024-03-12T00:00:00", "40.00"};
  const QStringList dias{
      "01", "S4", "987.654.321-00", "Dias Transportes", "2024-03-25T00:00:00", "1234.56"};
  // Both lists hold the same five entries. Alfa's two dates stand together in the first, while in
  // the second 12/03 comes between them; on 05/03, which two suppliers share, Alfa precedes
  // Beatriz by name.
  const std::vector<QStringList> supplierOrder{alfa0305, alfa2003, beatriz, casa, dias};
  const std::vector<QStringList> dateOrder{alfa0305, beatriz, casa, alfa2003, dias};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Values(bySupplier, 6 + i), supplierOrder[std::size_t(i)]) << i;
    EXPECT_EQ(Values(byDate, 6 + i), dateOrder[std::size_t(i)]) << i;
  }
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

TEST_F(Export, CsvHoldsTheActiveViewWithNamesFromOutsideDisarmed) {
  // The name starts like a formula and also holds the semicolon and quotes that CSV has to escape,
  // so one value tests both the disarming and the quoting. It is stored before the month is
  // loaded.
  Exec(QStringLiteral("UPDATE FORNECEDOR SET NMRAZSOCFORN = '=2+3;\"x\"' WHERE CDFORNECED = 'S3'"));
  LoadScope(QStringLiteral("01"), kMarch);
  form->mnuFormulario->trigger();  // the date-first view
  // Given without an extension on purpose: the export has to add ".csv" and leave nothing under
  // the bare name, which the checks below confirm.
  const QString file = Path(QStringLiteral("marco"));
  dialogs->AnswerSaveFile(file);
  PickFromMenu(Qt::Key_S);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_FALSE(QFile::exists(file));
  const QJsonObject csv = ReadSheet(QStringLiteral("csv"), file + QStringLiteral(".csv"));
  EXPECT_TRUE(csv.value("bom").toBool());
  const QJsonArray rows = csv.value("rows").toArray();
  // S4 has no entry here; its March line is inserted by the XLSX test alone.
  ASSERT_EQ(rows.size(), 6);  // header, four entries, total
  const auto row = [&](int r) {
    QStringList out;
    for (const auto& v : rows.at(r).toArray()) out << v.toString();
    return out;
  };
  EXPECT_EQ(row(0),
            (QStringList{"Empresa", "Fornecedor", "Inscrição", "Razão Social", "Data", "Valor"}));
  EXPECT_EQ(row(1), (QStringList{"01", "S1", "11.222.333/0001-81", "Alfa Comércio Ltda",
                                 "05/03/2024", "100,00"}));
  EXPECT_EQ(row(2),
            (QStringList{"01", "S2", "123.456.789-09", "Beatriz Souza", "05/03/2024", "80,00"}));
  // The leading apostrophe keeps a spreadsheet from evaluating the text as a formula; the rest of
  // the name comes back from the reader unchanged. As the sole entry of 12/03, the line keeps its
  // place whatever the name is.
  EXPECT_EQ(row(3),
            (QStringList{"01", "S3", "45.678.901/0001-23", "'=2+3;\"x\"", "12/03/2024", "40,00"}));
  EXPECT_EQ(row(4), (QStringList{"01", "S1", "11.222.333/0001-81", "Alfa Comércio Ltda",
                                 "20/03/2024", "250,50"}));
  // 100,00 + 80,00 + 40,00 + 250,50 = 470,50, written as a plain value with a decimal comma and
  // not as a formula.
  EXPECT_EQ(row(5), (QStringList{"Total", "", "", "", "", "470,50"}));
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

TEST_F(Export, AFileThatCannotBeWrittenSaysWhyAndLeavesNothing) {
  LoadScope(QStringLiteral("01"), kMarch);
  // The folder "sem-pasta" is never created, so the write fails whatever rights the user running
  // the test has.
  const QString file = Path(QStringLiteral("sem-pasta/marco.xlsx"));
  dialogs->AnswerSaveFile(file);
  PickFromMenu(Qt::Key_X);
  EXPECT_EQ(dialogs->LastError(),
            QStringLiteral("Não foi possível gravar o arquivo \"%1\": a pasta \"%2\" não existe.")
                .arg(QDir::toNativeSeparators(file),
                     QDir::toNativeSeparators(Path(QStringLiteral("sem-pasta")))));
  EXPECT_FALSE(QFile::exists(file));
  // Looks at the whole folder and not just the target name, so a leftover temporary file or a
  // newly created "sem-pasta" would show as well.
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(dialogs->Messages().isEmpty());
  // The screen goes on as before.
  EXPECT_TRUE(form->mnuExportarXlsx->isEnabled());
  ExpectToolbar(*form, kBrowseRows, "after the failure");
}

TEST_F(Export, AMonthWithoutEntriesAsksForNoFile) {
  // Any day selects its month: 15/04/2024 is reported as 04/2024.
  LoadScope(QStringLiteral("02"), QStringLiteral("15/04/2024"));
  Key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(dialogs->LastError(), "Não há previsões da empresa 02 em 04/2024 para exportar.");
  // The empty month has to be noticed before the save dialog opens, so the clerk is not asked to
  // name a file that will not be written.
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::SaveFile), 0);
}

TEST_F(Export, ARefusedCompanyIsTheServersMessage) {
  LoadScope(QStringLiteral("01"), kMarch);
  // Switched on after the load, which needs the company accepted, so the refusal meets the
  // export's own read. The environment outlives this test, hence the switch back right after the
  // key and before the checks.
  TScreenEnvironment::Get().RefuseCompany01(true);
  dialogs->AnswerSaveFile(Path(QStringLiteral("x.xlsx")));
  Key(Qt::Key_E, Qt::ControlModifier);
  TScreenEnvironment::Get().RefuseCompany01(false);
  EXPECT_FALSE(dialogs->LastError().isEmpty());
  // The queued answer stays unused: the server is asked first and its refusal ends the export
  // before the dialog.
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::SaveFile), 0);
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("x.xlsx"))));
  EXPECT_FALSE(dialogs->AviVisible());
}

}  // namespace pstest

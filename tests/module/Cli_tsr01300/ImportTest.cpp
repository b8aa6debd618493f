// Import of a month from a spreadsheet, from the Operação menu and its key, the file and the
// preview answered by the scripted dialogs, against the real server: the export's own files
// come back as they were, what is stored already is not stored twice, and a bad file stores
// nothing whatever is wrong with it.

#include "ScreenFixture.h"
#include "SheetWriter.h"
#include "ZipParts.h"

#include "common/DateUtils.h"
#include "db/DbRows.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

namespace pstest {

using namespace Cli_tsr01300;

class Import : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(dir.isValid());
  }
  QString Write(const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }
  // Every entry of company 01 (and the other companies' count), as stored.
  QStringList Stored() {
    QStringList out;
    ps::TDbRows& q = TScreenEnvironment::Get().ctx().Exec(
        QStringLiteral("SELECT CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA "
                       "ORDER BY CDEMPRESA, CDFORNECED, DTPREVSAIDA"),
        {});
    while (q.Next())
      out << QStringLiteral("%1 %2 %3 %4")
                 .arg(q.Value(0).toString(), q.Value(1).toString(), q.Value(2).toString().left(10))
                 .arg(q.Value(3).toDouble(), 0, 'f', 2);
    q.Finish();
    return out;
  }
  int HistoryRows() {
    ps::TDbRows& q = TScreenEnvironment::Get().ctx().Exec(
        QStringLiteral("SELECT COUNT(*) FROM PREVSAIDAHIST"), {});
    const int n = q.Next() ? q.Value(0).toInt() : -1;
    q.Finish();
    return n;
  }
  int Sends() { return TScreenEnvironment::Get().CallCount(QStringLiteral("SetFornData")); }
  // The clerk picks the file and, on the preview, stores (with or without replacing); a
  // preview that is not expected is left unscripted (recorded as unexpected, answered no).
  void ImportFile(const QString& file, bool replace = false, bool preview = true) {
    dialogs->AnswerOpenFile(file);
    if (preview) dialogs->AnswerImport(replace);
    Key(Qt::Key_I, Qt::ControlModifier);
  }
  const ps::TImportQuery& Preview() const { return dialogs->Imports().back(); }
  QStringList Outcomes() const {
    QStringList out;
    for (const QStringList& row : Preview().rows)
      out << row.first() + QLatin1Char(' ') + row.last();
    return out;
  }

  QTemporaryDir dir;
};

TEST_F(Import, OfferedWithTheMonthsOtherFileCommands) {
  EXPECT_EQ(form->mnuImportarPlanilha->text(), "Importar p&lanilha...");
  EXPECT_EQ(form->mnuImportarPlanilha->objectName(), "mnuImportarPlanilha");
  EXPECT_TRUE(form->mnuOperacao->actions().contains(form->mnuImportarPlanilha));
  EXPECT_FALSE(form->mnuImportarPlanilha->isEnabled());
  Key(Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::OpenFile), 0);
  LoadScope(QStringLiteral("01"), kMarch);
  EXPECT_TRUE(form->mnuImportarPlanilha->isEnabled());
  Press(form->sbtIncluir);
  EXPECT_FALSE(form->mnuImportarPlanilha->isEnabled());
  dialogs->Answer(ps::mrYes);
  Press(form->sbtCancelar);
  EXPECT_TRUE(form->mnuImportarPlanilha->isEnabled());
  // A clerk who gives up on the file leaves everything as it was.
  dialogs->CancelOpenFile();
  PickFromMenu(Qt::Key_L);
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::OpenFile), 1);
  EXPECT_TRUE(dialogs->Imports().empty());
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
}

// Exported to XLSX and to CSV, emptied, imported: the same entries again; imported once more:
// nothing added. The history says where they came from.
TEST_F(Import, TheExportsOwnFilesBringTheMonthBack) {
  LoadScope(QStringLiteral("01"), kMarch);
  const QStringList before = Stored();
  const QString xlsx = dir.filePath(QStringLiteral("marco.xlsx"));
  const QString csv = dir.filePath(QStringLiteral("marco.csv"));
  dialogs->AnswerSaveFile(xlsx);
  Key(Qt::Key_E, Qt::ControlModifier);
  dialogs->AnswerSaveFile(csv);
  Key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(QFile::exists(xlsx) && QFile::exists(csv));
  for (const QString& file : {xlsx, csv}) {
    SCOPED_TRACE(file.toStdString());
    Exec(
        QStringLiteral("DELETE FROM PREVSAIDA WHERE CDEMPRESA = '01' AND DTPREVSAIDA BETWEEN "
                       "'2024-03-01' AND '2024-03-31'"));
    ASSERT_NE(Stored(), before);
    ImportFile(file);
    ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_EQ(Stored(), before);
    // The XLSX table starts under the title, a blank row and its header; the CSV after
    // its header.
    const int first = file == xlsx ? 6 : 2;
    QStringList lines;
    for (int l = first; l < first + 4; ++l) lines << QStringLiteral("%1 Nova").arg(l);
    EXPECT_EQ(Outcomes(), lines);
    EXPECT_TRUE(dialogs->LastMessage().startsWith(
        QStringLiteral("Planilha \"%1\" importada: 4 previsões incluídas, 0 alteradas.")
            .arg(QFileInfo(file).fileName())))
        << dialogs->LastMessage().toStdString();
    // The views show what was stored.
    EXPECT_EQ(form->cdsFornForn.RecordCount(), 3);

    const int sends = Sends();
    ImportFile(file);
    EXPECT_EQ(Sends(), sends) << "nothing to store, nothing sent";
    EXPECT_FALSE(Preview().canStore);
    EXPECT_TRUE(Preview().summary.endsWith(
        QStringLiteral("Nada a gravar: todas as linhas já estão gravadas.")));
    for (const QStringList& row : Preview().rows) EXPECT_EQ(row.last(), "Igual à gravada");
    EXPECT_EQ(Stored(), before);
  }
  // Each entry's history: inserted by the import, with the file's name.
  ASSERT_TRUE(form->cdsFornData.Locate(kDtPrevSaida, {Ole(2024, 3, 20)}));
  Key(Qt::Key_H, Qt::ControlModifier);
  ASSERT_FALSE(dialogs->Tables().empty());
  const QList<QStringList>& rows = dialogs->Tables().back().rows;
  ASSERT_EQ(rows.size(), 2) << "the test's own DELETE leaves no row";
  EXPECT_EQ(rows[0][2], "Inclusão (planilha marco.xlsx)");
  EXPECT_EQ(rows[1][2], "Inclusão (planilha marco.csv)");
}

// What differs from the stored amount is kept or replaced as the clerk chooses; what is the
// same is left alone, new lines are added.
TEST_F(Import, DifferingAmountsAreKeptOrReplacedAsTheClerkChooses) {
  LoadScope(QStringLiteral("01"), kMarch);
  // The other form: ',' between fields, '.' before decimals, said by the header. Suppliers
  // by code, by tax id with its mask and without it.
  const QString file = Write(QStringLiteral("compras.csv"),
                             "Fornecedor,Inscrição,Data,Valor\n"
                             "S1,,05/03/2024,120.00\n"
                             ",123.456.789-09,05/03/2024,80\n"
                             ",98765432100,07/03/2024,\"1,033.33\"\n");
  const int history = HistoryRows();
  ImportFile(file, false);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_EQ(Outcomes(),
            (QStringList{"2 Diferente: gravada com 100,00", "3 Igual à gravada", "4 Nova"}));
  EXPECT_EQ(Preview().differing, 1);
  EXPECT_EQ(Preview().rows[2].mid(1, 5),
            (QStringList{"S4", "987.654.321-00", "Dias Transportes", "07/03/2024", "1.033,33"}));
  EXPECT_EQ(Amount(QStringLiteral("01"), QStringLiteral("S1"), Ole(2024, 3, 5)), 100.0);
  EXPECT_EQ(Amount(QStringLiteral("01"), QStringLiteral("S4"), Ole(2024, 3, 7)), 1033.33);
  EXPECT_EQ(HistoryRows(), history + 1);

  ImportFile(file, true);
  EXPECT_EQ(Outcomes(), (QStringList{"2 Diferente: gravada com 100,00", "3 Igual à gravada",
                                     "4 Igual à gravada"}));
  EXPECT_EQ(Amount(QStringLiteral("01"), QStringLiteral("S1"), Ole(2024, 3, 5)), 120.0);
  EXPECT_EQ(HistoryRows(), history + 2);
  EXPECT_TRUE(dialogs->LastMessage().contains(QStringLiteral("0 previsões incluídas, 1 alterada")))
      << dialogs->LastMessage().toStdString();
}

// The CSV form the clerk picks in the file dialog's type list is the one read, whatever the
// file looks like; "Planilhas" and "Todos os arquivos" leave it to the file.
TEST_F(Import, TheCsvFormPickedInTheFileDialogIsTheOneRead) {
  LoadScope(QStringLiteral("01"), kMarch);
  const QString semicolon =
      Write(QStringLiteral("ponto-e-virgula.csv"), "Fornecedor;Data;Valor\nS4;07/03/2024;10,50\n");
  const QString comma =
      Write(QStringLiteral("virgula.csv"), "Fornecedor,Data,Valor\nS4,08/03/2024,1.5\n");
  const struct {
    const char* name;
    QString file;
    int filter;     // 0 Planilhas, 1 ';' and ',', 2 ',' and '.', 3 Todos os arquivos
    double stored;  // S4's amount on the file's day afterwards (-1: none)
  } cases[] = {
      {"comma form picked for a semicolon file", semicolon, 2, -1},
      {"semicolon form picked for a comma file", comma, 1, -1},
      {"semicolon form picked for its file", semicolon, 1, 10.5},
      {"comma form picked for its file", comma, 2, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->ClearCalls();
    const QStringList before = Stored();
    dialogs->AnswerOpenFile(c.file, c.filter);
    if (c.stored > 0) dialogs->AnswerImport(false);
    Key(Qt::Key_I, Qt::ControlModifier);
    const double day = c.file == semicolon ? Ole(2024, 3, 7) : Ole(2024, 3, 8);
    EXPECT_DOUBLE_EQ(Amount(QStringLiteral("01"), QStringLiteral("S4"), day), c.stored);
    if (c.stored > 0) {
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
      EXPECT_EQ(Outcomes(), QStringList{"2 Nova"});
    } else {
      EXPECT_TRUE(dialogs->Imports().empty());
      EXPECT_TRUE(dialogs->LastError().contains(QStringLiteral("linha de títulos")))
          << dialogs->LastError().toStdString();
      EXPECT_EQ(Stored(), before);
    }
    EXPECT_TRUE(dialogs->Unexpected().empty());
  }
  // Left to the file, both forms read: nothing new to store.
  for (const QString& file : {semicolon, comma}) {
    for (int filter : {0, 3}) {
      SCOPED_TRACE(file.toStdString() + " filter " + std::to_string(filter));
      dialogs->ClearCalls();
      dialogs->AnswerOpenFile(file, filter);
      Key(Qt::Key_I, Qt::ControlModifier);
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
      EXPECT_EQ(Outcomes(), QStringList{"2 Igual à gravada"});
    }
  }
}

// A clerk's own workbook: a notes sheet first, the export's sheet name after it, dates and
// amounts as real cells or as text, a title merged above the table, a formula with its result.
TEST_F(Import, AClerksWorkbookInTheFormsASpreadsheetTakes) {
  LoadScope(QStringLiteral("01"), kMarch);
  const QString file = dir.filePath(QStringLiteral("contratos.xlsx"));
  WriteSheetWithOpenpyxl(
      QJsonObject{
          {"sheets",
           QJsonArray{
               QJsonObject{{"name", "Notas"}, {"rows", QJsonArray{QJsonArray{"nada aqui"}}}},
               QJsonObject{
                   {"name", "Por data"},
                   {"rows",
                    QJsonArray{QJsonArray{"Contratos de março"}, QJsonArray{},
                               QJsonArray{"empresa", "INSCRICAO", "Data", "Valor", "Obs."},
                               QJsonArray{1, "11.222.333/0001-81",
                                          QJsonObject{{"date", "2024-03-21"}}, 1234.5, "parcela 1"},
                               QJsonArray{"01", "45678901000123", "22/03/2024", "R$ 1.234,56"},
                               QJsonArray{},
                               QJsonArray{QJsonValue::Null, QJsonValue::Null, QJsonValue::Null,
                                          QJsonValue::Null, "fim"}}},
                   {"merge", QJsonArray{"A1:D1"}}}}}},
      file);
  ImportFile(file);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_EQ(Outcomes(), (QStringList{"4 Nova", "5 Nova"}));
  EXPECT_EQ(Amount(QStringLiteral("01"), QStringLiteral("S1"), Ole(2024, 3, 21)), 1234.5);
  EXPECT_EQ(Amount(QStringLiteral("01"), QStringLiteral("S3"), Ole(2024, 3, 22)), 1234.56);
}

// Every kind of bad file gets its message, and the database is left exactly as it was: the
// entries, their history, and no change set sent.
TEST_F(Import, BadFilesGetTheirMessageAndStoreNothing) {
  LoadScope(QStringLiteral("01"), kMarch);
  const QByteArray head = "Empresa;Fornecedor;Data;Valor\r\n";
  const QByteArray good = "01;S4;07/03/2024;10,00\r\n";
  // A sheet of 70 MB of blanks deflates to well under a megabyte.
  const QByteArray bomb = ZipBytes(WorkbookParts(
      SheetXml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + QByteArray(70 << 20, ' '))));
  QByteArray huge = head;
  for (int i = 0; i < 10'051; ++i) huge += "01;S4;07/03/2024;1\r\n";
  QByteArray wide;
  for (int r = 0; r < 801; ++r) wide += QByteArray(250, ';').replace(";", "1;") + "\r\n";
  const QString formula = dir.filePath(QStringLiteral("formula.xlsx"));
  WriteSheetWithOpenpyxl(
      QJsonObject{
          {"sheets", QJsonArray{QJsonObject{
                         {"name", "Plan1"},
                         {"rows", QJsonArray{QJsonArray{"Fornecedor", "Data", "Valor"},
                                             QJsonArray{"S4", "07/03/2024", 10},
                                             QJsonArray{"S4", "08/03/2024",
                                                        QJsonObject{{"formula", "=C2*2"}}}}}}}}},
      formula);
  const QString merged = dir.filePath(QStringLiteral("mesclada.xlsx"));
  WriteSheetWithOpenpyxl(
      QJsonObject{
          {"sheets", QJsonArray{QJsonObject{
                         {"name", "Plan1"},
                         {"rows", QJsonArray{QJsonArray{"Fornecedor", "Data", "Valor"},
                                             QJsonArray{"S4", "07/03/2024", 10},
                                             QJsonArray{QJsonValue::Null, "08/03/2024", 20}}},
                         {"merge", QJsonArray{"A2:A3"}}}}}},
      merged);
  const struct {
    const char* name;
    QString file;
    const char* message;  // an error box, or (preview) the refused line's outcome
    bool preview;
  } cases[] = {
      {"not a spreadsheet", Write("foto.xlsx", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)),
       "não é uma planilha CSV nem XLSX", false},
      {"a zip of another kind",
       Write("texto.xlsx", ZipBytes({{QStringLiteral("word/document.xml"), "<document/>"}})),
       "é um pacote zip, mas não uma planilha XLSX", false},
      {"an old workbook", Write("velha.xls", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)),
       "Excel 97-2003", false},
      {"wrong encoding", Write("latin1.csv", head + "01;S4;07/03/2024;10,00 Jos\xE9\r\n"),
       "não está em UTF-8 (linha 2)", false},
      {"a zip bomb", Write("bomba.xlsx", bomb), "descompactado passa do limite de 64 MB", false},
      {"too many lines", Write("enorme.csv", huge), "passa do limite de 10050 linhas", false},
      {"too many cells", Write("larga.csv", wide), "passa do limite de 200000 células", false},
      {"no header", Write("semtitulos.csv", good), "não tem a linha de títulos das colunas", false},
      {"merged cells in the table", merged, "células mescladas na tabela (A2:A3)", false},
      {"a formula without its result", formula, "Recusada: Fórmula sem valor calculado", true},
      {"an empty cell", Write("vazia.csv", head + good + "01;S4;;10,00\r\n"),
       "Recusada: Data deve ser informada.", true},
      {"a date outside the month", Write("fora.csv", head + good + "01;S4;01/04/2024;10,00\r\n"),
       "Recusada: Data deve estar dentro do mês informado.", true},
      {"an unreadable date", Write("data.csv", head + good + "01;S4;31/02/2024;10,00\r\n"),
       "Recusada: '31/02/2024' não é uma data válida.", true},
      {"three decimals", Write("decimais.csv", head + good + "01;S4;08/03/2024;10,005\r\n"),
       "Recusada: Valor com mais de duas casas decimais.", true},
      {"an amount that is no number", Write("valor.csv", head + good + "01;S4;08/03/2024;dez\r\n"),
       "Recusada: 'dez' não é um valor válido.", true},
      {"an amount of zero", Write("zero.csv", head + good + "01;S4;08/03/2024;0,00\r\n"),
       "Recusada: Valor deve ser maior que zero.", true},
      {"a line twice", Write("repetida.csv", head + good + "1;S4;07/03/2024;11,00\r\n"),
       "Recusada: Linha repetida: mesma empresa, fornecedor e data da linha 2.", true},
      {"another company", Write("outra.csv", head + good + "02;S4;08/03/2024;10,00\r\n"),
       "Recusada: Empresa da linha diferente da empresa informada.", true},
      {"a supplier not registered", Write("fornecedor.csv", head + good + "01;S9;08/03/2024;1\r\n"),
       "Recusada: Fornecedor não cadastrado.", true},
  };
  const QStringList entries = Stored();
  const int history = HistoryRows();
  const int sends = Sends();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->ClearCalls();
    // The clerk presses "Gravar" if the preview lets him.
    ImportFile(c.file, false, c.preview);
    if (c.preview) {
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
      ASSERT_EQ(dialogs->Imports().size(), 1u);
      EXPECT_FALSE(Preview().canStore);
      ASSERT_EQ(Preview().refusedRows.size(), 1);
      EXPECT_TRUE(
          Preview().rows[Preview().refusedRows[0]].last().startsWith(QString::fromUtf8(c.message)))
          << Preview().rows[Preview().refusedRows[0]].last().toStdString();
      EXPECT_TRUE(Preview().summary.endsWith(
          QStringLiteral("Nada será gravado: corrija as linhas recusadas e importe de novo.")));
    } else {
      EXPECT_TRUE(dialogs->Imports().empty());
      EXPECT_TRUE(dialogs->LastError().contains(QString::fromUtf8(c.message)))
          << dialogs->LastError().toStdString();
      EXPECT_TRUE(dialogs->LastError().startsWith(
          QStringLiteral("Não foi possível importar \"%1\".").arg(QFileInfo(c.file).fileName())))
          << dialogs->LastError().toStdString();
    }
    EXPECT_EQ(dialogs->PendingScripts(), 0u);
    EXPECT_TRUE(dialogs->Unexpected().empty());
    EXPECT_FALSE(dialogs->AviVisible());
  }
  EXPECT_EQ(Stored(), entries);
  EXPECT_EQ(HistoryRows(), history);
  EXPECT_EQ(Sends(), sends);
}

// What the preview found may no longer hold when the set reaches the server: another clerk
// stored one of its lines meanwhile. The server refuses the set, and no line of it is stored.
class TRacingDialogs : public TScreenDialogs {
 public:
  std::function<void()> beforeAnswer;
  bool AskImport(ps::TImportQuery& query) override {
    if (beforeAnswer) beforeAnswer();
    return TScreenDialogs::AskImport(query);
  }
};

TEST_F(Import, ASetTheServerRefusesStoresNoLineOfTheFile) {
  auto racing = std::make_shared<TRacingDialogs>();
  racing->form = form;
  ps::SetDialogs(racing);
  dialogs = racing;
  LoadScope(QStringLiteral("01"), kMarch);
  racing->beforeAnswer = [this] {
    Exec(
        QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) "
                       "VALUES ('01', 'S4', '2024-03-08', 5)"));
  };
  const QString file = Write(QStringLiteral("corrida.csv"),
                             "Fornecedor;Data;Valor\nS4;07/03/2024;1\nS4;08/03/2024;2\n");
  const QStringList before = Stored();
  const int history = HistoryRows();
  ImportFile(file);
  EXPECT_EQ(Outcomes(), (QStringList{"2 Nova", "3 Nova"}));
  EXPECT_TRUE(dialogs->LastError().contains(QStringLiteral("nada foi gravado")))
      << dialogs->LastError().toStdString();
  QStringList expected = before;
  expected << QStringLiteral("01 S4 2024-03-08 5.00");
  expected.sort();
  QStringList after = Stored();
  after.sort();
  EXPECT_EQ(after, expected) << "only the other clerk's entry";
  EXPECT_EQ(HistoryRows(), history);
  EXPECT_FALSE(dialogs->AviVisible());
}

}  // namespace pstest

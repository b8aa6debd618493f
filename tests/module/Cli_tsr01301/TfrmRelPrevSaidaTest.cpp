// The report screen driven by keys and clicks: the checks of each report command, the
// supplier choice, the weekday displays and the query parameters handed to the engine.

#include "Accessibility.h"
#include "Cli_tsr01301/Cli_tsr01301.h"
#include "Cli_tsr01301/TfrmRelPrevSaida.h"
#include "ReportFixture.h"
#include "common/DateUtils.h"
#include "common/StrUtils.h"
#include "report/TReportEngine.h"
#include "screens/TApplication.h"
#include "ui/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using Cli_tsr01301::TfrmRelPrevSaida;

namespace {

// Records each command and the parameters the screen gives for the names it declares.
class TRecordingEngine : public ps::IReportEngine {
 public:
  QStringList declared{"P_DATAINI", "P_DATAFIN",    "P_DTINI",
                       "P_DTFIM",   "P_CDFORNECED", "P_TCDFORNECED"};
  QStringList calls;
  ps::TReportParams last;
  void Ask(ps::TReportDesignerDialog& d, const QString& what) {
    ps::TReportParams params(declared);
    d.GetQueryParams(params);
    last = params;
    calls << what;
  }
  void Edit(ps::TReportDesignerDialog& d) override { Ask(d, QStringLiteral("Edit")); }
  void Print(ps::TReportDesignerDialog& d) override { Ask(d, QStringLiteral("Print")); }
  void Preview(ps::TReportDesignerDialog& d) override { Ask(d, QStringLiteral("Preview")); }
  void SaveAs(ps::TReportDesignerDialog& d, const QString&, const QString&) override {
    Ask(d, QStringLiteral("SaveAs"));
  }
  void PrinterSetup(ps::TReportDesignerDialog& d) override {
    Ask(d, QStringLiteral("PrinterSetup"));
  }
};

class RelPrevSaida : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<pstest::TReportDatabase>("sqlite");
    ASSERT_TRUE(dir.isValid());
    const QString shipped = dir.filePath(QStringLiteral("shipped"));
    QDir().mkpath(shipped);
    ASSERT_TRUE(QFile::copy(pstest::ShippedReport(QStringLiteral("TSR013")),
                            QDir(shipped).filePath(QStringLiteral("TSR013.json"))));
    ps::Application().ReportsDir = shipped;
    ps::Application().UserReportsDir = dir.filePath(QStringLiteral("user"));
    recorder = std::make_shared<TRecordingEngine>();
    ps::SetReportEngine(recorder);
    dialogs = ps::ScriptedDialogs::Install();
    Cli_tsr01301::Initialization();
    Cli_tsr01301::stForn = QStringLiteral("stale");
    form = ps::Application().CreateForm<TfrmRelPrevSaida>();
    Cli_tsr01301::frmRelPrevSaida = form;
    Cli_tsr01301::boIdCriado = true;
    form->show();
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  }
  void TearDown() override {
    if (form) {
      form->close();
      QApplication::processEvents();
      delete form.data();
    }
    ps::SetReportEngine(nullptr);
    ps::SetDialogs(nullptr);
    db.reset();
  }

  void Focus(QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }
  // Types a date as a clerk would: into the edit, replacing what it had.
  void TypeDate(ps::TDateEditPlus* edit, const QString& digits) {
    Focus(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, digits);
    QApplication::processEvents();
  }
  void Click(QAbstractButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  }
  QWidget* Focused() const { return ps::TForm::ControlOf(QApplication::focusWidget()); }
  ps::TSpeedButton* Command(const QString& name) const {
    return form->findChild<ps::TSpeedButton*>(name);
  }

  std::unique_ptr<pstest::TReportDatabase> db;
  QTemporaryDir dir;
  std::shared_ptr<TRecordingEngine> recorder;
  std::shared_ptr<ps::ScriptedDialogs> dialogs;
  QPointer<TfrmRelPrevSaida> form;
};

}  // namespace

TEST_F(RelPrevSaida, LaidOutAsTheClerkExpectsIt) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Previsão de Saída"));
  EXPECT_EQ(form->lblCodRel->text(), QStringLiteral("TSR013"));
  EXPECT_EQ(form->lblCodTela->text(), QStringLiteral("TSR01301"));
  EXPECT_TRUE(form->rbtTodos->Checked());
  EXPECT_FALSE(form->btpLista->isEnabled());
  EXPECT_EQ(form->btpLista->Hint(), QStringLiteral("Pesquisar"));
  EXPECT_EQ(Cli_tsr01301::stForn, QString());  // cleared when the screen was created
  EXPECT_EQ(form->depDtInicial->NomeSemana.value(6), QStringLiteral("Sábado"));
  EXPECT_FALSE(form->depDtInicial->SaveTime);
  EXPECT_FALSE(form->edtDia1->isEnabled());
  EXPECT_EQ(form->lblDtInicial->buddy(), form->depDtInicial);
  EXPECT_EQ(form->edtDia2->accessibleName(), QStringLiteral("Dia da semana da data final"));
  for (const char* name : {"grbFornecedor", "rbtTodos", "rbtLista", "btpLista", "grbData",
                           "depDtInicial", "depDtFinal", "edtDia1", "edtDia2", "cbxDefinicao"})
    EXPECT_NE(form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  const QStringList unnamed = pstest::UnnamedControls(form);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
}

TEST_F(RelPrevSaida, EachCommandRunsItsChecks) {
  struct TCase {
    const char* name;
    bool lista;        // "Lista" checked with no list picked
    const char* from;  // typed digits ("" leaves the field empty)
    const char* to;
    // Per command (Edit, Print, Preview, SaveAs, PrinterSetup): the message, or "" when it
    // passes; and where the focus goes on failure (the same for all when one is given).
    const char* message[5];
    std::vector<const char*> focus;
  };
  const char* const fornNi = "Fornecedor deve ser informado.";
  const char* const iniVazio = "Data inicial deve ser informada.";
  const char* const finVazio = "Data final deve ser informada.";
  const char* const iniMaior = "Data inicial deve ser menor ou igual a data final.";
  const char* const invalid = "'31/02/2026' não é uma data válida.";
  const TCase cases[] = {
      {"valid period", false, "01122026", "31122026", {"", "", "", "", ""}, {}},
      {"equal dates", false, "05122026", "05122026", {"", "", "", "", ""}, {}},
      {"list without suppliers",
       true,
       "01122026",
       "31122026",
       {fornNi, "", fornNi, "", ""},
       {"rbtLista"}},
      {"both dates empty",
       false,
       "",
       "",
       {"", iniVazio, iniVazio, iniVazio, iniVazio},
       {"depDtInicial"}},
      // Editing skips the emptiness test; an empty final date (day 0) is then before the
      // initial one.
      {"final date empty",
       false,
       "01122026",
       "",
       {iniMaior, finVazio, finVazio, finVazio, finVazio},
       {"depDtInicial", "depDtFinal", "depDtFinal", "depDtFinal", "depDtFinal"}},
      {"final before initial",
       false,
       "10122026",
       "09122026",
       {iniMaior, iniMaior, iniMaior, iniMaior, iniMaior},
       {"depDtInicial"}},
      {"unreadable initial date",
       false,
       "31022026",
       "31122026",
       {invalid, invalid, invalid, invalid, invalid},
       {"depDtInicial"}},
  };
  const char* const commands[] = {"sbtReportEdit", "sbtPrint", "sbtPreview", "sbtSalvarComo",
                                  "sbtConfigImpr"};
  const char* const engineCalls[] = {"Edit", "Print", "Preview", "SaveAs", "PrinterSetup"};
  for (const TCase& c : cases) {
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE(std::string(c.name) + " / " + commands[k]);
      TypeDate(form->depDtInicial, QString::fromLatin1(c.from));
      TypeDate(form->depDtFinal, QString::fromLatin1(c.to));
      Click(c.lista ? static_cast<QAbstractButton*>(form->rbtLista) : form->rbtTodos);
      Focus(form->depDtFinal);
      dialogs->ClearCalls();
      recorder->calls.clear();
      Command(QString::fromLatin1(commands[k]))->Click();
      QApplication::processEvents();
      const QString expected = QString::fromUtf8(c.message[k]);
      if (expected.isEmpty()) {
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
        EXPECT_EQ(recorder->calls, QStringList{QString::fromLatin1(engineCalls[k])});
      } else {
        EXPECT_EQ(dialogs->Errors(), QStringList{expected});
        EXPECT_TRUE(recorder->calls.isEmpty());
        const char* focus = c.focus.size() == 1 ? c.focus[0] : c.focus.at(std::size_t(k));
        EXPECT_EQ(Focused(), form->findChild<QWidget*>(QString::fromLatin1(focus)))
            << (Focused() ? Focused()->objectName().toStdString() : "none");
      }
    }
  }
}

TEST_F(RelPrevSaida, QueryParametersFollowTheSupplierChoice) {
  TypeDate(form->depDtInicial, QStringLiteral("01122026"));
  TypeDate(form->depDtFinal, QStringLiteral("31122026"));
  Click(form->sbtPrint);
  ps::TReportParams& p = recorder->last;
  EXPECT_EQ(p.Value(QStringLiteral("P_DATAINI")), QVariant(QStringLiteral("01/12/2026")));
  EXPECT_EQ(p.Value(QStringLiteral("P_DATAFIN")), QVariant(QStringLiteral("31/12/2026")));
  EXPECT_EQ(p.Value(QStringLiteral("P_DTINI")), QVariant(ps::DateToOle(QDate(2026, 12, 1))));
  EXPECT_EQ(p.Value(QStringLiteral("P_DTFIM")), QVariant(ps::DateToOle(QDate(2026, 12, 31))));
  EXPECT_EQ(p.Value(QStringLiteral("P_CDFORNECED")), QVariant(QString()));
  EXPECT_EQ(p.Value(QStringLiteral("P_TCDFORNECED")), QVariant(QStringLiteral("T")));

  // Print with "Lista" and no list: every supplier.
  Click(form->rbtLista);
  EXPECT_TRUE(form->btpLista->isEnabled());
  Click(form->sbtPrint);
  EXPECT_EQ(recorder->last.Value(QStringLiteral("P_TCDFORNECED")), QVariant(QStringLiteral("T")));

  // A picked list goes as the picker wrote it, from a freshly read supplier table.
  db->Exec(
      QStringLiteral("INSERT INTO FORNECEDOR (CDFORNECED, NRINSJURFORN, NMRAZSOCFORN, IDTPIJURFORN)"
                     " VALUES ('S9', '1', 'Novo', 'F')"));
  int rows = 0;
  dialogs->PickList({QStringLiteral("S1"), QString::fromUtf8(pstest::kKeyWithQuote)});
  Click(form->btpLista);
  rows = form->qryFornecedor.Query().RecordCount();
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(dialogs->Calls().back().text, QStringLiteral("Fornecedor"));
  const QString list =
      ps::JoinKeyList({QStringLiteral("S1"), QString::fromUtf8(pstest::kKeyWithQuote)});
  EXPECT_EQ(Cli_tsr01301::stForn, list);
  Click(form->sbtPreview);
  EXPECT_EQ(recorder->last.Value(QStringLiteral("P_CDFORNECED")), QVariant(list));
  EXPECT_EQ(recorder->last.Value(QStringLiteral("P_TCDFORNECED")), QVariant(QString()));

  // "Todos" discards the list, and "Lista" again does not bring it back.
  Click(form->rbtTodos);
  EXPECT_FALSE(form->btpLista->isEnabled());
  EXPECT_EQ(Cli_tsr01301::stForn, QString());
  Click(form->rbtLista);
  EXPECT_EQ(Cli_tsr01301::stForn, QString());
  dialogs->ClearCalls();
  Click(form->sbtPreview);
  EXPECT_EQ(dialogs->Errors(), QStringList{QStringLiteral("Fornecedor deve ser informado.")});
}

TEST_F(RelPrevSaida, DefinitionWithoutTheAllSuppliersCompanionStopsTheCommand) {
  recorder->declared = QStringList{QStringLiteral("P_DTINI"), QStringLiteral("P_CDFORNECED")};
  TypeDate(form->depDtInicial, QStringLiteral("01122026"));
  TypeDate(form->depDtFinal, QStringLiteral("31122026"));
  Click(form->sbtPrint);
  EXPECT_TRUE(recorder->calls.isEmpty());
  EXPECT_TRUE(dialogs->LastError().contains(QStringLiteral("P_TCDFORNECED")))
      << dialogs->LastError().toStdString();
}

TEST_F(RelPrevSaida, LeavingTheSupplierGroupWithAnEmptyListIsRefused) {
  Focus(form->rbtTodos);
  QTest::keyClick(form->rbtTodos, Qt::Key_Right);  // arrows move the choice to "Lista"
  QApplication::processEvents();
  if (!form->rbtLista->Checked()) Click(form->rbtLista);
  ASSERT_TRUE(form->rbtLista->Checked());
  Focus(form->depDtInicial);
  EXPECT_EQ(dialogs->Errors(), QStringList{QStringLiteral("Fornecedor deve ser informado.")});
  EXPECT_EQ(Focused(), form->rbtLista);
  // With "Todos" the group is left freely.
  Click(form->rbtTodos);
  dialogs->ClearCalls();
  Focus(form->depDtInicial);
  EXPECT_TRUE(dialogs->Errors().isEmpty());
  EXPECT_EQ(Focused(), form->depDtInicial);
}

TEST_F(RelPrevSaida, WeekdaysFollowTheDates) {
  TypeDate(form->depDtInicial, QStringLiteral("05122026"));
  TypeDate(form->depDtFinal, QStringLiteral("07122026"));
  EXPECT_EQ(form->edtDia1->text(), QStringLiteral("Sábado"));
  EXPECT_EQ(form->edtDia2->text(), QStringLiteral("Segunda"));
  TypeDate(form->depDtInicial, QString());
  EXPECT_EQ(form->edtDia1->text(), QString());
  // An unreadable date is refused when its field is left.
  TypeDate(form->depDtFinal, QStringLiteral("32122026"));
  Focus(form->depDtInicial);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("'32/12/2026' não é uma data válida."));
  EXPECT_EQ(Focused(), form->depDtFinal);
}

TEST_F(RelPrevSaida, PreviewOfDecemberWithTheRealEngine) {
  auto engine = std::make_shared<ps::report::TReportEngine>();
  engine->SettingsFile = dir.filePath(QStringLiteral("relatorios.ini"));
  engine->OperatorName = [] { return QStringLiteral("ana"); };
  ps::SetReportEngine(engine);
  TypeDate(form->depDtInicial, QStringLiteral("01122026"));
  TypeDate(form->depDtFinal, QStringLiteral("31122026"));
  const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
  dialogs->PreviewSaveAs(pdf);
  Click(form->sbtPreview);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  const QString text = pstest::PdfText(pdf);
  EXPECT_TRUE(text.contains(QStringLiteral("Período: 01/12/2026 a 31/12/2026")));
  EXPECT_TRUE(text.contains(QStringLiteral("Total geral")));
  EXPECT_TRUE(text.contains(QStringLiteral("1.432,06")));

  // Saved under a new title, the copy joins the list of definitions and is chosen.
  dialogs->AnswerInput(QStringLiteral("Previsão da diretoria"));
  Click(form->sbtSalvarComo);
  ASSERT_EQ(form->cbxDefinicao->count(), 2);
  EXPECT_EQ(form->cbxDefinicao->currentText(), QStringLiteral("Previsão da diretoria"));
  EXPECT_EQ(form->cbxDefinicao->itemText(0), QStringLiteral("Previsão de Saída (padrão)"));
  dialogs->PreviewSaveAs(pdf);
  Click(form->sbtPreview);
  EXPECT_TRUE(pstest::PdfText(pdf).contains(QStringLiteral("Previsão da diretoria")));

  // Without the shipped file (and no copy chosen) the base screen says where it looked.
  form->cbxDefinicao->setCurrentIndex(0);
  QFile::remove(ps::ShippedDefinitionFile(QStringLiteral("TSR013")));
  dialogs->ClearCalls();
  Click(form->sbtPreview);
  EXPECT_TRUE(dialogs->LastError().startsWith(QStringLiteral(
      "O arquivo contendo a definição do relatório de código 'TSR013' não foi encontrado")))
      << dialogs->LastError().toStdString();
}

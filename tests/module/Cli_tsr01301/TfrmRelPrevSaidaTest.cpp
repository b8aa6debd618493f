// The report screen driven by keys and clicks: the checks of each report command, the
// supplier choice, the weekday displays and the query parameters handed to the engine.

#include "Accessibility.h"
#include "Cli_tsr01301/Cli_tsr01301.h"
#include "Cli_tsr01301/TfrmRelPrevSaida.h"
#include "Geometry.h"
#include "ReportFixture.h"
#include "ScriptedDialogs.h"
#include "common/DateUtils.h"
#include "common/StrUtils.h"
#include "report/TReportEngine.h"
#include "screens/IReportEngine.h"
#include "screens/ReportEngineInstance.h"
#include "screens/TApplication.h"
#include "screens/TReportDesignerDialog.h"
#include "screens/TReportParams.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using Cli_tsr01301::TfrmRelPrevSaida;

namespace {

// Records each command and the parameters the screen gives for the names it declares.
class TRecordingEngine : public ps::IReportEngine {
 public:
  // The names a report definition would ask for. Ask builds the parameters from this list, so a
  // test can shorten it to play a definition that lacks one.
  QStringList declared{"P_DATAINI", "P_DATAFIN",    "P_DTINI",
                       "P_DTFIM",   "P_CDFORNECED", "P_TCDFORNECED"};
  QStringList calls;
  ps::TReportParams last;
  // The call is noted last: if GetQueryParams does not come back normally, calls and last stay as
  // they were. Tests rely on this when they read an empty calls as "the command was stopped".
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
  void Export(ps::TReportDesignerDialog& d) override { Ask(d, QStringLiteral("Export")); }
  // The server's definition, as the real engine lists it.
  std::vector<ps::TDefinitionChoice> Definitions(const QString&) override {
    return {{QStringLiteral("Previsão de Saída (padrão)"), QString()}};
  }
};

// Gives each test its own database, temporary directory, recording engine and scripted dialogs,
// and a form that is shown and active. Tests act through Focus, TypeDate and Click, then compare
// what recorder and dialogs have gathered. A test may swap the engine or close the form itself;
// TearDown copes with both.
class RelPrevSaida : public ::testing::Test {
 protected:
  void SetUp() override {
    db = std::make_unique<pstest::TReportDatabase>("sqlite");
    ASSERT_TRUE(dir.isValid());
    // The directory, the engine and the dialogs are in place before the form is created, so
    // whatever it looks up while coming up is the test's own.
    ps::Application().UserReportsDir = dir.filePath(QStringLiteral("user"));
    recorder = std::make_shared<TRecordingEngine>();
    ps::SetReportEngine(recorder);
    dialogs = ps::ScriptedDialogs::Install();
    Cli_tsr01301::Initialization();
    // A leftover value on purpose: LaidOutAsTheClerkExpectsIt finds stForn empty only if creating
    // the screen clears it.
    Cli_tsr01301::stForn = QStringLiteral("stale");
    form = ps::Application().CreateForm<TfrmRelPrevSaida>();
    // CreateForm is called directly here, so the module's form pointer and its created flag are
    // set by hand.
    Cli_tsr01301::frmRelPrevSaida = form;
    Cli_tsr01301::boIdCriado = true;
    form->show();
    QApplication::setActiveWindow(form);
    // Qt gives the focus only within an active window; without this wait focusWidget() could be
    // null when the first key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  }
  void TearDown() override {
    // Null when the test has closed the form and let it be deleted, as
    // EscapeOrFecharClosesTheScreen does.
    if (form) {
      form->close();
      QApplication::processEvents();
      // If close has already led to the deletion, the QPointer reads null here, and deleting null
      // does nothing.
      delete form.data();
    }
    ps::SetReportEngine(nullptr);
    ps::SetDialogs(nullptr);
    // The database goes last, after the form whose supplier query reads from it.
    db.reset();
  }

  // Moving the focus runs the exit check of the control being left, and a refusal may put the
  // focus back. So w need not hold the focus on return; tests that care look at Focused().
  void Focus(QWidget* w) {
    w->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }
  // Types a date as a clerk would: into the edit, replacing what it had.
  void TypeDate(ps::TDateEditPlus* edit, const QString& digits) {
    // Ctrl+A and Delete empty the edit, and Home makes the digits fill it from the left: 01122026
    // becomes 01/12/2026. Empty digits leave the field empty. The focus stays in the edit, so its
    // exit check runs only when a later step moves on.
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
  // ControlOf turns Qt's focus widget into the form's control, so the result can be compared
  // directly with a field such as depDtInicial.
  QWidget* Focused() const { return ps::TForm::ControlOf(QApplication::focusWidget()); }
  // Looks the button up by object name and gives null when the form has none of that name and
  // type.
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
  // Saturday at index 6 means the names run from Sunday at 0.
  EXPECT_EQ(form->depDtInicial->NomeSemana.value(6), QStringLiteral("Sábado"));
  EXPECT_FALSE(form->depDtInicial->SaveTime);
  EXPECT_FALSE(form->edtDia1->isEnabled());
  // The buddy is what lets the label's Alt letter move the focus to the date;
  // EachAltLetterTakesOneControl depends on such links.
  EXPECT_EQ(form->lblDtInicial->buddy(), form->depDtInicial);
  EXPECT_EQ(form->edtDia2->accessibleName(), QStringLiteral("Dia da semana da data final"));
  for (const char* name : {"grbFornecedor", "rbtTodos", "rbtLista", "btpLista", "grbData",
                           "depDtInicial", "depDtFinal", "edtDia1", "edtDia2", "cbxDefinicao"})
    EXPECT_NE(form->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  // The helper returns a list of offenders, so a failure prints which controls have no accessible
  // name and not just that some do.
  const QStringList unnamed = pstest::UnnamedControls(form);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
}

// Runs seven cases against six commands on one and the same form, 42 rounds in all. The index k
// ties together a command's button, its expected message and the engine call it should end in, so
// the three arrays must keep the same order. Each round sets dates and supplier choice afresh,
// because the previous one leaves its own behind.
TEST_F(RelPrevSaida, EachCommandRunsItsChecks) {
  struct TCase {
    const char* name;
    bool lista;        // "Lista" checked with no list picked
    const char* from;  // typed digits ("" leaves the field empty)
    const char* to;
    // Per command (Edit, Print, Preview, SaveAs, PrinterSetup, Export): the message, or ""
    // when it passes; and where the focus goes on failure (the same for all when one is
    // given).
    const char* message[6];
    // Either one name for all six commands or six names in command order. A case with a message
    // but no name here would make at() throw.
    std::vector<const char*> focus;
  };
  const char* const fornNi = "Fornecedor deve ser informado.";
  const char* const iniVazio = "Data inicial deve ser informada.";
  const char* const finVazio = "Data final deve ser informada.";
  const char* const iniMaior = "Data inicial deve ser menor ou igual a data final.";
  // The message quotes the date with its separators, so the typed 31022026 comes back as
  // '31/02/2026'. All six commands give it, Edit included, although Edit lets empty dates through.
  const char* const invalid = "'31/02/2026' não é uma data válida.";
  // The supplier check belongs to Edit, Preview and Export only; Print, SaveAs and PrinterSetup
  // accept "Lista" without a list. With both dates empty Edit passes, because 0 is not after 0,
  // while the other five stop at the initial date.
  const TCase cases[] = {
      {"valid period", false, "01122026", "31122026", {"", "", "", "", "", ""}, {}},
      {"equal dates", false, "05122026", "05122026", {"", "", "", "", "", ""}, {}},
      {"list without suppliers",
       true,
       "01122026",
       "31122026",
       {fornNi, "", fornNi, "", "", fornNi},
       {"rbtLista"}},
      {"both dates empty",
       false,
       "",
       "",
       {"", iniVazio, iniVazio, iniVazio, iniVazio, iniVazio},
       {"depDtInicial"}},
      // Editing skips the emptiness test; an empty final date (day 0) is then before the
      // initial one.
      {"final date empty",
       false,
       "01122026",
       "",
       {iniMaior, finVazio, finVazio, finVazio, finVazio, finVazio},
       {"depDtInicial", "depDtFinal", "depDtFinal", "depDtFinal", "depDtFinal", "depDtFinal"}},
      {"final before initial",
       false,
       "10122026",
       "09122026",
       {iniMaior, iniMaior, iniMaior, iniMaior, iniMaior, iniMaior},
       {"depDtInicial"}},
      {"unreadable initial date",
       false,
       "31022026",
       "31122026",
       {invalid, invalid, invalid, invalid, invalid, invalid},
       {"depDtInicial"}},
  };
  const char* const commands[] = {"sbtReportEdit", "sbtPrint",      "sbtPreview",
                                  "sbtSalvarComo", "sbtConfigImpr", "sbtExportar"};
  const char* const engineCalls[] = {"Edit",   "Print",        "Preview",
                                     "SaveAs", "PrinterSetup", "Export"};
  for (const TCase& c : cases) {
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(std::string(c.name) + " / " + commands[k]);
      TypeDate(form->depDtInicial, QString::fromLatin1(c.from));
      // QTest sends the keys to the edit it is given, focused or not. The final date is therefore
      // typed even if leaving an unreadable initial date was refused and the focus went back.
      TypeDate(form->depDtFinal, QString::fromLatin1(c.to));
      Click(c.lista ? static_cast<QAbstractButton*>(form->rbtLista) : form->rbtTodos);
      // Starts every command from the same place, so a failure expected on depDtInicial or
      // rbtLista shows that the command moved the focus there.
      Focus(form->depDtFinal);
      // Cleared only now, since the setup can raise messages of its own: going from "Lista" with
      // no list to a date is refused, and so is leaving an unreadable date. Cleared earlier, those
      // would be counted as the command's.
      dialogs->ClearCalls();
      recorder->calls.clear();
      Command(QString::fromLatin1(commands[k]))->Click();
      QApplication::processEvents();
      const QString expected = QString::fromUtf8(c.message[k]);
      if (expected.isEmpty()) {
        EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
        // One entry exactly: the command reached the engine once, and through the method that
        // belongs to its button.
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
  // A reference to the recorder's last parameters, which every later command overwrites; the
  // checks on p must come before the next click.
  ps::TReportParams& p = recorder->last;
  // The same period goes out in two forms: as dd/mm/yyyy text in P_DATAINI and P_DATAFIN, and as
  // the value of DateToOle in P_DTINI and P_DTFIM.
  EXPECT_EQ(p.Value(QStringLiteral("P_DATAINI")), QVariant(QStringLiteral("01/12/2026")));
  EXPECT_EQ(p.Value(QStringLiteral("P_DATAFIN")), QVariant(QStringLiteral("31/12/2026")));
  EXPECT_EQ(p.Value(QStringLiteral("P_DTINI")), QVariant(ps::DateToOle(QDate(2026, 12, 1))));
  EXPECT_EQ(p.Value(QStringLiteral("P_DTFIM")), QVariant(ps::DateToOle(QDate(2026, 12, 31))));
  // The two supplier parameters work as a pair: "T" with an empty list stands for every supplier,
  // and a picked list comes with the companion empty.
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
  // The answer is scripted before the click, because the picker opens and returns within it.
  dialogs->PickList({QStringLiteral("S1"), QString::fromUtf8(pstest::kKeyWithQuote)});
  Click(form->btpLista);
  rows = form->qryFornecedor.Query().RecordCount();
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(dialogs->Calls().back().text, QStringLiteral("Fornecedor"));
  // The expected text comes from the same JoinKeyList, so this checks that both keys reach stForn
  // and then the report unchanged, not how they are quoted.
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
  // Print would still pass without a list, so Preview, which insists on one, is used to show that
  // the old list is really gone.
  dialogs->ClearCalls();
  Click(form->sbtPreview);
  EXPECT_EQ(dialogs->Errors(), QStringList{QStringLiteral("Fornecedor deve ser informado.")});
}

TEST_F(RelPrevSaida, DefinitionWithoutTheAllSuppliersCompanionStopsTheCommand) {
  // Keeps the supplier list parameter but drops its companion. Without P_TCDFORNECED the query
  // could not be told that an empty list means all suppliers, so the command has to stop and name
  // what is lacking.
  recorder->declared = QStringList{QStringLiteral("P_DTINI"), QStringLiteral("P_CDFORNECED")};
  TypeDate(form->depDtInicial, QStringLiteral("01122026"));
  TypeDate(form->depDtFinal, QStringLiteral("31122026"));
  Click(form->sbtPrint);
  // Ask notes a command only once GetQueryParams has returned, so this holds whether the stop
  // comes inside that call or before the engine is reached.
  EXPECT_TRUE(recorder->calls.isEmpty());
  EXPECT_TRUE(dialogs->LastError().contains(QStringLiteral("P_TCDFORNECED")))
      << dialogs->LastError().toStdString();
}

TEST_F(RelPrevSaida, LeavingTheSupplierGroupWithAnEmptyListIsRefused) {
  Focus(form->rbtTodos);
  QTest::keyClick(form->rbtTodos, Qt::Key_Right);  // arrows move the choice to "Lista"
  QApplication::processEvents();
  // Covers the case where the arrow moved the focus without changing the choice; the test is about
  // leaving the group, not about the arrow.
  if (!form->rbtLista->Checked()) Click(form->rbtLista);
  ASSERT_TRUE(form->rbtLista->Checked());
  // Asks for the date field, yet the focus is expected on rbtLista afterwards: the group's exit
  // check refuses and takes it back.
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
  // 5 December 2026 is a Saturday and the 7th a Monday. The final date still has the focus when
  // edtDia2 is read, so the weekday follows the typing and does not wait for the exit.
  EXPECT_EQ(form->edtDia1->text(), QStringLiteral("Sábado"));
  EXPECT_EQ(form->edtDia2->text(), QStringLiteral("Segunda"));
  // Emptying the date must also empty its weekday, or the old name would stand beside a blank
  // field.
  TypeDate(form->depDtInicial, QString());
  EXPECT_EQ(form->edtDia1->text(), QString());
  // An unreadable date is refused when its field is left.
  TypeDate(form->depDtFinal, QStringLiteral("32122026"));
  Focus(form->depDtInicial);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("'32/12/2026' não é uma data válida."));
  EXPECT_EQ(Focused(), form->depDtFinal);
}

TEST_F(RelPrevSaida, PreviewOfDecemberWithTheRealEngine) {
  // Takes the recorder's place although the form already exists: the commands that follow go to
  // the engine set at the time of the click.
  auto engine = std::make_shared<ps::report::TReportEngine>();
  // Settings are kept in the test's temporary directory, so nothing carries over from one run to
  // another.
  engine->SettingsFile = dir.filePath(QStringLiteral("relatorios.ini"));
  engine->OperatorName = [] { return QStringLiteral("ana"); };
  ps::SetReportEngine(engine);
  TypeDate(form->depDtInicial, QStringLiteral("01122026"));
  TypeDate(form->depDtFinal, QStringLiteral("31122026"));
  const QString pdf = dir.filePath(QStringLiteral("preview.pdf"));
  // Tells the scripted preview to save itself as a PDF, whose text is then read back. It has to be
  // set before the click, which runs the whole preview.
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
  // The server's definition stays first and the new copy is the second entry.
  ASSERT_EQ(form->cbxDefinicao->count(), 2);
  EXPECT_EQ(form->cbxDefinicao->currentText(), QStringLiteral("Previsão da diretoria"));
  EXPECT_EQ(form->cbxDefinicao->itemText(0), QStringLiteral("Previsão de Saída (padrão)"));
  // The same file is written again. The first preview had the standard title, so finding the new
  // one shows that the chosen copy was printed and that the file is not the old one.
  dialogs->PreviewSaveAs(pdf);
  Click(form->sbtPreview);
  EXPECT_TRUE(pstest::PdfText(pdf).contains(QStringLiteral("Previsão da diretoria")));

  // With the server holding no definition of the code (and no copy chosen), the screen as
  // it comes up again says where it looked.
  QFile::remove(db->ServerDefinitionFile());
  // DefinitionFile follows the current choice, here the saved copy, so it is asked before
  // RefreshDefinitions empties the list.
  QFile::remove(form->DefinitionFile());
  form->RefreshDefinitions();
  ASSERT_EQ(form->cbxDefinicao->count(), 0);
  dialogs->ClearCalls();
  Click(form->sbtPreview);
  EXPECT_EQ(dialogs->LastError(),
            QStringLiteral("O arquivo contendo a definição do relatório de código 'TSR013' não "
                           "foi encontrado no diretório 'servidor de aplicação 127.0.0.1:%1'.")
                .arg(db->Port()))
      << dialogs->LastError().toStdString();
}

TEST_F(RelPrevSaida, ExportOfDecemberFromItsKeyWithTheRealEngine) {
  auto engine = std::make_shared<ps::report::TReportEngine>();
  engine->SettingsFile = dir.filePath(QStringLiteral("relatorios.ini"));
  engine->OperatorName = [] { return QStringLiteral("ana"); };
  ps::SetReportEngine(engine);
  ps::TSpeedButton* button = Command(QStringLiteral("sbtExportar"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->accessibleName(), QStringLiteral("Exportar"));
  auto* item = form->findChild<QAction*>(QStringLiteral("mnuExportar"));
  ASSERT_NE(item, nullptr);
  // The button and the menu item are two ways to one command; the shortcut belongs to the item, so
  // the item must really be in the Relatório menu.
  EXPECT_TRUE(form->mnuRelatorio->actions().contains(item));
  EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));

  TypeDate(form->depDtInicial, QStringLiteral("01122026"));
  TypeDate(form->depDtFinal, QStringLiteral("31122026"));
  const QString file = dir.filePath(QStringLiteral("dezembro.csv"));
  dialogs->AnswerSaveFile(file);  // the XLSX filter chosen, the name says CSV
  // The key goes to the focused date field, as a clerk would press it; the field must let Ctrl+E
  // through to the shortcut.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  QFile csv(file);
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QByteArray bytes = csv.readAll();
  // The file opens with the three bytes of the UTF-8 byte order mark, which spreadsheets use to
  // recognise the encoding. mid(3) drops them before the text is decoded.
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QString text = QString::fromUtf8(bytes.mid(3));
  EXPECT_TRUE(text.startsWith(QStringLiteral("Inscrição;Razão Social;Valor\r\n")));
  // The amount is the 1.432,06 of the preview, written without the thousands point. Fields are
  // parted by semicolons because the comma is the decimal sign, and the empty middle field keeps
  // the total in the third column. The line breaks on both sides make the match a whole line.
  EXPECT_TRUE(text.contains(QStringLiteral("\r\nTotal geral;;1432,06\r\n")));
}

// Escape from any field, the "Fechar" button or its menu item close the screen opened by the
// forecast screen's Imprimir, through its close (released, ready to be created again); an
// open list takes the first Escape itself.
TEST_F(RelPrevSaida, EscapeOrFecharClosesTheScreen) {
  // The form from SetUp goes first, so that CriaRelPrevSaida has to create one. A deferred
  // deletion is carried out here by sending its event explicitly; processEvents alone would leave
  // it waiting. TearDown then finds form null.
  form->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(Cli_tsr01301::boIdCriado);
  using TAct = std::function<void(TfrmRelPrevSaida*)>;
  // Builds an action from a function that picks the control. The pick runs later, on the form each
  // case opens, since no such form exists while the table is being filled. Escape goes to Qt's
  // focus widget, which may be a part inside the control.
  const auto escapeIn = [](QWidget* (*control)(TfrmRelPrevSaida*)) -> TAct {
    return [control](TfrmRelPrevSaida* f) {
      QWidget* w = control(f);
      w->setFocus(Qt::OtherFocusReason);
      QApplication::processEvents();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    };
  };
  const struct {
    const char* name;
    TAct act;
  } cases[] = {
      {"Escape in the start date",
       escapeIn([](TfrmRelPrevSaida* f) -> QWidget* { return f->depDtInicial; })},
      {"Escape in the supplier choice",
       escapeIn([](TfrmRelPrevSaida* f) -> QWidget* { return f->rbtTodos; })},
      {"Escape in the definition list",
       escapeIn([](TfrmRelPrevSaida* f) -> QWidget* { return f->cbxDefinicao; })},
      {"Escape after closing the open definition list",
       [](TfrmRelPrevSaida* f) {
         f->cbxDefinicao->setFocus(Qt::OtherFocusReason);
         QApplication::processEvents();
         QTest::keyClick(f->cbxDefinicao, Qt::Key_Down, Qt::AltModifier);  // opens the list
         // The test is made on the pop-up itself, since the first Escape must be taken by the list
         // and not reach the screen.
         ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget(); }, 2000));
         QWidget* popup = QApplication::activePopupWidget();
         QTest::keyClick(popup, Qt::Key_Escape);
         QApplication::processEvents();
         EXPECT_TRUE(f->isVisible());  // the list closed, the screen stays
         EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
         // The offscreen platform does not give the activation back after a pop-up.
         if (!QApplication::focusWidget()) QApplication::setActiveWindow(f);
         ASSERT_NE(QApplication::focusWidget(), nullptr);
         EXPECT_EQ(QApplication::focusWidget(), f->cbxDefinicao);
         QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
       }},
      {"the Fechar button",
       [](TfrmRelPrevSaida* f) {
         auto* button = f->findChild<ps::TSpeedButton*>(QStringLiteral("sbtFechar"));
         ASSERT_NE(button, nullptr);
         EXPECT_EQ(button->accessibleName(), QStringLiteral("Fechar"));
         EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);  // the toolbar's way
         QTest::mouseClick(button, Qt::LeftButton);
       }},
      {"the Fechar menu item",
       [](TfrmRelPrevSaida* f) {
         auto* item = f->findChild<QAction*>(QStringLiteral("mnuFechar"));
         ASSERT_NE(item, nullptr);
         EXPECT_EQ(item->text(), QStringLiteral("&Fechar"));
         item->trigger();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool closed = false;
    QPointer<TfrmRelPrevSaida> shown;
    // CriaRelPrevSaida does not return until its modal screen closes, so the action is queued
    // beforehand and runs inside that modal loop. The locals captured by reference are still alive
    // then, because the loop ends before this round does.
    QTimer::singleShot(0, [&] {
      shown = qobject_cast<TfrmRelPrevSaida*>(QApplication::activeModalWidget());
      ASSERT_NE(shown, nullptr);
      c.act(shown);
      // The screen may be hidden or already deleted by now; the QPointer is tested first so that a
      // deleted form is not touched.
      closed = QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 2000);
      if (!closed && shown) shown->close();  // let the modal loop end
    });
    Cli_tsr01301::CriaRelPrevSaida();
    // Carries out the deletion that closing has requested. Without it shown could still point to a
    // closed but living form.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(Cli_tsr01301::boIdCriado);
    EXPECT_TRUE(shown.isNull());  // released
  }
  // Covers all the cases: closing is not an ordinary exit from a field and must raise none of the
  // checks.
  EXPECT_TRUE(dialogs->Errors().isEmpty());
}

TEST_F(RelPrevSaida, EachAltLetterTakesOneControl) {
  const QStringList repeated = pstest::RepeatedMnemonics(form);
  EXPECT_TRUE(repeated.isEmpty()) << repeated.join(u'\n').toStdString();
  // The clerk reaches the dates by their letters, and Alt+I is still Imprimir.
  const struct {
    Qt::Key key;
    const char* focused;
  } keys[] = {{Qt::Key_N, "depDtInicial"}, {Qt::Key_F, "depDtFinal"}, {Qt::Key_D, "cbxDefinicao"}};
  for (const auto& k : keys) {
    // Back to the supplier choice each time, so that every letter has to move the focus to reach
    // its control.
    Focus(form->rbtTodos);
    QTest::keyClick(QApplication::focusWidget(), k.key, Qt::AltModifier);
    QApplication::processEvents();
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Focused()->objectName().toStdString(), k.focused);
  }
  // Print checks the dates, so a valid period is needed for the command to reach the recorder.
  TypeDate(form->depDtInicial, QStringLiteral("01122026"));
  TypeDate(form->depDtFinal, QStringLiteral("31122026"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
  // A button's letter clicks it the way Qt animates it, a moment later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder->calls.isEmpty(); }, 2000));
  // Joined with spaces, a second call would show as "Print Print" and fail, so the letter must
  // start the report just once.
  EXPECT_EQ(recorder->calls.join(u' ').toStdString(), "Print");
}

// The walk a keyboard user makes: Tab goes round every control of the screen, Shift+Tab back
// the same way, and each item of the Relatório menu has a letter of its own.
TEST_F(RelPrevSaida, TabGoesRoundEveryControlAndTheMenuLettersAreApart) {
  // FocusStops takes a function that tells which controls keep Tab for themselves; on this screen
  // none does.
  const auto never = [](QWidget*) { return false; };
  EXPECT_EQ(pstest::MenuMnemonicFaults(form->findChild<QMenuBar*>()).join(u'\n').toStdString(), "");
  for (const bool lista : {false, true}) {
    SCOPED_TRACE(lista ? "Lista" : "Todos");
    // With Lista checked its "..." button takes a stop of its own; the two choices share one,
    // the arrows move between them. Lista is left only once a list is picked (the group's
    // check), so the clerk picks one first with the button, by its key.
    Click(lista ? form->rbtLista : form->rbtTodos);
    if (lista) {
      dialogs->PickList({QStringLiteral("S1")});
      Focus(form->btpLista);
      QTest::keyClick(form->btpLista, Qt::Key_Space);
      ASSERT_FALSE(Cli_tsr01301::stForn.isEmpty());
    }
    // The walk begins where the focus is, so this fixes the first name of the list.
    Focus(lista ? form->rbtLista : form->rbtTodos);
    const QList<QWidget*> forward = pstest::FocusStops(Qt::Key_Tab, never);
    const QString names = pstest::StopNames(forward);
    EXPECT_EQ(names.toStdString(),
              lista ? "rbtLista, btpLista, depDtInicial, depDtFinal, cbxDefinicao"
                    : "rbtTodos, depDtInicial, depDtFinal, cbxDefinicao");
    // The names show the order; this shows that nothing on the form was left out of the walk, such
    // as a control added later without a Tab stop.
    EXPECT_EQ(pstest::NotReached(form, forward).join(u'\n').toStdString(), "");
    Focus(forward.first());
    QStringList back =
        pstest::StopNames(pstest::FocusStops(Qt::Key_Backtab, never)).split(QStringLiteral(", "));
    // Both walks begin at the same control, so only the rest is turned round. Going back from
    // rbtTodos gives rbtTodos, cbxDefinicao, depDtFinal, depDtInicial; reversing all but the first
    // yields the forward order again.
    std::reverse(back.begin() + 1, back.end());
    EXPECT_EQ(back.join(QStringLiteral(", ")).toStdString(), names.toStdString());
  }
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
}

// Builds a window where several letters look repeated but only R really is: the title "&Relatório"
// in the bar and the label "A&rquivo", which acts for its buddy, answer to the same Alt+R. The
// other pairs must stay out of the result, so a walk that reports too much fails as surely as one
// that misses R.
TEST(Mnemonics, TheWalkFindsALetterTakenTwiceAndLeavesMenusApart) {
  QWidget window;
  window.setObjectName(QStringLiteral("window"));
  auto* layout = new QHBoxLayout(&window);
  auto* bar = new QMenuBar(&window);
  bar->setObjectName(QStringLiteral("bar"));
  // Keeps the bar inside the window on platforms that would otherwise move it to the system's own
  // menu bar.
  bar->setNativeMenuBar(false);
  layout->setMenuBar(bar);
  // Inside the menu: its own scope, even with a button's letter.
  bar->addMenu(QStringLiteral("&Relatório"))->addAction(QStringLiteral("&Abrir"));
  const auto add = [&](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    layout->addWidget(w);
    return w;
  };
  add(new QPushButton(QStringLiteral("&Abrir")), "btnAbrir");
  auto* label = static_cast<QLabel*>(add(new QLabel(QStringLiteral("A&rquivo")), "lblArquivo"));
  label->setBuddy(add(new QLineEdit, "edtArquivo"));
  add(new QLabel(QStringLiteral("&Sem par")), "lblSemPar");  // no buddy: no letter
  add(new QPushButton(QStringLiteral("&Salvar")), "btnSalvar");
  add(new QPushButton(QStringLiteral("&Voltar")), "btnVoltar");
  // Hidden, so it does not compete with "&Voltar" for V.
  add(new QPushButton(QStringLiteral("&Ver")), "btnVer")->hide();
  // A doubled ampersand shows a plain "&" and gives no letter, so C is left to "&Cancelar".
  add(new QPushButton(QStringLiteral("&&Cia")), "btnCia");
  add(new QPushButton(QStringLiteral("&Cancelar")), "btnCancelar");
  window.show();
  EXPECT_EQ(pstest::RepeatedMnemonics(&window).join(u'\n').toStdString(),
            "Alt+R: bar \"&Relatório\", lblArquivo \"A&rquivo\"");
}

TEST_F(RelPrevSaida, NothingTouchesOrIsCutAsWideOrAsNarrowAsItGoes) {
  const QSize shown = form->size();
  // Tries the size as shown, the smallest allowed, and 1x1, which Qt raises to the form's minimum.
  // The last shows that the form cannot be squeezed below what its commands need.
  for (const QSize size : {shown, form->minimumSize(), QSize(1, 1)}) {
    SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
    form->resize(size);
    // Places the controls at once; otherwise the geometry read below could still be that of the
    // previous size.
    form->layout()->activate();
    QApplication::processEvents();
    EXPECT_GE(form->width(), form->panMenu->minimumSizeHint().width());
    const QStringList faults = pstest::LayoutFaults(form);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    // The report code stands apart from the commands, visibly more than they from each other.
    const auto gap = [](QWidget* left, QWidget* right) {
      // Free pixels between two neighbours. QRect::right() is the last pixel inside, hence the
      // extra 1: a control at x 10 and 20 wide ends at 29, so one starting at 36 leaves 36 - 29 -
      // 1 = 6.
      return right->x() - left->geometry().right() - 1;
    };
    EXPECT_GE(gap(form->sbtFechar, form->lblCodRel), 2 * gap(form->sbtExportar, form->sbtFechar));
    EXPECT_LE(form->lblCodRel->geometry().right(), form->panMenu->contentsRect().right());
  }
}

// Tries the checker on a row laid out properly, then with its label pushed against the button,
// then with the label too narrow for its text. The first must give no fault and each of the others
// exactly one, of its own kind.
TEST(Geometry, TheCheckFindsTouchingAndCutControls) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* button = new QPushButton(QStringLiteral("Exportar"));
  button->setObjectName(QStringLiteral("btnExportar"));
  auto* code = new QLabel(QStringLiteral("TSR013"));
  code->setObjectName(QStringLiteral("lblCodigo"));
  layout->addWidget(button);
  layout->addStretch(1);
  layout->addWidget(code);
  window.show();
  layout->activate();
  EXPECT_EQ(pstest::LayoutFaults(&window).join(u'\n').toStdString(), "");
  // Set against the button, nearer than the layout would.
  code->move(button->geometry().right() + 1, code->y());
  EXPECT_EQ(pstest::LayoutFaults(&window).join(u'\n').toStdString(),
            "btnExportar and lblCodigo overlap or touch");
  // Half the width of its text surely cuts the label. The resize and the activate below let the
  // layout put it back at its proper distance, so that the cut is the single fault left.
  code->setFixedWidth(code->fontMetrics().horizontalAdvance(code->text()) / 2);
  window.resize(400, 40);
  layout->activate();
  const QStringList faults = pstest::LayoutFaults(&window);
  ASSERT_EQ(faults.size(), 1) << faults.join(u'\n').toStdString();
  EXPECT_TRUE(faults[0].startsWith(QStringLiteral("lblCodigo \"TSR013\" needs")))
      << faults[0].toStdString();
}

// Side by side in a grid the check keeps to the grid's own horizontal spacing, even when its
// vertical spacing differs.
TEST(Geometry, AGridIsMeasuredByItsHorizontalSpacing) {
  QWidget window;
  auto* grid = new QGridLayout(&window);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  auto* code = new QLineEdit;
  code->setObjectName(QStringLiteral("edtCodigo"));
  auto* look = new QPushButton(QStringLiteral("..."));
  look->setObjectName(QStringLiteral("btpCodigo"));
  grid->addWidget(code, 0, 0);
  grid->addWidget(look, 0, 1);
  // The empty third column takes the spare width, so the edit and the button stay side by side at
  // the grid's spacing.
  grid->setColumnStretch(2, 1);
  window.show();
  grid->activate();
  EXPECT_EQ(pstest::LayoutFaults(&window).join(u'\n').toStdString(), "");
  // Leaves 2 free pixels, since right() + 1 would leave none. That is less than the horizontal 4
  // but equal to the vertical 2, so a check that used the wrong spacing would find no fault here.
  look->move(code->geometry().right() + 3, look->y());
  EXPECT_EQ(pstest::LayoutFaults(&window).join(u'\n').toStdString(),
            "edtCodigo and btpCodigo overlap or touch");
}

// The menu walk finds an item without a letter and a letter taken twice in one menu; the Tab
// walk stops at a control that keeps Tab and names what it never reached.
TEST(Keyboard, TheMenuAndTabWalksFindWhatIsMissed) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* bar = new QMenuBar(&window);
  bar->setNativeMenuBar(false);
  layout->setMenuBar(bar);
  QMenu* menu = bar->addMenu(QStringLiteral("&Relatório"));
  menu->setObjectName(QStringLiteral("mnuRelatorio"));
  menu->addAction(QStringLiteral("&Imprimir"));
  menu->addAction(QStringLiteral("&Importar"));
  menu->addAction(QStringLiteral("Fechar"));
  // Items without a letter come first, then the repeated letters. "&Relatório" itself is not
  // reported, as its R is the only one in the bar.
  EXPECT_EQ(pstest::MenuMnemonicFaults(bar).join(u'\n').toStdString(),
            "mnuRelatorio: \"Fechar\" has no letter\n"
            "mnuRelatorio: Alt+I: \"&Imprimir\", \"&Importar\"");
  const auto add = [&](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    layout->addWidget(w);
    return w;
  };
  QWidget* first = add(new QLineEdit, "edtPrimeiro");
  QWidget* keeper = add(new QLineEdit, "edtGuarda");
  add(new QLineEdit, "edtDepois");
  window.show();
  // The Tab walk moves the real focus, which needs an active window.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  first->setFocus();
  // edtGuarda plays a control that uses Tab itself. The walk counts it as a stop but goes no
  // further, so edtDepois is left for NotReached to name.
  const QList<QWidget*> stops =
      pstest::FocusStops(Qt::Key_Tab, [&](QWidget* w) { return w == keeper; });
  EXPECT_EQ(pstest::StopNames(stops).toStdString(), "edtPrimeiro, edtGuarda");
  EXPECT_EQ(pstest::NotReached(&window, stops).join(u'\n').toStdString(),
            "QLineEdit \"edtDepois\"");
}

// The scripted dialogs double, and the Qt dialogs driven through their widgets.
#include "UiTestUtil.h"

#include "Accessibility.h"

#include "ScriptedDialogs.h"
#include "common/Exceptions.h"
#include "data/TClientDataSet.h"
#include "ui/QtDialogs.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <functional>

using namespace ps;

namespace {

// Checks two implementations behind Dialogs(): a scripted double that answers from queued scripts
// and records what it was asked, and the Qt dialogs, whose real modal windows are driven by
// simulated clicks and keys. The fixture fills a three-row client dataset and links it to a data
// source, whose cursor the pick dialogs move. An implementation has to be installed before the
// first Dialogs() call, and TearDown clears the global one so that it doesn't reach the next test.
// In the Qt tests WhenModal comes before the dialog call, because that call blocks until its
// window closes.
class DialogsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.AddField("CDFORNECED", TFieldType::ftString, 21);
    // Only this field gets a label of its own, so the list test sees both kinds of header: "Razão
    // Social" here and the bare field name for CDFORNECED.
    ds.AddField("NMRAZSOCFORN", TFieldType::ftString, 40).DisplayLabel = "Razão Social";
    // Hidden to give PesquisaLista a column to leave out: three fields, but two headers expected.
    ds.AddField("IDTPIJURFORN", TFieldType::ftString, 1).Visible = false;
    ds.CreateDataSet();
    for (auto [cd, nm] : {std::pair{"001", "Alfa Ltda"}, std::pair{"002", "Beta SA"},
                          std::pair{"003", "Gama ME"}}) {
      ds.Append();
      ds.FieldByName("CDFORNECED").SetAsString(cd);
      ds.FieldByName("NMRAZSOCFORN").SetAsString(nm);
      ds.Post();
    }
    // Appending leaves the cursor on the last row; the cancelled search relies on starting from
    // row 1.
    ds.First();
    src.SetDataSet(&ds);
  }
  void TearDown() override { SetDialogs(nullptr); }
  TClientDataSet ds{"qryFornecedor"};
  TDataSource src{"dtsFornecedor"};
};

using ScriptedDialogsTest = DialogsFixture;

// Without a script the double picks the refusing button of the set, mrNo for Yes/No and mrCancel
// for OK/Cancel, so a forgotten script can't confirm a deletion. The question is also kept in
// Unexpected(), where a test can find it.
TEST_F(ScriptedDialogsTest, UnscriptedQuestionIsRecordedAndAnsweredNo) {
  auto d = ScriptedDialogs::Install();
  EXPECT_EQ(&Dialogs(), d.get());
  EXPECT_EQ(
      Dialogs().MessageDlg("Confirma exclusão?", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0),
      mrNo);
  EXPECT_EQ(Dialogs().MessageDlg("Descartar?", TMsgDlgType::mtConfirmation, mbOK | mbCancel, 0),
            mrCancel);
  ASSERT_EQ(d->Unexpected().size(), 2u);
  EXPECT_EQ(d->Unexpected()[0].text, "Confirma exclusão?");
  // A plain information box needs no script.
  EXPECT_EQ(Dialogs().MessageDlg("Gravado.", TMsgDlgType::mtInformation, mbOK, 0), mrOk);
  EXPECT_EQ(d->Unexpected().size(), 2u);
  EXPECT_EQ(d->LastMessage(), "Gravado.");
}

// Scripts are used up in the order they were queued. The optional text is a fragment looked for in
// the question, as "exclusão" is in "Confirma exclusão?"; a script without it takes whatever
// question comes.
TEST_F(ScriptedDialogsTest, ScriptedAnswersInOrderAndTextCheck) {
  auto d = ScriptedDialogs::Install();
  d->Answer(mrYes, "exclusão");
  d->Answer(mrNo);
  EXPECT_EQ(
      Dialogs().MessageDlg("Confirma exclusão?", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0),
      mrYes);
  EXPECT_EQ(Dialogs().MessageDlg("Outra?", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0), mrNo);
  EXPECT_TRUE(d->Unexpected().empty());
  d->Answer(mrYes, "exclusão");
  Dialogs().MessageDlg("Cancela?", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0);
  EXPECT_EQ(d->Unexpected().size(), 1u);  // answered, but not the question expected
  // The mismatched script is used up all the same, so it can't answer a later question.
  EXPECT_EQ(d->PendingScripts(), 0u);
}

// MensErro shows its message first and then throws EAbort; passing false shows it without the
// throw. That is why both texts are in Errors(), in call order.
TEST_F(ScriptedDialogsTest, ErrorsAndMensErro) {
  auto d = ScriptedDialogs::Install();
  EXPECT_THROW(MensErro("Empresa deve ser informada."), EAbort);
  MensErro("Aviso só.", false);
  EXPECT_EQ(d->Errors(), QStringList({"Empresa deve ser informada.", "Aviso só."}));
  EXPECT_EQ(d->LastError(), "Aviso só.");
  d->ClearCalls();
  EXPECT_EQ(d->LastError(), "");
}

TEST_F(ScriptedDialogsTest, PicksPositionTheDataset) {
  auto d = ScriptedDialogs::Install();
  d->PickLocate("CDFORNECED", {"003"});
  EXPECT_TRUE(Dialogs().Pesquisar(src, "Fornecedor|Não há fornecedor cadastrado.", false, true));
  EXPECT_EQ(ds.RecNo(), 3);
  // A search without a script behaves like a cancelled one, but is noted as unexpected.
  EXPECT_FALSE(Dialogs().Pesquisar(src, "Fornecedor", false, true));  // unscripted
  EXPECT_EQ(d->Unexpected().size(), 1u);
  d->PickList({"001", "003"});
  // Starts non-empty to show that the picked keys replace the list: no "x" is left in "001,003".
  QString list = "x";
  EXPECT_TRUE(Dialogs().PesquisaLista(src, "CDFORNECED", "Fornecedor", false, list));
  EXPECT_EQ(list, "001,003");
  d->FindRecNo(2);
  EXPECT_TRUE(Dialogs().Procura(ds));
  EXPECT_EQ(ds.RecNo(), 2);
}

// The title carries two texts split by "|": the caption, then the message shown when there are no
// rows to search.
TEST_F(ScriptedDialogsTest, EmptyDatasetShowsTheEmptyListText) {
  auto d = ScriptedDialogs::Install();
  d->PickRecNo(1);
  // Closing and creating again leaves the same fields with no rows.
  ds.Close();
  ds.CreateDataSet();
  EXPECT_FALSE(Dialogs().Pesquisar(src, "Fornecedor|Não há fornecedor cadastrado.", false, true));
  EXPECT_EQ(d->LastMessage(), "Não há fornecedor cadastrado.");
  EXPECT_EQ(d->PendingScripts(), 1u);  // the pick is left for the next search
}

// Scopes nest by counting: the depth goes 1, 2, 1, 0 and the indicator stays visible until the
// outer scope ends.
TEST_F(ScriptedDialogsTest, AviDepth) {
  auto d = ScriptedDialogs::Install();
  {
    TShowAviScope outer(nullptr, 6);
    EXPECT_TRUE(d->AviVisible());
    {
      TShowAviScope inner(nullptr, 1);
      EXPECT_EQ(d->AviDepth(), 2);
    }
    EXPECT_TRUE(d->AviVisible());
  }
  EXPECT_FALSE(d->AviVisible());
  EXPECT_EQ(d->Calls().front().aviKind, 6);
}

// Runs action on the modal dialog as soon as it is up.
void WhenModal(std::function<void(QWidget*)> action) {
  // The dialog call blocks in its own event loop, so the action can't simply follow it. A timer
  // started beforehand fires inside that loop and polls until a modal window exists.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, action] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      // Stopped before the action runs, since an action that waits for events would let the timer
      // fire again and act twice. The timer is in the middle of its own signal here, hence
      // deleteLater instead of delete.
      timer->stop();
      timer->deleteLater();
      action(w);
    }
  });
  timer->start();
}

class QtDialogsTest : public DialogsFixture {
 protected:
  void SetUp() override {
    // The override hides the base SetUp, so without this call the dataset would have no fields or
    // rows.
    DialogsFixture::SetUp();
    dialogs = std::make_shared<QtDialogs>();
    SetDialogs(dialogs);
    ASSERT_TRUE(ps::test::ShowActive(main));
  }
  std::shared_ptr<QtDialogs> dialogs;
  QWidget main;
};

TEST_F(QtDialogsTest, QuestionHasPortugueseButtonsAndYesIsSix) {
  QStringList buttons;
  // Capturing locals by reference works because the action runs while MessageDlg is still
  // blocking, before they go out of scope.
  WhenModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    box->button(QMessageBox::Yes)->click();
  });
  int r = Dialogs().MessageDlg("Confirma exclusão?", TMsgDlgType::mtConfirmation, mbYes | mbNo, 0);
  // Compared with the literal 6, not mrYes, so that a change to the constant's value is caught
  // too.
  EXPECT_EQ(r, 6);
  // The order of the buttons in a box depends on the platform, so they are sorted before
  // comparing.
  buttons.sort();
  EXPECT_EQ(buttons, QStringList({"&Não", "&Sim"}));
}

// The answer keys of a question: Alt and the underlined letter, Return for the default
// button, Escape for Não (or Cancelar).
TEST_F(QtDialogsTest, QuestionButtonsAnswerFromTheKeyboard) {
  const struct {
    TMsgDlgButtons buttons;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int result;
  } cases[] = {
      {mbYes | mbNo, Qt::Key_S, Qt::AltModifier, mrYes},
      {mbYes | mbNo, Qt::Key_N, Qt::AltModifier, mrNo},
      {mbYes | mbNo, Qt::Key_Return, Qt::NoModifier, mrYes},
      {mbYes | mbNo, Qt::Key_Escape, Qt::NoModifier, mrNo},
      {mbOK | mbCancel, Qt::Key_Return, Qt::NoModifier, mrOk},
      {mbOK | mbCancel, Qt::Key_Escape, Qt::NoModifier, mrCancel},
  };
  for (const auto& c : cases) {
    // Names the key in a failure, as all the cases share the same assertions.
    SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
    bool answered = false;
    QStringList names;
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      for (QAbstractButton* b : box->buttons()) names << pstest::AccessibleNameOf(b);
      // The box may be destroyed while the wait below processes events; the guarded pointer then
      // turns null instead of dangling.
      QPointer<QMessageBox> alive(box);
      // Alt+letter is a shortcut of the active window: the box may be shown before the
      // window system has made it the active one.
      box->activateWindow();
      EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }, 2000));
      QTest::keyClick(box, c.key, c.mods);
      answered = QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 2000);
      // If the key did nothing, MessageDlg would never return and the test would hang rather than
      // fail.
      if (!answered) alive->escapeButton()->click();  // let the question end
    });
    const int r = Dialogs().MessageDlg("Confirma?", TMsgDlgType::mtConfirmation, c.buttons, 0);
    EXPECT_TRUE(answered);
    EXPECT_EQ(r, c.result);
    names.sort();
    EXPECT_EQ(names,
              (c.buttons & mbYes) ? QStringList({"Não", "Sim"}) : QStringList({"Cancelar", "OK"}));
  }
}

TEST_F(QtDialogsTest, PesquisarFiltersAndPositionsTheDataset) {
  QString caption;
  WhenModal([&](QWidget* w) {
    caption = w->windowTitle();
    auto* filter = w->findChild<QLineEdit*>("edtFiltro");
    ASSERT_NE(filter, nullptr);
    // Lower case on purpose: "gama" has to find "Gama ME", the row with key 003.
    QTest::keyClicks(filter, "gama");
    QTest::keyClick(filter, Qt::Key_Return);
  });
  EXPECT_TRUE(Dialogs().Pesquisar(src, "Fornecedor|Não há fornecedor cadastrado.", false, true));
  EXPECT_EQ(caption, "Fornecedor");
  EXPECT_EQ(ds.FieldByName("CDFORNECED").AsString(), "003");
}

TEST_F(QtDialogsTest, PesquisarCancelledOrEmpty) {
  // Escape must leave the cursor where it was, on row 1.
  WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  EXPECT_FALSE(Dialogs().Pesquisar(src, "Fornecedor|Vazio.", false, true));
  EXPECT_EQ(ds.RecNo(), 1);
  ds.Close();
  ds.CreateDataSet();
  QString shown;
  // With no rows a message box comes up in place of the search window, so this action expects a
  // QMessageBox.
  WhenModal([&](QWidget* w) {
    shown = qobject_cast<QMessageBox*>(w)->text();
    qobject_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
  });
  EXPECT_FALSE(Dialogs().Pesquisar(src, "Fornecedor|Não há fornecedor cadastrado.", false, true));
  EXPECT_EQ(shown, "Não há fornecedor cadastrado.");
}

// The list goes in and comes out: "001" arrives ticked, then row 1 is unticked and rows 2 and 3
// ticked, which gives "002,003".
TEST_F(QtDialogsTest, PesquisaListaJoinsTheCheckedKeys) {
  QStringList headers;
  WhenModal([&](QWidget* w) {
    auto* table = w->findChild<QTableWidget*>("grdLista");
    ASSERT_NE(table, nullptr);
    for (int c = 0; c < table->columnCount(); ++c)
      headers << table->horizontalHeaderItem(c)->text();
    EXPECT_EQ(table->item(0, 0)->checkState(), Qt::Checked);  // already in the list
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    table->item(1, 0)->setCheckState(Qt::Checked);
    table->item(2, 0)->setCheckState(Qt::Checked);
    w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  QString list = "001";
  EXPECT_TRUE(Dialogs().PesquisaLista(src, "CDFORNECED", "Fornecedor", false, list));
  EXPECT_EQ(list, "002,003");
  EXPECT_EQ(headers, QStringList({"CDFORNECED", "Razão Social"}));  // visible fields only
}

TEST_F(QtDialogsTest, BusyIndicatorShowsOverTheMainFormAndGoes) {
  Dialogs().ActiveShowAvi(&main, 6);
  QFrame* avi = main.findChild<QFrame*>("aviShowAvi");
  ASSERT_NE(avi, nullptr);
  EXPECT_TRUE(avi->isVisible());
  EXPECT_EQ(avi->findChild<QLabel*>()->text(), "Aguarde...");
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  Dialogs().ActiveShowAvi(&main, 1);
  // Two activations and one deactivation leave one open, so the frame must still show.
  Dialogs().DeactiveShowAvi();
  EXPECT_TRUE(avi->isVisible());
  Dialogs().DeactiveShowAvi();
  EXPECT_FALSE(avi->isVisible());
  // A null override cursor means that no wait cursor is left on Qt's stack, however many
  // activations there were.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  Dialogs().DeactiveShowAvi();  // one too many does no harm
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace

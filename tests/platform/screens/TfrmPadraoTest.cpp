// The base maintenance screen as a derived screen sees it.

#include "ScriptedDialogs.h"
#include "common/Exceptions.h"
#include "screens/TApplication.h"
#include "screens/TfrmPadrao.h"
#include "ui/Buttons.h"
#include "ui/VirtualKeys.h"

#include "Accessibility.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs the base maintenance screen in a real main window with an MDI area, through a small derived
// screen whose handlers write their names to a list. Tests click buttons, trigger menu items,
// press keys and compare that list, which shows what ran and in what order. The fixture makes the
// main window known to the application before it creates the form, and destroys the forms before
// the window that holds them. A last group opens a larger screen in windows of two sizes.
int gStateChanges = 0;  // counted outside the screen, which is gone when it matters

// A screen written against the base the way the module's screens are.
class TfrmTeste : public ps::TfrmPadrao {
 public:
  TfrmTeste() {
    panTeste = new ps::TPanel(this, QStringLiteral("panTeste"));
    edtTeste = new ps::TEdit(panTeste, QStringLiteral("edtTeste"));
    auto* lblTeste = new ps::TLabel(QStringLiteral("&Nome"), panTeste, QStringLiteral("lblTeste"));
    // Tying the label to the edit also gives the edit its accessible name, which the accessibility
    // test further down asks for.
    lblTeste->SetFocusControl(edtTeste);
    auto* layout = new QHBoxLayout(panTeste);
    layout->addWidget(lblTeste);
    layout->addWidget(edtTeste);
    ClientLayout()->insertWidget(0, panTeste);
    // The field is declared but the dataset stays closed. A test that calls CreateDataSet opens
    // it, and that is the state change to be seen.
    cdsTeste.AddField(QStringLiteral("NOME"), ps::TFieldType::ftString, 20);
  }
  ps::TPanel* panTeste;
  ps::TEdit* edtTeste;
  // As a member of the derived class it is destroyed before the base part, and so before
  // dtsPadrao, which is still attached to it. The release test watches that moment.
  ps::TClientDataSet cdsTeste{QStringLiteral("cdsTeste")};
  QStringList calls;

  void FormCreate(QObject* s) override {
    ps::TfrmPadrao::FormCreate(s);
    calls << "FormCreate";
    // The base FormCreate has run by now; the source gets its dataset last, so FormCreate is the
    // first entry in the list.
    dtsPadrao.SetDataSet(&cdsTeste);
  }
  void FormClose(QObject* s, ps::TCloseAction& a) override {
    calls << "FormClose";
    ps::TfrmPadrao::FormClose(s, a);
  }
  // These command handlers don't call the base class, so a click leaves its name in the list and
  // touches no data.
  void sbtIncluirClick(QObject*) override { calls << "sbtIncluirClick"; }
  void sbtAlterarClick(QObject*) override { calls << "sbtAlterarClick"; }
  void sbtExcluirClick(QObject*) override { calls << "sbtExcluirClick"; }
  void sbtConfirmarClick(QObject*) override { calls << "sbtConfirmarClick"; }
  void sbtCancelarClick(QObject*) override { calls << "sbtCancelarClick"; }
  void sbtVerificarClick(QObject*) override { calls << "sbtVerificarClick"; }
  void sbtProcurarClick(QObject*) override { calls << "sbtProcurarClick"; }
  void sbtImprimirClick(QObject*) override { calls << "sbtImprimirClick"; }
  void dtsPadraoStateChange(ps::TDataSource&) override {
    // The list is declared after cdsTeste and so destroyed before it. For a call made during
    // release the outside counter is the record to read.
    ++gStateChanges;
    calls << "dtsPadraoStateChange";
  }
  void dbgPadraoKeyDown(QObject* s, int& key, ps::TShiftState shift) override {
    // The base class goes first, so the logged key is what it left behind: 0 when it has used the
    // key up.
    ps::TfrmPadrao::dbgPadraoKeyDown(s, key, shift);
    calls << QStringLiteral("dbgPadraoKeyDown:%1").arg(key);
  }
  void pgcPadraoChange(QObject* s) override {
    ps::TfrmPadrao::pgcPadraoChange(s);
    calls << "pgcPadraoChange";
  }
};

class Padrao : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs_ = ps::ScriptedDialogs::Install();
    main_ = std::make_unique<QMainWindow>();
    area_ = new QMdiArea(main_.get());
    main_->setCentralWidget(area_);
    main_->resize(1000, 700);
    ps::Application().SetMainForm(main_.get(), area_);
    main_->show();
    QApplication::setActiveWindow(main_.get());
    // The focus checks need an active window. If this fails the test body is skipped, but TearDown
    // still runs.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    form_ = ps::Application().CreateForm<TfrmTeste>();
    ps::ShowForm(*form_);
    QApplication::processEvents();
  }
  void TearDown() override {
    // Forms go first because they sit in the MDI area, which dies with the main window. The
    // application's pointers are cleared before that window is deleted.
    ps::Application().DestroyForms();
    ps::Application().SetMainForm(nullptr, nullptr);
    main_.reset();
  }

  std::shared_ptr<ps::ScriptedDialogs> dialogs_;
  std::unique_ptr<QMainWindow> main_;
  QMdiArea* area_ = nullptr;
  TfrmTeste* form_ = nullptr;
};

TEST_F(Padrao, EveryNamedMemberCarriesItsName) {
  const char* names[] = {"lblCodTela",    "panMenu",       "sbtIncluir",    "sbtAlterar",
                         "sbtExcluir",    "sbtConfirmar",  "sbtCancelar",   "sbtVerificar",
                         "sbtProcurar",   "sbtImprimir",   "mnuMenu",       "mnuOperacao",
                         "mnuIncluir",    "mnuAlterar",    "mnuExcluir",    "mnuConfirmar",
                         "mnuCancelar",   "mnuVerificar",  "mnuProcurar",   "mnuFolhaDados",
                         "mnuFormulario", "pgcPadrao",     "tshFolhaDados", "tshFormulario",
                         "dbgPadrao",     "panNavigator",  "dbtNome",       "dbnPadrao",
                         "prdImprimir",   "psdConfigurar", "pmnNavegar"};
  for (const char* name : names)
    EXPECT_NE(form_->findChild<QObject*>(QLatin1String(name)), nullptr) << name;
  EXPECT_EQ(form_->mnuFolhaDados->text(), QStringLiteral("&Fornecedor/Data"));
  EXPECT_EQ(form_->mnuFormulario->text(), QStringLiteral("&Data/Fornecedor"));
  EXPECT_EQ(form_->dbgPadrao->DataSource(), &form_->dtsPadrao);
  EXPECT_EQ(form_->dbnPadrao->DataSource(), &form_->dtsPadrao);
  EXPECT_EQ(form_->MdiSubWindow()->mdiArea(), area_);
  // An empty list gives an empty string here, so a missing FormCreate shows as a failed comparison
  // and not as a crash.
  EXPECT_EQ(form_->calls.value(0), QStringLiteral("FormCreate"));
}

TEST_F(Padrao, ToolbarButtonsRunTheirHandlersByNameAndLeaveTheFocusWhereItWas) {
  ps::TSpeedButton* buttons[] = {form_->sbtIncluir,   form_->sbtAlterar,  form_->sbtExcluir,
                                 form_->sbtConfirmar, form_->sbtCancelar, form_->sbtVerificar,
                                 form_->sbtProcurar,  form_->sbtImprimir};
  // The edit is given the focus first so that a button taking it would show.
  form_->edtTeste->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), form_->edtTeste);
  for (ps::TSpeedButton* button : buttons) {
    SCOPED_TRACE(button->objectName().toStdString());
    form_->calls.clear();
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    // Dropping the three-letter prefix leaves the expected name: sbtIncluir gives Incluir.
    EXPECT_EQ(button->accessibleName(), button->objectName().mid(3));
    QTest::mouseClick(button, Qt::LeftButton);
    // The whole list is compared, so the handler must have run once and no other handler beside
    // it.
    EXPECT_EQ(form_->calls, QStringList{button->objectName() + QStringLiteral("Click")});
    EXPECT_EQ(QApplication::focusWidget(), form_->edtTeste);
  }
}

TEST_F(Padrao, MenuMirrorsFollowTheirButtonsAndClickThem) {
  struct {
    ps::TSpeedButton* button;
    ps::TMenuItem* item;
  } pairs[] = {{form_->sbtIncluir, form_->mnuIncluir},   {form_->sbtAlterar, form_->mnuAlterar},
               {form_->sbtExcluir, form_->mnuExcluir},   {form_->sbtConfirmar, form_->mnuConfirmar},
               {form_->sbtCancelar, form_->mnuCancelar}, {form_->sbtVerificar, form_->mnuVerificar},
               {form_->sbtProcurar, form_->mnuProcurar}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.item->objectName().toStdString());
    // The state is set on the button and read on the menu item. A disabled action ignores trigger,
    // so the list must stay empty until the button is enabled again.
    p.button->SetEnabled(false);
    EXPECT_FALSE(p.item->isEnabled());
    form_->calls.clear();
    p.item->trigger();
    EXPECT_TRUE(form_->calls.isEmpty());
    p.button->SetEnabled(true);
    EXPECT_TRUE(p.item->isEnabled());
    p.item->trigger();
    EXPECT_EQ(form_->calls, QStringList{p.button->objectName() + QStringLiteral("Click")});
  }
}

TEST_F(Padrao, ViewItemsMakeTheirPageActiveAndRunThePageChangeOnlyWhenItChanges) {
  ASSERT_EQ(form_->pgcPadrao->ActivePage(), form_->tshFolhaDados);
  form_->calls.clear();
  form_->mnuFormulario->trigger();
  EXPECT_EQ(form_->pgcPadrao->ActivePage(), form_->tshFormulario);
  EXPECT_EQ(form_->calls, QStringList{"pgcPadraoChange"});
  EXPECT_TRUE(form_->mnuFormulario->isChecked());
  EXPECT_FALSE(form_->mnuFolhaDados->isChecked());
  // The page is already active, so the list must still hold one entry. Going back to the first
  // page adds the second.
  form_->mnuFormulario->trigger();
  EXPECT_EQ(form_->calls, QStringList{"pgcPadraoChange"});
  form_->mnuFolhaDados->trigger();
  EXPECT_EQ(form_->pgcPadrao->ActivePage(), form_->tshFolhaDados);
  EXPECT_TRUE(form_->mnuFolhaDados->isChecked());
  EXPECT_FALSE(form_->mnuFormulario->isChecked());
  EXPECT_EQ(form_->calls.size(), 2);
}

TEST_F(Padrao, StateChangeOfTheMainSourceAndKeysOfTheMainGridReachTheScreen) {
  form_->calls.clear();
  form_->cdsTeste.CreateDataSet();
  EXPECT_TRUE(form_->calls.contains(QStringLiteral("dtsPadraoStateChange")));

  form_->dbgPadrao->setFocus();
  QApplication::processEvents();
  form_->calls.clear();
  QTest::keyClick(form_->dbgPadrao, Qt::Key_F5);
  // Function key codes follow one another, so VK_F1 + 4 is F5.
  EXPECT_TRUE(form_->calls.contains(QStringLiteral("dbgPadraoKeyDown:%1").arg(ps::VK_F1 + 4)));
  // Ctrl+Delete is the Excluir command, never a silent row deletion.
  form_->calls.clear();
  QTest::keyClick(form_->dbgPadrao, Qt::Key_Delete, Qt::ControlModifier);
  // The simulated Ctrl+Delete also presses Ctrl itself, which the grid reports as a key of its
  // own. That entry is dropped so that the rest can be compared exactly.
  form_->calls.removeAll(QStringLiteral("dbgPadraoKeyDown:%1").arg(ps::VK_CONTROL));
  // The command comes first because the base handler runs it before this screen logs the key. The
  // 0 shows that the key was used up, which keeps the grid from deleting the row itself.
  EXPECT_EQ(form_->calls, (QStringList{"sbtExcluirClick", "dbgPadraoKeyDown:0"}));
}

TEST_F(Padrao, StandardTextsHoldTheCancelAndDeleteQuestions) {
  EXPECT_EQ(form_->msgMensagensPadroes.Msg(QStringLiteral("Canc")),
            QStringLiteral("Deseja cancelar as alterações?"));
  EXPECT_EQ(form_->msgMensagensPadroes.Msg(QStringLiteral("Excl")),
            QStringLiteral("Confirma a exclusão do registro?"));
  dialogs_->Answer(ps::mrYes, QStringLiteral("cancelar"));
  EXPECT_EQ(form_->msgMensagensPadroes.ShowMsg(
                QStringLiteral("Canc"), ps::TMsgDlgType::mtConfirmation, ps::mbYes | ps::mbNo),
            6);
  EXPECT_TRUE(dialogs_->Unexpected().empty());
}

TEST_F(Padrao, ClosedScreenIsReleasedWithoutItsHandlersRunningOnTheWay) {
  QPointer<TfrmTeste> form(form_);
  // An open dataset has a state left to change while the screen is being released.
  form_->cdsTeste.CreateDataSet();
  form_->MdiSubWindow()->close();
  EXPECT_TRUE(form_->calls.contains(QStringLiteral("FormClose")));
  // Closing has run FormClose, but the form still exists, since its deletion is deferred. Counting
  // from here separates changes made by closing from those made by the release.
  const int before = gStateChanges;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(gStateChanges, before);
  EXPECT_TRUE(area_->subWindowList().isEmpty());
  EXPECT_TRUE(ps::Application().Forms().empty());
}

TEST_F(Padrao, WithoutAMainWindowNoScreenIsMade) {
  ps::Application().SetMainForm(nullptr, nullptr);
  try {
    ps::Application().CreateForm<TfrmTeste>();
    FAIL() << "made a screen without a main window";
  } catch (const ps::EPsError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("janela principal")));
  }
  // The one form left is the fixture's own; the refused one must not stay in the list.
  EXPECT_EQ(ps::Application().Forms().size(), 1u);
}

}  // namespace

// A screen that gives itself its design size, as the module's screens do.
class TfrmGrande : public TfrmTeste {
 public:
  TfrmGrande() { resize(800, 520); }
};

// The MDI frame opens at the screen's design size, or as large as the MDI area allows.
TEST(MdiSize, ScreenOpensAtItsDesignSizeBoundedByTheArea) {
  const struct {
    QSize main;
    bool roomForAll;
  } cases[] = {{QSize(1100, 800), true}, {QSize(640, 420), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.main.width());
    // Without the fixture, each size sets up its own dialogs and main window, and undoes them at
    // the end of the round.
    auto dialogs = ps::ScriptedDialogs::Install();
    QMainWindow main;
    auto* area = new QMdiArea(&main);
    main.setCentralWidget(area);
    main.resize(c.main);
    ps::Application().SetMainForm(&main, area);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto* form = ps::Application().CreateForm<TfrmGrande>();
    ps::ShowForm(*form);
    QApplication::processEvents();
    QMdiSubWindow* frame = form->MdiSubWindow();
    const QRect room = area->viewport()->rect();
    if (c.roomForAll) {
      EXPECT_EQ(form->size(), QSize(800, 520));
    } else {
      // The frame fills the viewport unless its minimum is larger in one direction. With a
      // viewport of 600 by 380 and a minimum of 650 by 300 the result would be 650 by 380.
      EXPECT_EQ(frame->size(), room.size().expandedTo(frame->minimumSize()));
    }
    // A frame whose minimum is wider than the area can't lie inside it, so the position is checked
    // when the width fits.
    if (frame->minimumSize().width() <= room.width()) {
      EXPECT_TRUE(room.contains(frame->geometry()));
    }
    // Shown again (the module brings an open screen to the front): the size stays.
    frame->resize(frame->size() - QSize(40, 30));
    // The size is read back, since the minimum may have kept the frame from shrinking by the full
    // 40 by 30.
    const QSize resized = frame->size();
    ps::ShowForm(*form);
    EXPECT_EQ(frame->size(), resized);
    // The window is local to the loop and its area holds the form, so forms and pointers have to
    // go before the round ends.
    ps::Application().DestroyForms();
    ps::Application().SetMainForm(nullptr, nullptr);
    ps::SetDialogs(nullptr);
  }
}

TEST_F(Padrao, EveryControlHasAnObjectNameAndAnAccessibleName) {
  const QStringList unnamed = pstest::UnnamedControls(form_);
  EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char('\n')).toStdString();
  // Toolbar buttons never take the focus: the keyboard reaches each through its menu item,
  // or through the key its tool tip names.
  for (ps::TSpeedButton* button : form_->findChildren<ps::TSpeedButton*>()) {
    SCOPED_TRACE(button->objectName().toStdString());
    // A disabled command would ignore both the menu item and the key.
    button->SetEnabled(true);
    form_->calls.clear();
    // A button whose action is in the operations menu is reached by that item, which needs a
    // marked letter. Other buttons must name a key in their tool tip.
    if (QAction* item = button->defaultAction(); form_->mnuOperacao->actions().contains(item)) {
      EXPECT_TRUE(item->text().contains(QLatin1Char('&')));
      item->trigger();
    } else {
      const QString tip = button->toolTip();
      const qsizetype open = tip.lastIndexOf(QLatin1Char('('));
      ASSERT_GE(open, 0) << tip.toStdString();
      // Takes the text between the last parenthesis and the end. From "Exportar (Ctrl+E)" the
      // parenthesis is at 9, the rest is "Ctrl+E)", and cutting one character leaves "Ctrl+E".
      const QKeySequence key(tip.mid(open + 1).chopped(1));
      ASSERT_FALSE(key.isEmpty()) << tip.toStdString();
      // The key is sent from the grid, where a user would be working, and not from the button.
      form_->dbgPadrao->setFocus();
      QTest::keyClick(QApplication::focusWidget(), key[0].key(), key[0].keyboardModifiers());
    }
    // Counts the click among the entries instead of comparing the list, because a key sent to the
    // grid may also log its key-down handler.
    EXPECT_EQ(form_->calls.count(button->objectName() + QLatin1String("Click")), 1)
        << form_->calls.join(QLatin1Char(' ')).toStdString();
  }
}

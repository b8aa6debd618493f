// Page control, toolbar and search buttons, menu items, navigator, field display, helpers.
#include "UiTestUtil.h"

#include "ScriptedDialogs.h"
#include "common/Exceptions.h"
#include "ui/Buttons.h"
#include "ui/ComCtrls.h"
#include "ui/Commands.h"
#include "ui/DBCtrls.h"
#include "ui/Guard.h"
#include "ui/StdCtrls.h"
#include "ui/TDBGrid.h"
#include "ui/UiUtils.h"
#include "ui/VirtualKeys.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QMenu>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ps;

namespace {

// Tests the visual controls and their helpers against a two-row company table, 01 Matriz and 02
// Filial, seen through one data source. The fixture fills the dataset, goes back to the first row
// and then attaches the source, so a control starts on record 1. Tests place controls on the form,
// show it where focus or mouse input matters, send clicks and keys, and read back the focus, the
// record number or what the handlers logged. Errors and questions go to scripted dialogs instead
// of the screen.
class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs = ScriptedDialogs::Install();
    ds.AddField("CDEMPRESA", TFieldType::ftString, 2);
    ds.AddField("NMEMPRESA", TFieldType::ftString, 40);
    ds.CreateDataSet();
    for (auto [cd, nm] : {std::pair{"01", "Matriz"}, std::pair{"02", "Filial"}}) {
      ds.Append();
      ds.FieldByName("CDEMPRESA").SetAsString(cd);
      ds.FieldByName("NMEMPRESA").SetAsString(nm);
      ds.Post();
    }
    ds.First();
    src.SetDataSet(&ds);
    layout = new QVBoxLayout(&form);
  }
  void TearDown() override { SetDialogs(nullptr); }
  std::shared_ptr<ScriptedDialogs> dialogs;
  TClientDataSet ds{"qryEmpresa"};
  TDataSource src{"dtsEmpresa"};
  // Declared after the dataset and the source, so it is destroyed before them and its controls let
  // go of a source that still exists.
  TForm form;
  QVBoxLayout* layout;
};

TEST_F(ControlsTest, PageChangeRunsOnlyForTheUser) {
  auto* pgc = new TPageControl(&form, "pgcPadrao");
  auto* p1 = pgc->AddPage(new TTabSheet("Fornecedor/Data", nullptr, "tshFolhaDados"));
  auto* p2 = pgc->AddPage(new TTabSheet("Data/Fornecedor", nullptr, "tshFormulario"));
  layout->addWidget(pgc);
  ASSERT_TRUE(ps::test::ShowActive(form));
  int changes = 0;
  pgc->OnChange = [&](QObject*) { ++changes; };
  // A page set from code changes without running OnChange; the click on the first tab below is
  // what raises the count to 1.
  pgc->SetActivePage(p2);
  EXPECT_EQ(pgc->ActivePage(), p2);
  EXPECT_EQ(changes, 0);
  QTest::mouseClick(pgc->tabBar(), Qt::LeftButton, {}, pgc->tabBar()->tabRect(0).center());
  EXPECT_EQ(pgc->ActivePage(), p1);
  EXPECT_EQ(changes, 1);
  // A disabled page greys its tab and can't be chosen; the current page never moves away.
  p2->setEnabled(false);
  EXPECT_FALSE(pgc->tabBar()->isTabEnabled(1));
  QTest::mouseClick(pgc->tabBar(), Qt::LeftButton, {}, pgc->tabBar()->tabRect(1).center());
  EXPECT_EQ(pgc->ActivePage(), p1);
  // Both pages are disabled at this point, and still the current one stays.
  p1->setEnabled(false);
  EXPECT_EQ(pgc->ActivePage(), p1);
  p2->setEnabled(true);
  EXPECT_TRUE(pgc->tabBar()->isTabEnabled(1));
  ps::test::Focus(pgc);
  // The focus may sit on an inner widget such as the tab bar; ControlOf goes from there to the
  // control it belongs to.
  EXPECT_EQ(TForm::ControlOf(QApplication::focusWidget()), pgc);
}

// Ctrl+Tab and its kin from a control on a page change the page as a click on its tab does;
// a grid does not take Ctrl+PgDn/Ctrl+PgUp for its rows here.
TEST_F(ControlsTest, PageKeysFromAControlOnAPageChangeThePage) {
  auto* pgc = new TPageControl(&form, "pgcPadrao");
  TTabSheet* pages[3];
  QWidget* controls[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = pgc->AddPage(new TTabSheet(QStringLiteral("Página %1").arg(i + 1), nullptr,
                                          QStringLiteral("tsh%1").arg(i + 1)));
    auto* page = new QVBoxLayout(pages[i]);
    // The first page holds a grid because a grid has its own use for the page keys, which must
    // give way here.
    if (i == 0) {
      auto* grid = new TDBGrid(pages[i], "dbgEmpresa");
      grid->SetDataSource(&src);
      controls[i] = grid;
    } else {
      controls[i] = new TEdit(pages[i], QStringLiteral("edt%1").arg(i + 1));
    }
    page->addWidget(controls[i]);
  }
  layout->addWidget(pgc);
  ASSERT_TRUE(ps::test::ShowActive(form));
  int changes = 0;
  QWidget* focusAtChange = nullptr;
  pgc->OnChange = [&](QObject*) {
    ++changes;
    // The focus is noted while the handler runs, since that is when a screen's code would look at
    // it.
    focusAtChange = QApplication::focusWidget();
  };
  // Three pages make the ends visible: stepping back from page 0 goes to 2, and stepping on from 2
  // goes to 0. Going back by Tab is tried both as Backtab and as Tab with Shift.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int from, to;
  } cases[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 0, 1},
      {Qt::Key_PageDown, Qt::ControlModifier, 0, 1},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0, 2},
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1, 0},
      {Qt::Key_PageUp, Qt::ControlModifier, 0, 2},
      {Qt::Key_PageDown, Qt::ControlModifier, 2, 0},
      {Qt::Key_Tab, Qt::ControlModifier, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
    pgc->SetActivePage(pages[c.from]);
    ps::test::Focus(controls[c.from]);
    // Starts each round on record 1. Had the grid used Ctrl+PgDn for its rows, RecNo would be 2
    // afterwards.
    ds.First();
    changes = 0;
    ps::test::Key(c.key, c.mods);
    EXPECT_EQ(pgc->ActivePage(), pages[c.to]);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(TForm::ControlOf(focusAtChange), pgc);  // the tabs have it, as after a click
    EXPECT_EQ(ds.RecNo(), 1);
  }

  // A disabled page is passed over.
  pages[1]->setEnabled(false);
  pgc->SetActivePage(pages[0]);
  ps::test::Focus(controls[0]);
  ps::test::Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(pgc->ActivePage(), pages[2]);
  pages[1]->setEnabled(true);

  // An exit handler that refuses keeps the page and the focus where they are.
  auto* edit = static_cast<TEdit*>(controls[2]);
  // EAbort stops the move without a message. Leaving the edit comes before the page change, so a
  // refusal there must leave page, count and focus as they were.
  edit->OnExit = [](QObject*) { throw EAbort(); };
  pgc->SetActivePage(pages[2]);
  ps::test::Focus(edit);
  changes = 0;
  ps::test::Key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(pgc->ActivePage(), pages[2]);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(QApplication::focusWidget(), edit);
  // Cleared so that the edit can lose the focus when the form goes away.
  edit->OnExit = nullptr;
}

TEST_F(ControlsTest, ToolbarButtonNeverTakesTheFocus) {
  auto* edit = new TEdit(&form, "edt");
  auto* sbt = new TSpeedButton("&Incluir", &form, "sbtIncluir");
  layout->addWidget(edit);
  layout->addWidget(sbt);
  ASSERT_TRUE(ps::test::ShowActive(form));
  ps::test::Focus(edit);
  int clicks = 0;
  QWidget* focusAtClick = nullptr;
  sbt->OnClick = [&](QObject* sender) {
    EXPECT_EQ(sender, sbt);
    // The focus is noted inside the handler as well, because a button that took it and gave it
    // back would pass the check made afterwards.
    focusAtClick = QApplication::focusWidget();
    ++clicks;
  };
  QTest::mouseClick(sbt, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(focusAtClick, edit);
  EXPECT_EQ(QApplication::focusWidget(), edit);
  EXPECT_EQ(sbt->accessibleName(), "Incluir");
  sbt->SetEnabled(false);
  // Calling Click on a disabled button must do nothing, just like the mouse.
  sbt->Click();
  EXPECT_EQ(clicks, 1);
}

// A command is one action: its button and its menu item share text, key and enabled state,
// and a click on either runs the handler once, with the focus left where it was.
TEST_F(ControlsTest, ACommandsButtonAndMenuItemAreOneAction) {
  auto* edit = new TEdit(&form, "edt");
  auto* bar = new TPanel(&form, "panMenu");
  // The bar gets its layout before AddCommand puts a button on it; the bar owns it, so no pointer
  // is kept.
  new QHBoxLayout(bar);
  auto* menu = new QMenu(&form);
  layout->addWidget(edit);
  layout->addWidget(bar);
  int clicks = 0;
  const TCommand command =
      AddCommand(form, menu, bar,
                 {"E&xportar", "mnuExportar", "sbtExportar", QKeySequence(Qt::CTRL | Qt::Key_E)},
                 [&](QObject*) { ++clicks; });
  ASSERT_NE(command.button, nullptr);
  EXPECT_EQ(command.item->objectName(), "mnuExportar");
  EXPECT_EQ(command.button->objectName(), "sbtExportar");
  EXPECT_TRUE(menu->actions().contains(command.item));
  EXPECT_EQ(command.item->text(), "E&xportar");
  EXPECT_EQ(command.button->text(), "Exportar");  // the letter is the menu's
  EXPECT_EQ(command.button->accessibleName(), "Exportar");
  EXPECT_EQ(command.button->toolTip(), "Exportar (Ctrl+E)");
  ASSERT_TRUE(ps::test::ShowActive(form));
  ps::test::Focus(edit);
  QTest::mouseClick(command.button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(QApplication::focusWidget(), edit);
  // The key is sent to the edit, which shows that the command's shortcut works while another
  // control has the focus.
  QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(clicks, 2);
  command.item->SetEnabled(false);
  EXPECT_FALSE(command.button->Enabled());
  // Disabled through the menu item, the command must refuse both the button and the shortcut, so
  // the count stays at 2.
  command.button->Click();
  QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(clicks, 2);
  // Now the other way round: the state is set on the button and must arrive at the menu item.
  command.button->SetEnabled(true);
  EXPECT_TRUE(command.item->isEnabled());
  // A hint set on the button outlives the action's next change.
  command.button->SetHint("Exportar (agora)");
  // When an action changes, Qt copies its texts back to its tool button, tool tip included. Two
  // changes in a row check that the hint set on the button survives this.
  command.item->SetEnabled(false);
  command.item->SetEnabled(true);
  EXPECT_EQ(command.button->toolTip(), "Exportar (agora)");
  command.item->Click();
  EXPECT_EQ(clicks, 3);
}

// A scroll box only holds controls: Tab goes through it to the first control inside, in both
// directions, never stopping on the box itself.
TEST_F(ControlsTest, TabPassesThroughAScrollBoxToItsControls) {
  auto* before = new TEdit(&form, "edtAntes");
  auto* box = new TScrollBox(&form, "ScrollBox1");
  // Controls belong to the box's Content widget, not to the box itself, and so does their layout.
  auto* inner = new TEdit(box->Content(), "edtDentro");
  (new QVBoxLayout(box->Content()))->addWidget(inner);
  auto* after = new TEdit(&form, "edtDepois");
  layout->addWidget(before);
  layout->addWidget(box);
  layout->addWidget(after);
  ASSERT_TRUE(ps::test::ShowActive(form));
  ps::test::Focus(before);
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), inner);
  QTest::keyClick(inner, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), after);
  QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), inner);
  QTest::keyClick(inner, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(ControlsTest, MenuItemStates) {
  // A local object with a parent: it is destroyed at the end of the test, before the form, and
  // takes itself off the form's children.
  TMenuItem item("&Fornecedor/Data", &form, "mnuFolhaDados");
  int clicks = 0;
  item.OnClick = [&](QObject* sender) {
    EXPECT_EQ(sender, &item);
    ++clicks;
  };
  item.SetChecked(true);
  EXPECT_TRUE(item.Checked());
  item.Click();
  EXPECT_EQ(clicks, 1);
  item.SetEnabled(false);
  item.Click();
  EXPECT_EQ(clicks, 1);
  // An exception from the handler must not leave Click; it ends as an error message in the
  // dialogs.
  item.OnClick = [](QObject*) { throw EPsError("falhou"); };
  item.SetEnabled(true);
  item.Click();
  EXPECT_EQ(dialogs->LastError(), "falhou");
}

TEST_F(ControlsTest, SearchButtonAsksTheDialogsAndRunsItsHandlers) {
  auto* med = new TMaskEdit(&form, "medCdEmpresa");
  auto* btp = new TBtnPesquisa(&form, "btpEmpresa");
  btp->SetAssociate(med);
  btp->Title = "Empresa";
  btp->DataSource = &src;
  layout->addWidget(med);
  layout->addWidget(btp);
  ASSERT_TRUE(ps::test::ShowActive(form));
  EXPECT_EQ(btp->toolTip(), "Pesquisar");
  QStringList log;
  bool veto = true;
  btp->OnBeforePesq = [&](QObject*, bool& v) {
    log << "before";
    // Setting the second argument to true stops the search before its dialog opens, hence no
    // Pesquisar call yet.
    v = veto;
  };
  // Reading the dataset here shows that the chosen record is already current when the handler
  // runs.
  btp->OnAfterPesq = [&](QObject*) { log << "after:" + ds.FieldByName("CDEMPRESA").AsString(); };
  QTest::mouseClick(btp, Qt::LeftButton);
  EXPECT_EQ(log, QStringList({"before"}));
  EXPECT_EQ(dialogs->CountOf(TDialogCall::Pesquisar), 0);

  veto = false;
  // The scripted dialog will answer with record 2, so the log must end in after:02.
  dialogs->PickRecNo(2);
  ps::test::Focus(med);
  ps::test::Key(Qt::Key_Tab);  // reached by keyboard
  ASSERT_EQ(QApplication::focusWidget(), btp);
  ps::test::Key(Qt::Key_Space);
  EXPECT_EQ(log, QStringList({"before", "before", "after:02"}));
  ASSERT_EQ(dialogs->CountOf(TDialogCall::Pesquisar), 1);
  EXPECT_EQ(dialogs->Calls().back().text, "Empresa");

  dialogs->CancelPick();
  btp->Click();
  // The cancelled search added its before entry to the three already there and nothing more.
  EXPECT_EQ(log.size(), 4);  // no after-handler without a pick
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

TEST_F(ControlsTest, NavigatorMovesAndFollowsTheDataset) {
  auto* nav = new TDBNavigator(&form, "dbnPadrao");
  nav->SetDataSource(&src);
  layout->addWidget(nav);
  ASSERT_TRUE(ps::test::ShowActive(form));
  EXPECT_FALSE(nav->Button(TNavigateBtn::nbPrior)->isEnabled());
  QTest::mouseClick(nav->Button(TNavigateBtn::nbNext), Qt::LeftButton);
  EXPECT_EQ(ds.RecNo(), 2);
  EXPECT_TRUE(nav->Button(TNavigateBtn::nbPrior)->isEnabled());
  // Record 2 is the last of two, so going further is disabled while going back has become
  // possible.
  EXPECT_FALSE(nav->Button(TNavigateBtn::nbLast)->isEnabled());
  ds.First();
  EXPECT_FALSE(nav->Button(TNavigateBtn::nbFirst)->isEnabled());
  ps::test::Focus(nav);
  ps::test::Key(Qt::Key_End);
  EXPECT_EQ(ds.RecNo(), 2);
  // Deleting asks first; with No as the answer both rows must remain.
  dialogs->Answer(mrNo, "Excluir registro?");
  nav->BtnClick(TNavigateBtn::nbDelete);
  EXPECT_EQ(ds.RecordCount(), 2);
  // A handler that throws before the move must leave the record where it was, and BtnClick reports
  // the error instead of passing it on.
  ds.BeforeScroll = [](TClientDataSet&) { throw EPsError("não pode"); };
  nav->BtnClick(TNavigateBtn::nbFirst);
  EXPECT_EQ(dialogs->LastError(), "não pode");
  EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(ControlsTest, DBTextShowsTheCurrentRecord) {
  TDBText dbt(nullptr, "dbtNome");
  dbt.SetDataSource(&src);
  dbt.SetDataField("NMEMPRESA");
  EXPECT_EQ(dbt.text(), "Matriz");
  ds.Next();
  EXPECT_EQ(dbt.text(), "Filial");
  ds.Edit();
  ds.FieldByName("NMEMPRESA").SetAsString("Filial 2");
  // The text follows the edit before Post, so it shows the pending value and not the stored one.
  EXPECT_EQ(dbt.text(), "Filial 2");
  ds.Cancel();
  // With no field name, and later with a closed dataset, the control shows empty text and raises
  // no error.
  dbt.SetDataField("");
  EXPECT_EQ(dbt.text(), "");
  ds.Close();
  dbt.SetDataField("NMEMPRESA");
  EXPECT_EQ(dbt.text(), "");
}

TEST_F(ControlsTest, SetChildEnabledTouchesOnlyTheChildren) {
  TPanel pan(nullptr, "panEmpresa");
  auto* a = new TEdit(&pan);
  auto* b = new TBtnPesquisa(&pan);
  SetChildEnabled(&pan, false);
  // A child of a disabled widget counts as disabled in Qt too. Checking the panel first proves
  // that the children were disabled one by one.
  EXPECT_TRUE(pan.isEnabled());
  EXPECT_FALSE(a->isEnabled());
  EXPECT_FALSE(b->isEnabled());
  SetChildEnabled(&pan, true);
  EXPECT_TRUE(a->isEnabled());
  EXPECT_TRUE(b->isEnabled());
}

TEST_F(ControlsTest, LabelNamesItsControl) {
  auto* med = new TMaskEdit(&form);
  TLabel label("&Empresa", &form);
  label.SetFocusControl(med);
  EXPECT_EQ(label.buddy(), med);
  // The accessible name comes from the label's caption without the mark for the shortcut letter.
  EXPECT_EQ(med->accessibleName(), "Empresa");
}

TEST_F(ControlsTest, GuardReportsByKind) {
  // GuardCall returns true when the call finishes and false when it throws. EAbort is a silent
  // stop, a standard exception shows its own text, and a thrown value of another kind, such as 42,
  // gets a general message.
  EXPECT_TRUE(GuardCall([] {}));
  EXPECT_FALSE(GuardCall([] { throw EAbort(); }));
  EXPECT_TRUE(dialogs->Errors().isEmpty());
  EXPECT_FALSE(GuardCall([] { throw EDatabaseError("Campo obrigatório."); }));
  EXPECT_FALSE(GuardCall([] { throw std::logic_error("lógica"); }));
  EXPECT_FALSE(GuardCall([] { throw 42; }));
  EXPECT_EQ(dialogs->Errors(), QStringList({"Campo obrigatório.", "lógica", "Erro inesperado."}));
}

TEST_F(ControlsTest, BusyCursorAndPaintLockAreUndoneOnEveryOutcome) {
  try {
    TBusyCursor busy;
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The cursor is put back as the exception leaves the block, so no handler has to restore it.
    throw EAbort();
  } catch (const EAbort&) {
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  QWidget w;
  try {
    TPaintLock outer(&w);
    {
      // Locks on one widget may be nested. Releasing the inner one must not switch painting on
      // while the outer one holds.
      TPaintLock inner(&w);
      EXPECT_FALSE(w.updatesEnabled());
    }
    EXPECT_FALSE(w.updatesEnabled());  // still inside the outer lock
    throw EAbort();
  } catch (const EAbort&) {
  }
  EXPECT_TRUE(w.updatesEnabled());
}

TEST_F(ControlsTest, VirtualKeysFromQt) {
  struct Case {
    int qt;
    Qt::KeyboardModifiers mods;
    int vk;
  };
  const Case cases[] = {{Qt::Key_Delete, Qt::NoModifier, VK_DELETE},
                        {Qt::Key_PageUp, Qt::NoModifier, VK_PRIOR},
                        {Qt::Key_PageDown, Qt::NoModifier, VK_NEXT},
                        {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE},
                        {Qt::Key_A, Qt::NoModifier, 'A'},
                        {Qt::Key_F2, Qt::NoModifier, VK_F2},
                        {Qt::Key_Minus, Qt::KeypadModifier, VK_SUBTRACT}};
  for (const Case& c : cases) {
    // The keypad flag matters in this direction: minus on the keypad becomes VK_SUBTRACT. On the
    // way back the key alone is returned, without that flag.
    EXPECT_EQ(VirtualKeyFromQt(c.qt, c.mods), c.vk) << c.qt;
    EXPECT_EQ(QtKeyFromVirtualKey(c.vk), c.qt == Qt::Key_Minus ? Qt::Key_Minus : c.qt);
  }
  EXPECT_EQ(ShiftFromQt(Qt::ControlModifier | Qt::AltModifier), ssCtrl | ssAlt);
}

}  // namespace

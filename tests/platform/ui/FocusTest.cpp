// Enter/exit chains of controls and containers inside a form, and refusal by exit handlers.
#include "UiTestUtil.h"

#include "ScriptedDialogs.h"
#include "common/Exceptions.h"
#include "ui/StdCtrls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using namespace ps;
using ps::test::Focus;

namespace {

class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialogs = ScriptedDialogs::Install();
    auto* layout = new QVBoxLayout(&form);
    pan1 = new TPanel(&form, "pan1");
    auto* l1 = new QVBoxLayout(pan1);
    e1 = new TEdit(pan1, "e1");
    e2 = new TEdit(pan1, "e2");
    l1->addWidget(e1);
    l1->addWidget(e2);
    pan2 = new TPanel(&form, "pan2");
    auto* l2 = new QVBoxLayout(pan2);
    inner = new TGroupBox("Interno", pan2, "inner");
    auto* l3 = new QVBoxLayout(inner);
    e3 = new TEdit(inner, "e3");
    l3->addWidget(e3);
    l2->addWidget(inner);
    e4 = new TEdit(&form, "e4");
    layout->addWidget(pan1);
    layout->addWidget(pan2);
    layout->addWidget(e4);
    for (TFocusEvents* c :
         std::initializer_list<TFocusEvents*>{pan1, e1, e2, pan2, inner, e3, e4}) {
      QString name = c->Self()->objectName();
      c->OnEnter = [this, name](QObject* sender) {
        EXPECT_EQ(sender->objectName(), name);
        log << "enter:" + name;
      };
      c->OnExit = [this, name](QObject*) { log << "exit:" + name; };
    }
    ASSERT_TRUE(ps::test::ShowActive(form));
    Focus(e1);
    log.clear();
  }
  void TearDown() override { SetDialogs(nullptr); }

  std::shared_ptr<ScriptedDialogs> dialogs;
  TForm form;
  TPanel *pan1, *pan2;
  TGroupBox* inner;
  TEdit *e1, *e2, *e3, *e4;
  QStringList log;
};

TEST_F(FocusTest, LeavingRunsExitsInnermostFirstThenEntersOutermostFirst) {
  Focus(e3);
  EXPECT_EQ(log, QStringList({"exit:e1", "exit:pan1", "enter:pan2", "enter:inner", "enter:e3"}));
  EXPECT_EQ(form.ActiveControl(), e3);
  log.clear();
  // e4 sits directly on the form, so both containers around e3 are left and no container is
  // entered.
  Focus(e4);
  EXPECT_EQ(log, QStringList({"exit:e3", "exit:inner", "exit:pan2", "enter:e4"}));
}

TEST_F(FocusTest, MovingInsideAContainerDoesNotLeaveIt) {
  ps::test::Key(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), e2);
  EXPECT_EQ(log, QStringList({"exit:e1", "enter:e2"}));
}

TEST_F(FocusTest, ThrowingContainerExitKeepsTheFocusOnTheControlLeft) {
  Focus(e2);
  log.clear();
  // Replaces the logging handler of the fixture, so it has to write the log entry itself. The exit
  // of e2 has already run when this one throws; no enter follows.
  pan1->OnExit = [this](QObject*) {
    log << "exit:pan1";
    throw EAbort();
  };
  Focus(e4);
  EXPECT_EQ(log, QStringList({"exit:e2", "exit:pan1"}));
  EXPECT_EQ(QApplication::focusWidget(), e2);
  EXPECT_EQ(form.ActiveControl(), e2);
  EXPECT_TRUE(dialogs->Errors().isEmpty());  // the abort is silent
  // Trying again runs the chain again.
  log.clear();
  // The refused move left e2 as the active control, so the chain starts from it again although its
  // exit already ran once.
  Focus(e3);
  EXPECT_EQ(log, QStringList({"exit:e2", "exit:pan1"}));
}

TEST_F(FocusTest, ExitHandlerThatMovesTheFocusWins) {
  // The handler chooses another target and then aborts the original move. Its own setFocus must
  // not start a second chain: neither an exit of pan1 nor an enter of e2 is logged.
  e1->OnExit = [this](QObject*) {
    log << "exit:e1";
    e2->setFocus();
    throw EAbort();
  };
  Focus(e4);
  EXPECT_EQ(QApplication::focusWidget(), e2);
  EXPECT_EQ(form.ActiveControl(), e2);
  EXPECT_EQ(log, QStringList({"exit:e1"}));
  // The next move starts from where the handler put the focus.
  log.clear();
  e1->OnExit = nullptr;
  Focus(e3);
  EXPECT_EQ(log.first(), "exit:e2");
}

TEST_F(FocusTest, OtherErrorsAreShownAndRefuseTheMove) {
  // Unlike EAbort, which is silent, an exception with a message is shown as an error; both refuse
  // the move. The standard exception below is treated the same way.
  e1->OnExit = [](QObject*) { throw EPsError("Empresa não cadastrada."); };
  Focus(e4);
  EXPECT_EQ(QApplication::focusWidget(), e1);
  EXPECT_EQ(dialogs->LastError(), "Empresa não cadastrada.");
  e1->OnExit = [](QObject*) { throw std::runtime_error("falha interna"); };
  Focus(e4);
  EXPECT_EQ(dialogs->LastError(), "falha interna");
  EXPECT_EQ(QApplication::focusWidget(), e1);
}

TEST_F(FocusTest, EnterHandlerMayMoveTheFocusOn) {
  // Moving on from an enter handler leaves two complete chains in the log: five entries for
  // reaching e3, then four for leaving its containers and entering e4.
  e3->OnEnter = [this](QObject*) {
    log << "enter:e3";
    e4->setFocus();
  };
  Focus(e3);
  EXPECT_EQ(QApplication::focusWidget(), e4);
  EXPECT_EQ(log, QStringList({"exit:e1", "exit:pan1", "enter:pan2", "enter:inner", "enter:e3",
                              "exit:e3", "exit:inner", "exit:pan2", "enter:e4"}));
}

TEST_F(FocusTest, AnotherWindowTakingTheFocusIsNoExit) {
  QWidget other;
  auto* otherEdit = new QLineEdit(&other);
  ASSERT_TRUE(ps::test::ShowActive(other));
  Focus(otherEdit);
  EXPECT_TRUE(log.isEmpty());
  ASSERT_TRUE(ps::test::ShowActive(form));
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), e1);
  EXPECT_TRUE(log.isEmpty());
  EXPECT_EQ(form.ActiveControl(), e1);
  // Coming back onto another control runs the chain from the one last left.
  other.show();
  ASSERT_TRUE(ps::test::ShowActive(other));
  ASSERT_TRUE(ps::test::ShowActive(form));
  // The form remembers e1 as its active control across the change of window, so the chain begins
  // with the exit of e1.
  Focus(e3);
  EXPECT_EQ(log.first(), "exit:e1");
}

// A pick list or a message box opened from a control is parented to the form it comes up
// over, yet is a window of its own: the focus going into it leaves neither the control nor
// its containers, and the exits run when the user really leaves them, after it.
TEST_F(FocusTest, AWindowParentedToTheFormIsNoExit) {
  Focus(e3);
  log.clear();
  QWidget* picker = new QWidget(&form, Qt::Dialog);
  auto* pickerLayout = new QVBoxLayout(picker);
  auto* pickerEdit = new QLineEdit(picker);
  pickerLayout->addWidget(pickerEdit);
  ASSERT_TRUE(ps::test::ShowActive(*picker));
  Focus(pickerEdit);
  EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
  EXPECT_EQ(form.ActiveControl(), e3);
  picker->hide();
  ASSERT_TRUE(ps::test::ShowActive(form));
  EXPECT_EQ(QApplication::focusWidget(), e3);
  EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
  Focus(e1);
  EXPECT_EQ(log, QStringList({"exit:e3", "exit:inner", "exit:pan2", "enter:pan1", "enter:e1"}));
}

// A form's own menu bar, opened from the keyboard, takes the keyboard for a while: that is no
// exit, and a command picked from it still sees the control the user was on.
TEST_F(FocusTest, TheFormsOwnMenuTakingTheKeyboardIsNoExit) {
  auto* bar = new QMenuBar(&form);
  form.layout()->setMenuBar(bar);
  QMenu* menu = bar->addMenu(QStringLiteral("&Operação"));
  QWidget* activeAtCommand = nullptr;
  QAction* command = menu->addAction(QStringLiteral("&Excluir"));
  // Reads the active control while the command runs, the moment at which a command would need to
  // know where the user was.
  QObject::connect(command, &QAction::triggered, [&] { activeAtCommand = form.ActiveControl(); });
  ASSERT_TRUE(ps::test::ShowActive(form));
  Focus(e2);
  log.clear();
  // Alt+O is the mnemonic of the menu title, and E that of the command inside the popup.
  QTest::keyClick(e2, Qt::Key_O, Qt::AltModifier);
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(form.ActiveControl(), e2);
  QTest::keyClick(popup, Qt::Key_E);
  QApplication::processEvents();
  EXPECT_EQ(activeAtCommand, e2);
  EXPECT_EQ(form.ActiveControl(), e2);
  EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
}

// Shows the area active, with the sub-window shown and active in it.
bool ShowActiveIn(QMdiArea& area, QMdiSubWindow* sub) {
  // On false the area could not be made active and the sub-window has not been touched.
  if (!ps::test::ShowActive(area)) return false;
  sub->show();
  area.setActiveSubWindow(sub);
  return true;
}

// The fixture's form put into an MDI area for one test, and out of it again before the area
// goes (which would delete it).
struct InMdiArea {
  InMdiArea(TForm& f, QMdiArea& a) : form(f), area(a), sub(a.addSubWindow(&f)) { form.show(); }
  bool ShowActive() { return ShowActiveIn(area, sub); }
  TForm& form;
  QMdiArea& area;
  QMdiSubWindow* sub;
  ~InMdiArea() {
    // Detaches the form from its sub-window and then from any parent. The form is a member of the
    // fixture, so the area must not delete it as a child.
    if (auto* sub = form.MdiSubWindow()) sub->setWidget(nullptr);
    form.setParent(nullptr);
  }
};

// A message box shown by an exit handler holds the activation; the handler puts the focus
// on another control and refuses the move while the form's window is still inactive.
class RefusalUnderAMessageTest : public FocusTest {
 protected:
  void SetUp() override {
    FocusTest::SetUp();
    // The base SetUp ends on e1. Starting from e2 makes the control left different from the one
    // the handler picks, so the tests can tell them apart.
    Focus(e2);
    log.clear();
    pan1->OnExit = [this](QObject*) {
      log << "exit:pan1";
      // Showing another window takes the activation from the form. The setFocus below therefore
      // happens in an inactive window and shows its effect once the form is active again.
      ASSERT_TRUE(ps::test::ShowActive(message));  // the message box
      message.hide();
      e1->setFocus(Qt::OtherFocusReason);
      throw EAbort();
    };
  }
  QWidget message;
};

TEST_F(RefusalUnderAMessageTest, TheFocusComesBackWhereTheHandlerPutItAndNothingRunsAgain) {
  Focus(e4);
  // Reactivation is the critical moment: restoring the focus must neither run the exit chain again
  // nor log an enter for e1.
  ASSERT_TRUE(ps::test::ShowActive(form));  // the message box gone, the form active again
  EXPECT_EQ(QApplication::focusWidget(), e1);
  EXPECT_EQ(form.ActiveControl(), e1);
  EXPECT_EQ(log, QStringList({"exit:e2", "exit:pan1"}));
}

TEST_F(RefusalUnderAMessageTest, InAnMdiChildTheFocusComesBackThereToo) {
  // The MDI sub-window hands the focus back to the control it had when the message came
  // (e4, the one being entered): that is not the user leaving again.
  QMdiArea area;
  // Declared after the area, so it is destroyed first and takes the form out while the area still
  // exists.
  InMdiArea inArea{form, area};
  ASSERT_TRUE(inArea.ShowActive());
  Focus(e2);
  log.clear();
  Focus(e4);
  ASSERT_TRUE(ps::test::ShowActive(area));
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), e1);
  EXPECT_EQ(log, QStringList({"exit:e2", "exit:pan1"}));
}

TEST_F(FocusTest, AnMdiChildRestoredFromMinimizedGetsItsFocusBackWithoutAnExit) {
  QMdiArea area;
  InMdiArea inArea{form, area};
  QMdiSubWindow* sub = inArea.sub;
  ASSERT_TRUE(inArea.ShowActive());
  Focus(e1);
  log.clear();
  // Minimizing hides the focused edit, and restoring hands the focus back. Neither counts as the
  // user leaving, so the log has to stay empty.
  sub->showMinimized();
  QApplication::processEvents();
  sub->showNormal();
  area.setActiveSubWindow(sub);
  QApplication::processEvents();
  EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
  EXPECT_EQ(QApplication::focusWidget(), e1);
  EXPECT_EQ(form.ActiveControl(), e1);
}

TEST_F(FocusTest, FormLifeHooks) {
  struct Form : TForm {
    QStringList* log;
    explicit Form(QStringList* l) : log(l) {
      OnCreate = [this](QObject*) { *log << "create"; };
      OnClose = [this](QObject*, TCloseAction& action) {
        *log << "close";
        action = refuse ? caNone : caHide;
      };
    }
    bool refuse = true;
  };
  QStringList events;
  std::unique_ptr<Form> f(TForm::Create<Form>(&events));
  EXPECT_EQ(events, QStringList({"create"}));
  f->show();
  EXPECT_FALSE(f->close());  // caNone refuses
  EXPECT_TRUE(f->isVisible());
  f->refuse = false;
  EXPECT_TRUE(f->close());
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(events, QStringList({"create", "close", "close"}));

  struct Failing : TForm {
    Failing() {
      OnCreate = [](QObject*) { throw EPsError("sem conexão"); };
    }
  };
  EXPECT_THROW(TForm::Create<Failing>(), EPsError);
}

TEST_F(FocusTest, ShowModalReturnsAfterClose) {
  TForm modal;
  modal.OnShow = [&](QObject*) {
    // Delayed to the next turn of the event loop, so the result is set while the modal loop is
    // running and not from within OnShow.
    QTimer::singleShot(0, &modal, [&] { modal.SetModalResult(mrOk); });
  };
  EXPECT_EQ(modal.ShowModal(), mrOk);
  EXPECT_FALSE(modal.isVisible());
}

TEST_F(FocusTest, ShowModalOpensCentredOverTheWindowItWasOpenedFrom) {
  QMainWindow main;
  main.setGeometry(200, 150, 900, 700);
  main.show();
  // Made active before the modal form opens, since the active window is the one it is expected to
  // be centred over.
  QApplication::setActiveWindow(&main);
  TForm modal;
  modal.resize(300, 200);
  QPoint centre, ownerCentre;
  bool transient = false;
  modal.OnShow = [&](QObject*) {
    // Measured from the modal loop, when the form is on screen, and before the result closes it.
    QTimer::singleShot(0, &modal, [&] {
      centre = modal.frameGeometry().center();
      ownerCentre = main.frameGeometry().center();
      transient =
          modal.windowHandle() && modal.windowHandle()->transientParent() == main.windowHandle();
      modal.SetModalResult(mrOk);
    });
  };
  EXPECT_EQ(modal.ShowModal(), mrOk);
  // The tolerance covers rounding, for example one pixel off in each direction.
  EXPECT_LE((centre - ownerCentre).manhattanLength(), 2)
      << centre.x() << "," << centre.y() << " vs " << ownerCentre.x() << "," << ownerCentre.y();
  EXPECT_TRUE(transient);
}

TEST_F(FocusTest, MdiChildActivatesAndIsReleasedOnClose) {
  QMdiArea area;
  auto* child = new TForm;
  // Turns null when the form is deleted, which is how the test sees the effect of caFree without
  // touching a dead object.
  QPointer<TForm> alive(child);
  int activations = 0, closes = 0;
  child->OnActivate = [&](QObject*) { ++activations; };
  child->OnClose = [&](QObject*, TCloseAction& action) {
    ++closes;
    action = caFree;
  };
  QMdiSubWindow* sub = area.addSubWindow(child);
  ASSERT_TRUE(ShowActiveIn(area, sub));
  QApplication::processEvents();
  EXPECT_GE(activations, 1);
  EXPECT_EQ(child->MdiSubWindow(), sub);
  sub->close();
  // Deferred deletions are not carried out by a plain processEvents call, so they are sent
  // explicitly before the pointer is checked.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(alive.isNull());
}

}  // namespace

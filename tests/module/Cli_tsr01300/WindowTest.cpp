// The header of the maintenance screen in a real X window: what only a window system shows
// (a message box taking the activation and giving it back, minimize and restore, the menu
// bar taking the keyboard), driven by keys and clicks.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace pstest {
namespace {

// A readable month for depMes, so that in the refusal tests the company alone is at fault.
const QString kMarch = QStringLiteral("15/03/2024");

// Text for failed focus checks only. It says "nothing" when Qt has no focus widget, which is also
// what a lost activation looks like.
std::string FocusName() {
  QWidget* w = QApplication::focusWidget();
  return w ? std::string(w->metaObject()->className()) + " " + w->objectName().toStdString()
           : std::string("nothing");
}

TEST_F(TWindowTest, ARefusalOnLeavingTheHeaderFromTheMonthPutsTheFocusOnTheCompany) {
  const struct {
    const char* name;
    QString company;  // typed into the company edit, or picked with the search
    bool picked;
    QString error;
  } cases[] = {
      {"empty company", "", false, "Empresa deve ser informada."},
      {"company picked that the operator may not use", "03", true,
       "Empresa não relacionada ao operador logado."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Focus(form->medCdEmpresa);
    // The picked case starts from 01, so the ASSERT_EQ after the search proves that 03 really
    // replaced it.
    form->medCdEmpresa->SetText(c.picked ? QStringLiteral("01") : c.company);
    Focus(form->depMes);
    form->depMes->SetText(kMarch);
    if (c.picked) {
      dialogs->PickLocate(QStringLiteral("CDEMPRESA"), {c.company});
      QTest::mouseClick(form->btpEmpresa, Qt::LeftButton);
      ASSERT_EQ(form->medCdEmpresa->Text(), c.company);
    }
    // Settled before clearing, so that a message set off by filling the header cannot arrive late
    // and be counted with those of the Tab.
    Settle();
    dialogs->ClearCalls();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    Settle();
    // Equality with a one-element list also fails on a second message, such as one raised when the
    // closed box gives the activation back.
    EXPECT_EQ(dialogs->Errors(), QStringList{c.error});
    EXPECT_TRUE(HasFocus(form->medCdEmpresa)) << FocusName();
    // The form's own record of its active control is kept apart from Qt's focus; after a refusal
    // the two have to agree.
    EXPECT_EQ(form->ActiveControl(), form->medCdEmpresa);
    EXPECT_FALSE(form->cdsFornForn.Active());
  }
}

TEST_F(TWindowTest, OneClickOnAGridWithTheCompanyEmptyShowsOneMessage) {
  for (bool byMouse : {false, true}) {
    SCOPED_TRACE(byMouse ? "dismissed by a click" : "dismissed by Return");
    Focus(form->medCdEmpresa);
    form->medCdEmpresa->SetText(QString());
    // The month is set without focusing it, so the focus stays in the company and the click on the
    // grid is the first exit from it.
    form->depMes->SetText(kMarch);
    Settle();
    dialogs->ClearCalls();
    windowDialogs->dismissByMouse = byMouse;
    // A scroll area receives its mouse events on the viewport, so the click goes there and not to
    // the grid itself.
    QTest::mouseClick(form->dbgPadrao->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    Settle();
    EXPECT_EQ(dialogs->Errors(), QStringList{QStringLiteral("Empresa deve ser informada.")});
    EXPECT_TRUE(HasFocus(form->medCdEmpresa)) << FocusName();
  }
}

TEST_F(TWindowTest, RestoringAMinimizedScreenIsNoExitFromTheHeader) {
  Focus(form->medCdEmpresa);
  Settle();
  dialogs->ClearCalls();
  // Minimizing takes the focus from the company although the clerk went nowhere; neither this nor
  // the restore may run the header's exit checks.
  form->MdiSubWindow()->showMinimized();
  Settle();
  // Chosen again from the menu: the opening function brings it back.
  Cli_tsr01300::CriaPrevSaida();
  Settle();
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_TRUE(HasFocus(form->medCdEmpresa)) << FocusName();
  EXPECT_FALSE(form->cdsFornForn.Active());
}

TEST_F(TWindowTest, OpeningAMenuOfTheMainWindowIsNoExitFromTheHeader) {
  QMainWindow& main = TScreenEnvironment::Get().mainWindow();
  QMenu* menu = main.menuBar()->findChild<QMenu*>(QStringLiteral("mnuJanela"));
  // The main window belongs to the environment and outlives the test, so on a repeated run the
  // menu is found by name. A second one with the same letter would make Alt+J ambiguous.
  if (!menu) {
    menu = main.menuBar()->addMenu(QStringLiteral("&Janela"));
    menu->setObjectName(QStringLiteral("mnuJanela"));
    menu->addAction(QStringLiteral("&Cascata"));
  }
  const struct {
    const char* name;
    std::function<void()> open;
  } ways[] = {
      {"by a click",
       [&] {
         // A menu title is no widget of its own: the click goes to the bar, at the centre of the
         // title's rectangle.
         QTest::mouseClick(main.menuBar(), Qt::LeftButton, {},
                           main.menuBar()->actionGeometry(menu->menuAction()).center());
       }},
      {"by Alt+J",
       [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_J, Qt::AltModifier); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    Focus(form->medCdEmpresa);
    form->medCdEmpresa->SetText(QStringLiteral("01"));
    Focus(form->depMes);
    form->depMes->SetText(kMarch);
    Settle();
    dialogs->ClearCalls();
    way.open();
    // The pop-up may open a moment after the click or key, and the next line needs it to exist.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; },
                                kWindowWaitMs));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    Settle();
    // Escape again leaves the menu bar, if it kept the keyboard.
    if (QApplication::focusWidget() == main.menuBar())
      QTest::keyClick(main.menuBar(), Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(HasFocus(form->depMes)) << FocusName();
    // Company and month are both filled in, so an opening menu mistaken for an exit could load
    // data without any message; the closed datasets rule that out.
    EXPECT_FALSE(form->cdsFornForn.Active());
    EXPECT_FALSE(form->cdsDataData.Active());
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  }
}

}  // namespace
}  // namespace pstest

// The maintenance screen walked as a keyboard and screen reader user meets it, with a month
// read, on both pages: every control named and reached by Tab, no Alt letter taken twice in
// the window or in a menu, nothing cut or overlapping; the toolbar and both view switches
// from the keyboard alone; and the real dialogs the screen opens walked the same way.

#include "Accessibility.h"
#include "Cli_tsr01300/TfrmPrevSaidaGrafico.h"
#include "Geometry.h"
#include "ScreenFixture.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace pstest {

using namespace Cli_tsr01300;

namespace {

std::string Lines(const QStringList& faults) {
  return faults.join(QLatin1Char('\n')).toStdString();
}

// A grid uses Tab for itself: it moves along the cells and, after the last row, starts a new
// one. The clerk leaves it with Shift+Tab from its first cell, moves between the two grids of
// a page with Alt+Page Down / Alt+Page Up and switches the page with Ctrl+Tab.
bool KeepsTab(QWidget* w) {
  return qobject_cast<ps::TDBGrid*>(ps::TForm::ControlOf(w));
}

// The walks of one window; empty when it passes.
QStringList WindowFaults(QWidget* window) {
  QStringList faults = UnnamedControls(window) + RepeatedMnemonics(window) + LayoutFaults(window);
  for (QMenuBar* bar : window->findChildren<QMenuBar*>()) faults += MenuMnemonicFaults(bar);
  return faults;
}

// The scripted dialogs, except the entry dialogs and the file choice, which are the real ones
// so that their own controls are walked.
class TRealEntryDialogs : public TScreenDialogs {
 public:
  void ShowTable(const ps::TTableView& table) override { real.ShowTable(table); }
  bool AskCopyMonth(ps::TCopyMonthQuery& query) override { return real.AskCopyMonth(query); }
  bool Pesquisar(ps::TDataSource& source, const QString& title, bool multi,
                 bool showFilter) override {
    return real.Pesquisar(source, title, multi, showFilter);
  }
  QString SaveFileName(const QString& caption, const QString& suggestedName,
                       const QStringList& filters, int& filterIndex) override {
    return real.SaveFileName(caption, suggestedName, filters, filterIndex);
  }
  ps::QtDialogs real;
};

}  // namespace

class KeyboardWalk : public ScreenTest {};

TEST_F(KeyboardWalk, BothPagesAreNamedReachedByTabAndLaidOut) {
  LoadScope(QStringLiteral("01"), kMarch);
  const struct {
    const char* page;
    Qt::Key menuLetter;
    ps::TTabSheet* sheet;
    const char* forward;
    const char* backward;
  } pages[] = {
      // From the company code Tab stops on its "..." look-up button before the month: the
      // button is a control of its own that Enter or Space opens. The month left, the focus
      // goes to the page's tabs, then into the master grid, which keeps Tab.
      {"supplier first", Qt::Key_F, form->tshFolhaDados,
       "medCdEmpresa, btpEmpresa, depMes, pgcPadrao, dbgPadrao",
       // Backwards from the header: the navigator below the pages, then the detail grid.
       "medCdEmpresa, dbnPadrao, dbgFornData"},
      {"date first", Qt::Key_D, form->tshFormulario,
       "medCdEmpresa, btpEmpresa, depMes, pgcPadrao, dbgDataData",
       "medCdEmpresa, dbnPadrao, dbgDataForn"},
  };
  // The date-first page first, so that the menu switches both ways.
  for (const auto& p : {pages[1], pages[0]}) {
    SCOPED_TRACE(p.page);
    Focus(form->dbgPadrao);
    PickFromMenu(p.menuLetter);
    ASSERT_EQ(form->pgcPadrao->ActivePage(), p.sheet);
    ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();

    EXPECT_EQ(Lines(WindowFaults(form)), "");
    // The window the screen lives in: its letters and the screen's together.
    EXPECT_EQ(Lines(RepeatedMnemonics(form->window())), "");

    Focus(form->medCdEmpresa);
    const QList<QWidget*> forward = FocusStops(Qt::Key_Tab, KeepsTab);
    EXPECT_EQ(StopNames(forward).toStdString(), p.forward);
    Focus(form->medCdEmpresa);
    const QList<QWidget*> backward = FocusStops(Qt::Key_Backtab, KeepsTab);
    EXPECT_EQ(StopNames(backward).toStdString(), p.backward);
    EXPECT_EQ(Lines(NotReached(form, forward + backward)), "");
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();

    // Out of a grid, the header's letters take the clerk back to the company and the month.
    for (const auto& [letter, target] :
         {std::pair{Qt::Key_E, static_cast<QWidget*>(form->medCdEmpresa)},
          std::pair{Qt::Key_M, static_cast<QWidget*>(form->depMes)}}) {
      Focus(form->dbgPadrao->isVisible() ? form->dbgPadrao : form->dbgDataData);
      Key(letter, Qt::AltModifier);
      EXPECT_TRUE(HasFocus(target)) << target->objectName().toStdString();
    }
    Focus(form->dbgPadrao->isVisible() ? form->dbgPadrao : form->dbgDataData);
    ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  }
}

// The toolbar never takes the focus: each of its commands has an item with a letter in the
// Operação menu, or a key of its own that its tool tip names; every item the screen adds to
// the menu has a key that works wherever the focus is on the screen.
TEST_F(KeyboardWalk, EveryToolbarCommandAndMenuItemHasAKey) {
  for (ps::TSpeedButton* button : form->panMenu->findChildren<ps::TSpeedButton*>()) {
    SCOPED_TRACE(button->objectName().toStdString());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    // A command's button shows the action that is its menu item, if it has one.
    QAction* item = button->defaultAction();
    ASSERT_NE(item, nullptr);
    const QObjectList shownIn = item->associatedObjects();
    if (std::any_of(shownIn.begin(), shownIn.end(),
                    [](QObject* o) { return qobject_cast<QMenu*>(o) != nullptr; })) {
      EXPECT_TRUE(form->mnuOperacao->actions().contains(item));
      EXPECT_FALSE(MnemonicOf(item->text()).isNull()) << item->text().toStdString();
      continue;
    }
    const QString tip = button->toolTip();
    const QKeySequence key(tip.mid(tip.lastIndexOf(QLatin1Char('(')) + 1).chopped(1));
    ASSERT_FALSE(key.isEmpty()) << tip.toStdString();
    bool bound = false;
    for (QAction* a : form->actions())
      bound |= a->shortcut() == key && a->shortcutContext() == Qt::WidgetWithChildrenShortcut;
    EXPECT_TRUE(bound) << tip.toStdString();
  }
  for (ps::TMenuItem* item : {form->mnuGrafico, form->mnuExportarCsv, form->mnuExportarXlsx,
                              form->mnuHistorico, form->mnuCopiaMes}) {
    SCOPED_TRACE(item->objectName().toStdString());
    EXPECT_FALSE(item->shortcut().isEmpty());
    EXPECT_EQ(item->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    EXPECT_TRUE(form->actions().contains(item));
  }
}

// The month totals: displays out of the typing order, each named by its label, whose letter
// takes the keyboard there so that a screen reader reads the figure.
TEST_F(KeyboardWalk, TheTotalsAreReadFromTheirLabelsLetters) {
  LoadScope(QStringLiteral("01"), kMarch);
  const struct {
    bool dateFirst;
    Qt::Key letter;
    ps::TEdit* display;
    const char* shown;
  } totals[] = {{false, Qt::Key_T, form->edtTotalMes, "R$ 470,50"},
                {false, Qt::Key_F, form->edtTotalForn, "R$ 350,50"},
                {true, Qt::Key_D, form->edtTotalData, "R$ 180,00"}};
  for (const auto& t : totals) {
    SCOPED_TRACE(t.display->objectName().toStdString());
    if (t.dateFirst) form->mnuFormulario->trigger();
    ps::TDBGrid* grid = t.dateFirst ? form->dbgDataForn : form->dbgFornData;
    Focus(grid);
    Key(t.letter, Qt::AltModifier);
    EXPECT_TRUE(HasFocus(t.display));
    EXPECT_EQ(AccessibleNameOf(QApplication::focusWidget()), t.display->accessibleName());
    EXPECT_EQ(t.display->text(), QString::fromUtf8(t.shown));
    EXPECT_FALSE(t.display->focusPolicy() & Qt::TabFocus);
    // And back where the clerk was, nothing read again.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
  }
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
}

// The chart window (Ctrl+G) beside the screen: named, its letters apart, Tab going round it.
TEST_F(KeyboardWalk, TheChartWindow) {
  LoadScope(QStringLiteral("01"), kMarch);
  Key(Qt::Key_G, Qt::ControlModifier);
  TfrmPrevSaidaGrafico* chart = form->Grafico();
  ASSERT_NE(chart, nullptr);
  QApplication::setActiveWindow(chart);
  ASSERT_TRUE(QTest::qWaitForWindowActive(chart));
  EXPECT_EQ(Lines(WindowFaults(chart)), "");
  chart->btnFechar->setFocus();
  const QList<QWidget*> stops = FocusStops(Qt::Key_Tab, KeepsTab);
  EXPECT_EQ(Lines(NotReached(chart, stops)), "") << StopNames(stops).toStdString();
  // Its letter closes it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->Grafico() == nullptr || !chart->isVisible(); }));
}

// The history (Ctrl+H), the month copy (Ctrl+M) and the export's file choice (Ctrl+E) as the
// real dialogs show them, each walked while it is up and closed by the keyboard.
TEST_F(KeyboardWalk, TheDialogsTheScreenOpens) {
  auto real = std::make_shared<TRealEntryDialogs>();
  real->form = form;
  dialogs = real;
  ps::SetDialogs(real);
  LoadScope(QStringLiteral("01"), kMarch);
  Focus(form->dbgFornData);
  Press(form->sbtAlterar);
  Keys(QStringLiteral("150"));
  Press(form->sbtConfirmar);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();

  const struct {
    const char* name;
    QWidget* from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* objectName;
    const char* stops;  // nullptr: Qt's own file dialog, in its own order
  } cases[] = {
      // The table is read only: Tab leaves it for Fechar.
      {"history", form->dbgFornData, Qt::Key_H, Qt::ControlModifier, "dlgTabela",
       "tblTabela, btnFechar"},
      // One stop for the two choices of suppliers: the arrows move between them.
      {"month copy", form->dbgFornData, Qt::Key_M, Qt::ControlModifier, "dlgCopiaMes",
       "medMesDestino, rbtTodos, btnOK, btnCancelar"},
      {"export", form->dbgFornData, Qt::Key_E, Qt::ControlModifier, "dlgSalvarArquivo", nullptr},
      // The pick list, from the "..." button by Space; as the history, Tab leaves the list.
      // Last: entering the header closes the lists.
      {"company look-up", form->btpEmpresa, Qt::Key_Space, Qt::NoModifier, "dlgPesquisar",
       "edtFiltro, grdLista, btnOK, btnCancelar"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Focus(c.from);
    QString shown, faults, stops;
    QTimer::singleShot(0, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog) return;
      shown = dialog->objectName();
      if (!QTest::qWaitForWindowActive(dialog)) return;
      // The walk starts where the dialog puts the focus, else on its first control.
      QWidget* start = dialog->focusWidget();
      for (QWidget* w = dialog->nextInFocusChain(); !start && w != dialog;
           w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) start = w;
      if (start) start->setFocus(Qt::TabFocusReason);
      QApplication::processEvents();
      const QList<QWidget*> walk = FocusStops(Qt::Key_Tab, [](QWidget*) { return false; });
      stops = StopNames(walk);
      faults = (WindowFaults(dialog) + NotReached(dialog, walk)).join(QLatin1Char('\n'));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    Key(c.key, c.modifiers);
    BackToTheScreen();
    EXPECT_EQ(shown.toStdString(), c.objectName);
    EXPECT_EQ(faults.toStdString(), "") << stops.toStdString();
    if (c.stops) {
      EXPECT_EQ(stops.toStdString(), c.stops);
    }
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  }
}

}  // namespace pstest

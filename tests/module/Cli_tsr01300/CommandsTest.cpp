// The toolbar commands, the view switch, deletion and re-reading, driven by the toolbar, the
// menu and keys, with the scripted dialogs answering, against the real server.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "Cli_tsr01301/Cli_tsr01301.h"
#include "ScreenFixture.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace pstest {

using ps::TDataSetState;
using namespace Cli_tsr01300;

// Drives the toolbar, menu and page keys of the form and checks three things after a step: the
// client datasets, the rows in the server's table and the calls the scripted dialogs recorded.
// Open loads company 01 for a month and picks the view, Calls counts the server reads of one
// method, and Code and Count read back a field or a row count. Tests that loop over cases share
// one form, so a pass that ends in the date-first view goes back to the supplier-first one, and a
// pass that changes rows is preceded by a new seeding.
class Commands : public ScreenTest {
 protected:
  // Switches only towards the date-first view: with supplierFirst true it relies on the
  // supplier-first page being shown already, which the ASSERT checks. A failing ASSERT returns
  // from this helper alone, so the calling test would still run on.
  void Open(bool supplierFirst, const QString& month = kMarch) {
    LoadScope(QStringLiteral("01"), month);
    if (!supplierFirst) form->mnuFormulario->trigger();
    ASSERT_EQ(form->pgcPadrao->ActivePage(),
              supplierFirst ? form->tshFolhaDados : form->tshFormulario);
  }
  // The counter runs on through a test, so callers take its value before a step and compare the
  // difference afterwards.
  int Calls(const QString& method) { return TScreenEnvironment::Get().CallCount(method); }
  QString Code(ps::TClientDataSet& d, const QString& field) {
    return d.FieldByName(field).AsString();
  }
  // Counts over all companies unless the condition names one. The condition is pasted into the SQL
  // as it stands, quotes included. A query without a row gives -1, which no expected count can
  // equal, and Finish comes before the return because q is only a reference to rows held by the
  // context.
  int Count(const QString& where) {
    ps::TDbRows& q = TScreenEnvironment::Get().ctx().Exec(
        QStringLiteral("SELECT COUNT(*) FROM PREVSAIDA WHERE ") + where, {});
    const int n = q.Next() ? q.Value(0).toInt() : -1;
    q.Finish();
    return n;
  }
};

TEST_F(Commands, IncluirStartsALineOnlyFromAFocusedDetailGridWithAMasterRow) {
  // Here, line is true only when a detail grid has the focus and the month has rows. In April 2024
  // the same detail grids lead to a new master row instead, since there is no master row for a
  // line to belong to.
  const struct {
    const char* name;
    bool supplierFirst;
    QString month;
    std::function<QWidget*(TfrmPrevSaida&)> focus;
    bool line;  // a detail line, else a master row
  } cases[] = {
      {"suppliers, dates grid", true, kMarch, [](TfrmPrevSaida& f) { return f.dbgFornData; }, true},
      {"suppliers, supplier grid", true, kMarch, [](TfrmPrevSaida& f) { return f.dbgPadrao; },
       false},
      {"suppliers, navigator", true, kMarch, [](TfrmPrevSaida& f) { return f.dbnPadrao; }, false},
      {"suppliers, empty month", true, "01/04/2024", [](TfrmPrevSaida& f) { return f.dbgFornData; },
       false},
      {"dates, suppliers grid", false, kMarch, [](TfrmPrevSaida& f) { return f.dbgDataForn; },
       true},
      {"dates, date grid", false, kMarch, [](TfrmPrevSaida& f) { return f.dbgDataData; }, false},
      {"dates, empty month", false, "01/04/2024", [](TfrmPrevSaida& f) { return f.dbgDataForn; },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.supplierFirst, c.month);
    Focus(c.focus(*form));
    Press(form->sbtIncluir);
    ps::TClientDataSet& master = c.supplierFirst ? form->cdsFornForn : form->cdsDataData;
    ps::TClientDataSet& detail = c.supplierFirst ? form->cdsFornData : form->cdsDataForn;
    ps::TDBGrid* grid = c.line ? (c.supplierFirst ? form->dbgFornData : form->dbgDataForn)
                               : (c.supplierFirst ? form->dbgPadrao : form->dbgDataData);
    // Just one of the two datasets may go into insert: for a line the master stays in browse,
    // otherwise the master inserts and the detail must not.
    EXPECT_EQ(master.State(), c.line ? TDataSetState::dsBrowse : TDataSetState::dsInsert);
    EXPECT_EQ(detail.State() == TDataSetState::dsInsert, c.line);
    // The focus is checked as well, because Incluir may have to move it: from the navigator, or
    // from a detail grid over an empty month, it ends on the master grid.
    EXPECT_TRUE(HasFocus(grid));
    // The answer is set before Cancelar is pressed, since the press runs the question to its end
    // before it returns.
    dialogs->Answer(ps::mrYes);
    Press(form->sbtCancelar);
    EXPECT_FALSE(master.IsEditing());
    EXPECT_FALSE(detail.IsEditing());
    // Brings the supplier-first page back for the next case, as Open does not do so. After a
    // supplier-first case that page is already shown and the trigger reads nothing.
    form->mnuFolhaDados->trigger();
  }
}

TEST_F(Commands, ExcluirRemovesWhatTheFocusedControlStandsFor) {
  // The values of left follow from the seed: S1 on 05/03, 20/03 and 28/02, S2 on 05/03, S3 on
  // 12/03. One line leaves 5 - 1 = 4; S1 loses its two March entries, 5 - 2 = 3; the date 05/03
  // loses S1 and S2, also 3.
  const struct {
    const char* name;
    bool supplierFirst;
    std::function<QWidget*(TfrmPrevSaida&)> focus;
    QString question;
    int left;      // entries of company 01 left (5 seeded, one of them in February)
    QString gone;  // the condition no row must meet any more
  } cases[] = {
      {"a date line", true, [](TfrmPrevSaida& f) { return f.dbgFornData; },
       "Confirma a exclusão do registro?", 4, "CDFORNECED = 'S1' AND DTPREVSAIDA = '2024-03-05'"},
      {"the supplier", true, [](TfrmPrevSaida& f) { return f.dbgPadrao; },
       "Todas as datas do fornecedor serão excluídas. Confirma exclusão?", 3,
       "CDFORNECED = 'S1' AND DTPREVSAIDA >= '2024-03-01'"},
      {"the supplier, from the navigator", true, [](TfrmPrevSaida& f) { return f.dbnPadrao; },
       "Todas as datas do fornecedor serão excluídas. Confirma exclusão?", 3,
       "CDFORNECED = 'S1' AND DTPREVSAIDA >= '2024-03-01'"},
      {"a supplier line", false, [](TfrmPrevSaida& f) { return f.dbgDataForn; },
       "Confirma a exclusão do registro?", 4, "CDFORNECED = 'S1' AND DTPREVSAIDA = '2024-03-05'"},
      {"the date", false, [](TfrmPrevSaida& f) { return f.dbgDataData; },
       "Todos os fornecedores da data serão excluídos. Confirma exclusão?", 3,
       "DTPREVSAIDA = '2024-03-05'"},
  };
  for (const auto& c : cases) {
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (yes ? ", yes" : ", no"));
      // Seeds before Open, so that each pass reads all five entries again although the yes pass
      // before it removed some.
      TScreenEnvironment::Get().SeedEntries();
      Open(c.supplierFirst);
      Focus(c.focus(*form));
      // Drops what opening and focusing may have recorded, so the checks below see only the calls
      // made by Excluir.
      dialogs->ClearCalls();
      dialogs->Answer(yes ? ps::mrYes : ps::mrNo, c.question);
      Press(form->sbtExcluir);
      EXPECT_TRUE(dialogs->Unexpected().empty());
      EXPECT_EQ(dialogs->LastMessage(), c.question);
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
      EXPECT_EQ(Entries(QStringLiteral("01")), yes ? c.left : 5);
      // After a no, the condition must still match exactly the rows a yes would remove, 5 - left:
      // one where left is 4, two where it is 3. This also shows that the condition of each case
      // does match seeded rows, so the zero after a yes means something.
      EXPECT_EQ(Count(QStringLiteral("CDEMPRESA = '01' AND ") + c.gone), yes           ? 0
                                                                         : c.left == 4 ? 1
                                                                                       : 2);
      EXPECT_FALSE(dialogs->AviVisible());
      if (!c.supplierFirst) form->mnuFolhaDados->trigger();
    }
  }
}

TEST_F(Commands, ExcluirAsksNothingWhileARowIsPending) {
  const struct {
    const char* name;
    bool supplierFirst;
    // Runs inside the loop, after Open, so each function acts on the view that was just loaded. It
    // leaves one row pending in the dataset that data points to.
    std::function<void()> pending;
    ps::TClientDataSet* data;
  } cases[] = {
      {"a line in Alterar", true,
       [this] {
         Focus(form->dbgFornData);
         Press(form->sbtAlterar);
       },
       &form->cdsFornData},
      {"a new supplier", true,
       [this] {
         Focus(form->dbgPadrao);
         Press(form->sbtIncluir);
       },
       &form->cdsFornForn},
      {"a new date", false,
       [this] {
         Focus(form->dbgDataData);
         Press(form->sbtIncluir);
       },
       &form->cdsDataData},
      {"a new line of a date", false,
       [this] {
         Focus(form->dbgDataForn);
         Press(form->sbtIncluir);
       },
       &form->cdsDataForn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.supplierFirst);
    c.pending();
    // The state is kept for comparison because it differs by case: dsEdit after Alterar, dsInsert
    // after Incluir. A refused deletion must leave it as it was, not merely leave the row pending.
    const TDataSetState pending = c.data->State();
    ASSERT_TRUE(c.data->IsEditing());
    // Cleared only after the row is pending, so that a single call recorded from here on would
    // come from one of the deletion attempts.
    dialogs->ClearCalls();
    // Neither its button nor its menu item is offered, nor does Ctrl+Delete reach it; and the
    // command itself, should anything lead to it, refuses too.
    EXPECT_FALSE(form->sbtExcluir->Enabled());
    EXPECT_FALSE(form->mnuExcluir->Enabled());
    Press(form->sbtExcluir);
    Key(Qt::Key_Delete, Qt::ControlModifier);
    form->sbtExcluirClick(form->sbtExcluir);
    EXPECT_TRUE(dialogs->Calls().empty()) << "no question, no removal";
    EXPECT_EQ(c.data->State(), pending);
    EXPECT_EQ(Entries(QStringLiteral("01")), 5);
    // Cancelar asks before it drops the pending row; without this step the next case would start
    // with the form still locked.
    dialogs->Answer(ps::mrYes);
    Press(form->sbtCancelar);
    if (!c.supplierFirst) form->mnuFolhaDados->trigger();
  }
}

TEST_F(Commands, RemovingTheOnlyLineTakesTheSupplierOrTheDateOffItsList) {
  // Supplier-first: S3 has one date.
  Open(true);
  // Moving the master to S3 makes the detail show its single date, 12/03, which is the line
  // Excluir then removes.
  ASSERT_TRUE(form->cdsFornForn.Locate(kCdForneced, {QStringLiteral("S3")}));
  Focus(form->dbgFornData);
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  EXPECT_EQ(Column(form->cdsFornForn, kCdForneced), (QStringList{"S1", "S2"}));
  // With S3 gone the cursor stands on the first supplier, and the dates checked next are those of
  // S1, so the detail has followed the master.
  EXPECT_EQ(form->cdsFornForn.RecNo(), 1);
  EXPECT_EQ(Column(form->cdsFornData, kDtPrevSaida), (QStringList{"05/03/2024", "20/03/2024"}));
  ExpectToolbar(*form, kBrowseRows, "supplier gone");

  // Date-first: 20/03 has one supplier.
  form->mnuFormulario->trigger();
  // On 20/03 only S1 has an entry, so removing that line empties the date. The 12/03 date went
  // with S3 in the first half, which leaves 05/03 alone in the list.
  ASSERT_TRUE(form->cdsDataData.Locate(kDtPrevSaida, {Ole(2024, 3, 20)}));
  Focus(form->dbgDataForn);
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  EXPECT_EQ(Column(form->cdsDataData, kDtPrevSaida), QStringList{"05/03/2024"});
  // Of the five entries two are gone, S3 on 12/03 and S1 on 20/03. The three left are S1 and S2 on
  // 05/03 and S1 on 28/02.
  EXPECT_EQ(Entries(QStringLiteral("01")), 3);
}

TEST_F(Commands, RemovingASupplierIsBoundedByTheMonth) {
  Open(true);  // S1: 05/03, 20/03, and 28/02 outside
  Focus(form->dbgPadrao);
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  // The one row of S1 left is the February entry. It lies outside the month on screen, so the
  // deletion must not reach it, and the next check confirms its amount of 999 is untouched.
  EXPECT_EQ(Count(QStringLiteral("CDFORNECED = 'S1'")), 1);
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 2, 28)), 999);
  EXPECT_EQ(Column(form->cdsFornForn, kCdForneced), (QStringList{"S2", "S3"}));
  // The date-first view's current date no longer lists S1.
  EXPECT_EQ(Column(form->cdsDataForn, kCdForneced), QStringList{"S2"});
}

TEST_F(Commands, RemovingTheLastDateLeavesTheViewAsAFreshOpenOfAnEmptyMonth) {
  // Runs before Open and leaves company 01 with a single entry, S3 on 12/03, so removing that date
  // empties the month.
  Exec(QStringLiteral("DELETE FROM PREVSAIDA WHERE DTPREVSAIDA <> '2024-03-12'"));
  Open(false);
  ASSERT_EQ(form->cdsDataData.RecordCount(), 1);
  Focus(form->dbgDataData);
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  EXPECT_TRUE(form->cdsDataData.IsEmpty());
  // The detail has to be empty too; lines still shown here would belong to a date that no longer
  // exists.
  EXPECT_TRUE(Column(form->cdsDataForn, kCdForneced).isEmpty());
  ExpectToolbar(*form, kBrowseEmpty, "last date gone");
  EXPECT_EQ(Entries(QStringLiteral("01")), 0);
}

TEST_F(Commands, ARefusedLineDeletionRestoresTheLine) {
  Open(true);
  Focus(form->dbgFornData);
  // Another user changes the line meanwhile: the server refuses the stale deletion.
  Exec(
      QStringLiteral("UPDATE PREVSAIDA SET VRPREVSAIDA = 7 WHERE CDFORNECED = 'S1' AND DTPREVSAIDA "
                     "= '2024-03-05'"));
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  EXPECT_FALSE(dialogs->Errors().isEmpty());
  // The removed line is back with the amount the client had read, 100,00, and not the 7 now in the
  // table. Both lines of S1 are there, in their former order.
  EXPECT_EQ(Column(form->cdsFornData, kVrPrevSaida), (QStringList{"100,00", "250,50"}));
  EXPECT_EQ(form->cdsFornData.State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(dialogs->AviVisible());
}

TEST_F(Commands, VerificarShowsWhatAnotherClientAddedAndKeepsTheRow) {
  for (const bool supplierFirst : {true, false}) {
    SCOPED_TRACE(supplierFirst);
    TScreenEnvironment::Get().SeedEntries();
    Open(supplierFirst);
    ps::TClientDataSet& master = supplierFirst ? form->cdsFornForn : form->cdsDataData;
    // Leaves the first row, so that keeping the row can be told apart from simply landing on the
    // first one after the read. The cursor is now on S2 or on 12/03.
    master.Next();
    const QString key = Code(master, supplierFirst ? kCdForneced : kDtPrevSaida);
    // One insert serves both views: S4 is a fourth supplier and 01/03 a fourth date. As dates come
    // in order of day, 01/03 lands in front and 12/03 moves from the second to the third place, so
    // the row has to be found by its key and not by its number.
    Exec(
        QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"
                       " VALUES ('01', 'S4', '2024-03-01', 9)"));
    Press(form->sbtVerificar);
    EXPECT_EQ(master.RecordCount(), 4);
    EXPECT_EQ(Code(master, supplierFirst ? kCdForneced : kDtPrevSaida), key);
    if (!supplierFirst) form->mnuFolhaDados->trigger();
  }
}

// A line added to a master row already stored takes its place in the server's order (dates by
// day, suppliers by name), the cursor on it, whether Confirmar or a move off the row posts it.
TEST_F(Commands, ANewLineOfAStoredMasterRowTakesItsPlaceInOrder) {
  const struct {
    const char* name;
    bool supplierFirst;
    bool confirmar;  // else the row is left with Down
    // Dates are typed as eight digits, day first: 10032024 is 10/03/2024. The digits 98765432100
    // are the tax id of S4, which is how the supplier cases come to expect that code.
    QString typed;   // the line's key, then Tab, then the amount
    QString keyField;
    QString cursor;  // the key of the new line
    QStringList order;
  } cases[] = {
      {"a date of S1, Confirmar",
       true,
       true,
       QStringLiteral("10032024"),
       kDtPrevSaida,
       QStringLiteral("10/03/2024"),
       {"05/03/2024", "10/03/2024", "20/03/2024"}},
      {"a date of S1, Down",
       true,
       false,
       QStringLiteral("10032024"),
       kDtPrevSaida,
       QStringLiteral("10/03/2024"),
       {"05/03/2024", "10/03/2024", "20/03/2024"}},
      {"a supplier of 05/03, Confirmar",
       false,
       true,
       QStringLiteral("98765432100"),
       kCdForneced,
       QStringLiteral("S4"),
       {"S1", "S2", "S4"}},
      {"a supplier of 05/03, Down",
       false,
       false,
       QStringLiteral("98765432100"),
       kCdForneced,
       QStringLiteral("S4"),
       {"S1", "S2", "S4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the line the previous case stored; without it the Down case would enter the same
    // key a second time.
    TScreenEnvironment::Get().SeedEntries();
    Open(c.supplierFirst);
    ps::TClientDataSet& detail = c.supplierFirst ? form->cdsFornData : form->cdsDataForn;
    ps::TDBGrid* grid = c.supplierFirst ? form->dbgFornData : form->dbgDataForn;
    Focus(grid);
    Press(form->sbtIncluir);
    Keys(c.typed);
    Key(Qt::Key_Tab);
    // A date line has the amount right after its key, so one Tab is enough. A supplier line has
    // the name in between and needs a second.
    if (!c.supplierFirst) Key(Qt::Key_Tab);  // past the name
    Keys(QStringLiteral("7"));
    if (c.confirmar)
      Press(form->sbtConfirmar);
    else
      Key(Qt::Key_Down);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_EQ(detail.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Column(detail, c.keyField), c.order)
        << Column(detail, c.keyField).join(' ').toStdString();
    // The order alone would not show where the cursor is. The new date sits between two others, so
    // a cursor left on the first or last line fails here.
    EXPECT_EQ(Code(detail, c.keyField), c.cursor) << Code(detail, c.keyField).toStdString();
    EXPECT_EQ(Entries(QStringLiteral("01")), 6);
    if (!c.supplierFirst) form->mnuFolhaDados->trigger();
  }
}

TEST_F(Commands, AReReadThatComesBackEmptyLeavesToolbarAndDetailsAsAFreshOpen) {
  for (const bool supplierFirst : {true, false}) {
    SCOPED_TRACE(supplierFirst);
    TScreenEnvironment::Get().SeedEntries();
    Open(supplierFirst);
    // Empties the table behind the form's back, for every company; the seeding at the top of the
    // loop puts the rows back for the second view.
    Exec(QStringLiteral("DELETE FROM PREVSAIDA"));
    Press(form->sbtVerificar);
    ps::TClientDataSet& master = supplierFirst ? form->cdsFornForn : form->cdsDataData;
    ps::TClientDataSet& detail = supplierFirst ? form->cdsFornData : form->cdsDataForn;
    EXPECT_TRUE(master.IsEmpty());
    // The lines shown before the re-read belonged to a master row that is gone, so they must go as
    // well.
    EXPECT_TRUE(Column(detail, kVrPrevSaida).isEmpty());
    ExpectToolbar(*form, kBrowseEmpty, "emptied");
    if (!supplierFirst) form->mnuFolhaDados->trigger();
  }
}

TEST_F(Commands, CancelarAsksAndOnYesDropsThePendingRowAndReadsAgain) {
  Open(true);
  Focus(form->dbgFornData);
  Press(form->sbtAlterar);
  // Changes the amount in the editor, so that there is something to lose and the values checked
  // after the yes prove it was dropped.
  Keys(QStringLiteral("9"));
  dialogs->Answer(ps::mrNo, QStringLiteral("Deseja cancelar"));
  Press(form->sbtCancelar);
  EXPECT_EQ(form->cdsFornData.State(), TDataSetState::dsEdit);
  // Taken after the refused cancel, so the difference of one counts only the read that follows the
  // yes.
  const int reads = Calls(QStringLiteral("GetFornForn"));
  dialogs->Answer(ps::mrYes);
  Press(form->sbtCancelar);
  EXPECT_TRUE(dialogs->Unexpected().empty());
  EXPECT_EQ(form->cdsFornData.State(), TDataSetState::dsBrowse);
  // The typed 9 has left no trace: both amounts of S1 are those of the seed.
  EXPECT_EQ(Column(form->cdsFornData, kVrPrevSaida), (QStringList{"100,00", "250,50"}));
  EXPECT_TRUE(form->tshFormulario->isEnabled());
  EXPECT_TRUE(form->mnuFormulario->Enabled());
  EXPECT_EQ(Calls(QStringLiteral("GetFornForn")), reads + 1);  // Verificar
  ExpectToolbar(*form, kBrowseRows, "cancelled");
}

TEST_F(Commands, TheTabChangeChecksTheScopeAndReadsTheViewShownEveryTime) {
  LoadScope(QStringLiteral("01"), kMarch);
  // The menu item of the view already shown reads nothing.
  int reads = Calls(QStringLiteral("GetFornForn"));
  form->mnuFolhaDados->trigger();
  EXPECT_EQ(Calls(QStringLiteral("GetFornForn")), reads);
  // The other view is read anew, navigator and name display bound to it.
  reads = Calls(QStringLiteral("GetDataData"));
  form->mnuFormulario->trigger();
  EXPECT_EQ(Calls(QStringLiteral("GetDataData")), reads + 1);
  // Navigator and name display are shared by the two views, so the change must rebind both. Left
  // on the supplier dataset, they would move and show the hidden view.
  EXPECT_EQ(form->dbnPadrao->DataSource(), &form->dtsDataData);
  EXPECT_EQ(form->dbtNome->DataSource(), &form->dtsDataData);
  EXPECT_EQ(form->dbtNome->DataField(), kDtPrevSaida);
  EXPECT_TRUE(form->mnuFormulario->Checked());
  EXPECT_FALSE(form->mnuFolhaDados->Checked());
  ExpectToolbar(*form, kBrowseRows, "date-first");
  form->mnuFolhaDados->trigger();
  EXPECT_EQ(form->dbtNome->DataField(), kNmRazSocForn);
  EXPECT_EQ(form->dbtNome->text(), QStringLiteral("Alfa Comércio Ltda"));

  // An empty month stops the change with its message; painting goes on.
  Focus(form->depMes);
  // Emptied by code while the month has the focus, so the change handler is the one that meets the
  // empty month.
  form->depMes->clear();
  dialogs->ClearCalls();
  form->mnuFormulario->trigger();
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("Mês deve ser informado."));
  EXPECT_TRUE(HasFocus(form->depMes));
  // The refusal leaves the handler early; painting must be on again on that path too, or the form
  // would stay frozen on screen.
  EXPECT_TRUE(form->updatesEnabled());
}

// Ctrl+Tab and its kin pressed in a grid switch the view as the menu items and the tabs do:
// the change handler reads the view shown, refuses with the month empty, and a locked view
// is not reached.
TEST_F(Commands, PageKeysInAGridSwitchTheViewThroughTheChangeHandler) {
  LoadScope(QStringLiteral("01"), kMarch);
  // Forward and backward keys share one expectation because there are only two pages: from either
  // one, next and previous both lead to the other. Qt usually reports Shift+Tab as Key_Backtab, so
  // both spellings of that key are tried.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
  } keys[] = {{Qt::Key_Tab, Qt::ControlModifier},
              {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier},
              {Qt::Key_PageDown, Qt::ControlModifier},
              {Qt::Key_PageUp, Qt::ControlModifier},
              {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}};
  for (const auto& k : keys) {
    for (ps::TDBGrid* grid : {form->dbgPadrao, form->dbgFornData}) {
      SCOPED_TRACE(
          (QKeySequence(k.key | k.mods).toString() + u' ' + grid->objectName()).toStdString());
      // Each pass ends on the supplier-first page if all went well. This puts the page right after
      // a failed EXPECT, so one failure does not spoil the passes after it.
      if (form->pgcPadrao->ActivePage() != form->tshFolhaDados) form->mnuFolhaDados->trigger();
      Focus(grid);
      ASSERT_TRUE(HasFocus(grid));
      int reads = Calls(QStringLiteral("GetDataData"));
      // The read count must rise by exactly one: no rise would mean the page changed without its
      // handler, and two that the handler ran twice for one key.
      Key(k.key, k.mods);
      EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
      EXPECT_EQ(Calls(QStringLiteral("GetDataData")), reads + 1);
      EXPECT_TRUE(form->mnuFormulario->Checked());
      EXPECT_EQ(form->dbnPadrao->DataSource(), &form->dtsDataData);
      ExpectToolbar(*form, kBrowseRows, "date-first");
      // And back from the date-first view's grid.
      Focus(form->dbgDataForn);
      reads = Calls(QStringLiteral("GetFornForn"));
      Key(k.key, k.mods);
      EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
      EXPECT_EQ(Calls(QStringLiteral("GetFornForn")), reads + 1);
      EXPECT_TRUE(form->mnuFolhaDados->Checked());
      EXPECT_EQ(form->dbtNome->DataField(), kNmRazSocForn);
    }
  }
  EXPECT_TRUE(dialogs->Unexpected().empty());

  // While a line is being changed the other view is locked: the key reaches nothing.
  Focus(form->dbgFornData);
  Press(form->sbtAlterar);
  ASSERT_EQ(form->cdsFornData.State(), TDataSetState::dsEdit);
  // Unchanged reads together with the unchanged page show that the key was stopped before the
  // change handler, not undone after it.
  const int reads = Calls(QStringLiteral("GetDataData"));
  Key(Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(form->pgcPadrao->ActivePage(), form->tshFolhaDados);
  EXPECT_EQ(form->cdsFornData.State(), TDataSetState::dsEdit);
  EXPECT_EQ(Calls(QStringLiteral("GetDataData")), reads);
  // Ends the pending change, because the last part needs both views open again to show that the
  // empty month alone stops the switch.
  dialogs->Answer(ps::mrYes, QStringLiteral("Deseja cancelar"));
  Press(form->sbtCancelar);
  ASSERT_EQ(form->cdsFornData.State(), TDataSetState::dsBrowse);

  // An empty month (set behind the grid: leaving the month empty is refused) stops the
  // change with the handler's message, the focus on the month, painting resumed.
  Focus(form->dbgPadrao);
  form->depMes->clear();
  dialogs->ClearCalls();
  Key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("Mês deve ser informado."));
  EXPECT_TRUE(HasFocus(form->depMes));
  EXPECT_TRUE(form->updatesEnabled());
}

TEST_F(Commands, ProcurarMovesTheMasterAndImprimirOpensTheReportScreen) {
  Open(true);
  // The scripted search dialog answers with record 3. Suppliers come by name, so that is S3, and
  // the detail must follow to its only date, 12/03.
  dialogs->FindRecNo(3);
  Press(form->sbtProcurar);
  EXPECT_EQ(Code(form->cdsFornForn, kCdForneced), QStringLiteral("S3"));
  EXPECT_EQ(Column(form->cdsFornData, kDtPrevSaida), QStringList{"12/03/2024"});
  bool opened = false;
  // Has to be queued before the press: a modal screen keeps sbtImprimirClick from returning, and
  // the timer fires inside its event loop. If no modal screen is open, opened stays false and the
  // test fails. The variable is captured by reference and outlives the press.
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      opened = modal->objectName() == QStringLiteral("frmRelPrevSaida");
      modal->close();
    }
  });
  Press(form->sbtImprimir);
  EXPECT_TRUE(opened);
  EXPECT_FALSE(Cli_tsr01301::boIdCriado);
}

// The clerk's day across both views, with the server's table checked after each step.
TEST_F(Commands, AClerksDay) {
  // Open the month and register a new supplier with its first date.
  LoadScope(QStringLiteral("01"), kMarch);
  // After loading, the form is ready for a new supplier row. The tax id fills that row, and
  // Alt+PageDown then moves to the dates grid for its first line.
  Press(form->sbtIncluir);
  Keys(QStringLiteral("98765432100"));
  Key(Qt::Key_Tab);
  Key(Qt::Key_PageDown, Qt::AltModifier);
  Keys(QStringLiteral("27032024"));
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("300"));
  // One Confirmar stores the new supplier row and its date line together as a single entry, so the
  // count goes from 5 to 6.
  Press(form->sbtConfirmar);
  EXPECT_DOUBLE_EQ(Amount("01", "S4", Ole(2024, 3, 27)), 300);
  EXPECT_EQ(Entries(QStringLiteral("01")), 6);
  // Change the amount.
  Press(form->sbtAlterar);
  Keys(QStringLiteral("310"));
  Press(form->sbtConfirmar);
  EXPECT_DOUBLE_EQ(Amount("01", "S4", Ole(2024, 3, 27)), 310);
  // On the date-first tab, the new date lists it; another supplier joins that date.
  form->mnuFormulario->trigger();
  ASSERT_TRUE(form->cdsDataData.Locate(kDtPrevSaida, {Ole(2024, 3, 27)}));
  EXPECT_EQ(Column(form->cdsDataForn, kCdForneced), QStringList{"S4"});
  Focus(form->dbgDataForn);
  Press(form->sbtIncluir);
  // This is the tax id of S3, so S3 joins S4 on 27/03 and the count reaches 7. The two Tabs after
  // it pass the tax id and the name.
  Keys(QStringLiteral("45678901000123"));
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("45"));
  Press(form->sbtConfirmar);
  EXPECT_DOUBLE_EQ(Amount("01", "S3", Ole(2024, 3, 27)), 45);
  EXPECT_EQ(Entries(QStringLiteral("01")), 7);
  // Remove the 12/03 date altogether.
  ASSERT_TRUE(form->cdsDataData.Locate(kDtPrevSaida, {Ole(2024, 3, 12)}));
  Focus(form->dbgDataData);
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  EXPECT_EQ(Amount("01", "S3", Ole(2024, 3, 12)), -1);
  EXPECT_EQ(Entries(QStringLiteral("01")), 6);
  // Back on the supplier-first tab, re-read: S3 keeps only 27/03.
  form->mnuFolhaDados->trigger();
  ASSERT_TRUE(form->cdsFornForn.Locate(kCdForneced, {QStringLiteral("S3")}));
  // The re-read must keep the cursor on S3, which is not the first supplier, and show only the
  // date entered through the other view.
  Press(form->sbtVerificar);
  EXPECT_EQ(Code(form->cdsFornForn, kCdForneced), QStringLiteral("S3"));
  EXPECT_EQ(Column(form->cdsFornData, kDtPrevSaida), QStringList{"27/03/2024"});
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  // And print.
  QTimer::singleShot(0, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  Press(form->sbtImprimir);
  EXPECT_FALSE(Cli_tsr01301::boIdCriado);
}

}  // namespace pstest

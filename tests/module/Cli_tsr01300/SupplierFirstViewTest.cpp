// The supplier-first view driven as a clerk drives it: keys into the grids, column exits,
// the toolbar, against the real server.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "ScreenFixture.h"
#include "common/Exceptions.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

namespace pstest {

using ps::TDataSetState;
using namespace Cli_tsr01300;

// Checks how entries are created, changed, refused and locked when the suppliers fill a master
// grid (dbgPadrao over cdsFornForn) and the dates of the current supplier a detail grid
// (dbgFornData over cdsFornData). A test loads a company and month first, since the grids have no
// rows to work on before that; NewSupplier, TypeTaxId and NewDateLine, in that order, then lead to
// a pending date line under a pending supplier. Results are read from the dataset states, the
// recorded dialogs and the stored entries. Database and server are shared by the whole run, so
// loops that store entries seed them again on each pass. Some tests cross to the date-first page
// to hold both views to the same rule.
class SupplierFirstView : public ScreenTest {
 protected:
  // Incluir from the supplier list: a new supplier row, the focus on its tax id.
  void NewSupplier() {
    // The focus comes first because the same button serves both grids: pressed from dbgPadrao it
    // starts a supplier row, pressed from dbgFornData a date line.
    Focus(form->dbgPadrao);
    Press(form->sbtIncluir);
    ASSERT_EQ(form->cdsFornForn.State(), TDataSetState::dsInsert);
    ASSERT_TRUE(AtColumn(form->dbgPadrao, kNrInsJurForn));
  }
  // Types a tax id into the new supplier row and leaves the column with Tab.
  void TypeTaxId(const QString& taxId) {
    Keys(taxId);
    Key(Qt::Key_Tab);
  }
  // From the supplier list to its dates, a new date line started with Incluir; under a
  // new supplier (the toolbar follows it) by typing the date's first digit into the grid.
  void NewDateLine(const QString& firstDigit = QStringLiteral("0")) {
    Key(Qt::Key_PageDown, Qt::AltModifier);
    ASSERT_TRUE(HasFocus(form->dbgFornData));
    // The two branches leave the editor in different states. Under a new supplier firstDigit is
    // already in the date cell, so the caller types only the rest; under a listed supplier
    // firstDigit is ignored and the caller types the whole date.
    if (form->cdsFornForn.State() == TDataSetState::dsInsert) {
      Keys(firstDigit);
    } else {
      Press(form->sbtIncluir);
      ASSERT_TRUE(AtColumn(form->dbgFornData, kDtPrevSaida));
    }
    // Starting the line may be refused with a message, so the last error is printed with the
    // failure to show the reason.
    ASSERT_EQ(form->cdsFornData.State(), TDataSetState::dsInsert)
        << dialogs->LastError().toStdString();
  }
  // Gives the formatted text of the current supplier row, such as 987.654.321-00, where AsString
  // on the same field gives the bare 98765432100.
  QString MasterText(const QString& field) {
    return form->cdsFornForn.FieldByName(field).DisplayText();
  }
  // The count belongs to the server that the whole run shares, so it is useful only as a
  // difference: read it before the step and compare afterwards.
  int Calls(const QString& method) { return TScreenEnvironment::Get().CallCount(method); }
};

// ---- the typical entry -----------------------------------------------------------------------

TEST_F(SupplierFirstView, ANewSupplierIsRegisteredWithItsFirstDateAndAmount) {
  // The three ways of naming S4 must end in the same row. An empty typed value selects the branch
  // that uses the search instead of the keyboard.
  const struct {
    const char* name;
    QString typed;  // empty: picked with the search
  } cases[] = {
      {"digits", "98765432100"},
      {"as shown", "987.654.321-00"},
      {"search", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass stores an entry for S4. Without seeding again, the second pass would find the
    // supplier already in the month and be refused.
    TScreenEnvironment::Get().SeedEntries();
    LoadScope(QStringLiteral("01"), kMarch);
    NewSupplier();
    ExpectToolbar(*form, kEditing, "new supplier");
    if (c.typed.isEmpty()) {
      EXPECT_EQ(form->dbgPadrao->Column(0).ButtonStyle(), ps::cbsEllipsis);
      // The answer is scripted before the key is pressed, because the search runs during the key
      // press and needs its answer by then.
      dialogs->PickLocate(QStringLiteral("CDFORNECED"), {QStringLiteral("S4")});
      Key(Qt::Key_Return, Qt::ControlModifier);  // the cell's search button
      // The pick itself fills in the name and the code, before Tab leaves the column.
      EXPECT_EQ(MasterText(kNmRazSocForn), QStringLiteral("Dias Transportes"));
      EXPECT_EQ(form->cdsFornForn.FieldByName(QStringLiteral("CDFORNECED")).AsString(),
                QStringLiteral("S4"));
      Key(Qt::Key_Tab);
    } else {
      // A name typed meanwhile gives way to the register's.
      TypeTaxId(c.typed);
    }
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_EQ(MasterText(kNrInsJurForn), QStringLiteral("987.654.321-00"));
    // The field holds the digits only, whichever way the id was entered; the punctuation checked
    // just above belongs to the display.
    EXPECT_EQ(form->cdsFornForn.FieldByName(kNrInsJurForn).AsString(),
              QStringLiteral("98765432100"));
    EXPECT_EQ(MasterText(kNmRazSocForn), QStringLiteral("Dias Transportes"));
    EXPECT_EQ(form->cdsFornForn.FieldByName(QStringLiteral("IDTPIJURFORN")).AsString(),
              QStringLiteral("F"));

    // The digit 2 starts the line and the 5032024 typed next completes 25032024, that is
    // 25/03/2024.
    NewDateLine(QStringLiteral("2"));
    EXPECT_FALSE(form->dbgPadrao->isEnabled());
    Keys(QStringLiteral("5032024"));
    Key(Qt::Key_Tab);
    // The comma is the decimal separator: 1234,5 is stored as 1234.5 and shown as 1.234,50.
    Keys(QStringLiteral("1234,5"));
    Press(form->sbtConfirmar);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();

    EXPECT_DOUBLE_EQ(Amount("01", "S4", Ole(2024, 3, 25)), 1234.5);
    EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsBrowse);
    // S1, S2 and S3 have entries in March, so S4 makes four. The cursor must also stay on S4 after
    // the save, which the next check and the list of amounts rely on.
    EXPECT_EQ(form->cdsFornForn.RecordCount(), 4);
    EXPECT_EQ(form->cdsFornForn.FieldByName(QStringLiteral("CDFORNECED")).AsString(),
              QStringLiteral("S4"));
    EXPECT_EQ(Column(form->cdsFornData, kVrPrevSaida), QStringList{"1.234,50"});
    EXPECT_TRUE(form->dbgPadrao->isEnabled());
    EXPECT_TRUE(form->medCdEmpresa->isEnabled());
    EXPECT_TRUE(form->tshFormulario->isEnabled());
    ExpectToolbar(*form, kBrowseRows, "after the entry");
  }
}

TEST_F(SupplierFirstView, ASecondDateAndAnAmountChangeForAListedSupplier) {
  LoadScope(QStringLiteral("01"), kMarch);
  NewDateLine();  // S1, the first supplier
  Keys(QStringLiteral("28032024"));
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("10"));
  Press(form->sbtConfirmar);
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 28)), 10);
  EXPECT_TRUE(Column(form->cdsFornData, kDtPrevSaida).contains(QStringLiteral("28/03/2024")));

  // Alterar: only the amount of the line; its date is no longer checked.
  ASSERT_TRUE(form->cdsFornData.Locate(kDtPrevSaida, {Ole(2024, 3, 5)}));
  // Taken after the new date was confirmed, so that its own check is not counted and any increase
  // would come from the change of amount.
  const int dateChecks = Calls(QStringLiteral("GetDataMes"));
  Press(form->sbtAlterar);
  EXPECT_TRUE(AtColumn(form->dbgFornData, kVrPrevSaida));
  // The date is part of what identifies the stored entry, so the field is locked while the amount
  // is changed.
  EXPECT_TRUE(form->cdsFornData.FieldByName(kDtPrevSaida).ReadOnly);
  EXPECT_FALSE(form->tshFormulario->isEnabled());
  // The amount must round half up as a decimal, to 1,01. As a double, 1.005 lies slightly below
  // that value, so rounding the plain binary number to cents would give 1.00.
  Keys(QStringLiteral("1,005"));
  Press(form->sbtConfirmar);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), 1.01);
  EXPECT_EQ(Calls(QStringLiteral("GetDataMes")), dateChecks);
  EXPECT_EQ(form->cdsFornData.FieldByName(kVrPrevSaida).DisplayText(), QStringLiteral("1,01"));
}

// ---- the checks -----------------------------------------------------------------------------

TEST_F(SupplierFirstView, TheTaxIdIsCheckedWhenItsColumnIsLeft) {
  const struct {
    const char* name;
    QString typed;  // empty with pick: picked with the search
    QString pick;   // supplier code picked
    QString error;
  } cases[] = {
      {"not registered", "11111111111", "", "Fornecedor não cadastrado."},
      {"already in the month, typed", "11.222.333/0001-81", "",
       "Fornecedor já cadastrado para empresa e data informadas."},
      {"already in the month, picked", "", "S2",
       "Fornecedor já cadastrado para empresa e data informadas."},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadScope(QStringLiteral("01"), kMarch);
    NewSupplier();
    // Clears the recorded dialogs so that LastError below is about this case alone; for the empty
    // tax id it must then be an empty text.
    dialogs->ClearCalls();
    if (!c.pick.isEmpty()) {
      dialogs->PickLocate(QStringLiteral("CDFORNECED"), {c.pick});
      Key(Qt::Key_Return, Qt::ControlModifier);
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << "nothing is checked at the pick";
      Key(Qt::Key_Tab);
    } else {
      TypeTaxId(c.typed);
    }
    EXPECT_EQ(dialogs->LastError(), c.error);
    EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsInsert);
    // Refused: the clerk stays on the tax id; accepted (empty): the column is left.
    EXPECT_EQ(AtColumn(form->dbgPadrao, kNrInsJurForn), !c.error.isEmpty());
    // A refused supplier gives no date line: typed, it has no code yet and the line is
    // refused without a word; picked, it is checked again and refused again.
    if (!c.error.isEmpty()) {
      dialogs->ClearCalls();
      Key(Qt::Key_PageDown, Qt::AltModifier);
      ASSERT_TRUE(HasFocus(form->dbgFornData));
      Keys(QStringLiteral("0"));
      EXPECT_NE(form->cdsFornData.State(), TDataSetState::dsInsert);
      EXPECT_EQ(dialogs->LastError(), c.pick.isEmpty() ? QString() : c.error);
    }
    // The supplier row is still pending at this point in all the cases, so it is dropped before
    // the next pass loads the scope again.
    form->cdsFornForn.Cancel();
  }
}

// The pick of S4 would pass the check, as S4 has no entry. The tax id typed over it belongs to S2,
// which has one on 05/03, so the refusal shows that the check went by the text in the cell and not
// by the supplier picked earlier.
TEST_F(SupplierFirstView, APickedSupplierTypedOverIsCheckedForWhatTheCellShows) {
  LoadScope(QStringLiteral("01"), kMarch);
  NewSupplier();
  dialogs->PickLocate(QStringLiteral("CDFORNECED"), {QStringLiteral("S4")});
  Key(Qt::Key_Return, Qt::ControlModifier);
  // Typed over without leaving the column, then straight to the dates by mouse.
  Key(Qt::Key_F2);
  QLineEdit* editor = form->dbgPadrao->Editor();
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  Keys(QStringLiteral("12345678909"));  // S2, already in the month
  // No Tab is sent: the edit is left by moving the focus to the other grid, so the column exit
  // cannot be what settles the typed text beforehand.
  Focus(form->dbgFornData);
  Keys(QStringLiteral("0"));  // a first date digit starts the line
  EXPECT_EQ(dialogs->LastError(),
            QStringLiteral("Fornecedor já cadastrado para empresa e data informadas."));
  EXPECT_NE(form->cdsFornData.State(), TDataSetState::dsInsert);
  EXPECT_TRUE(AtColumn(form->dbgPadrao, kNrInsJurForn));
}

TEST_F(SupplierFirstView, ANewDateMustLieInTheMonthAndBeNewForTheSupplier) {
  // Both ends of the month are accepted, 01/03 and 31/03. The refused dates are its neighbours,
  // 29/02 (2024 is a leap year, so the date exists) and 01/04, and then 20/03, which S1 already
  // has.
  const struct {
    QString typed, error;
  } cases[] = {
      {"01032024", ""},
      {"31032024", ""},
      {"29022024", "Data deve estar dentro do mês informado."},
      {"01042024", "Data deve estar dentro do mês informado."},
      {"20032024", "Data já cadastrada para empresa e fornecedor informados."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    TScreenEnvironment::Get().SeedEntries();
    LoadScope(QStringLiteral("01"), kMarch);  // on S1
    // S1 is a listed supplier, so this presses Incluir and types nothing; the eight digits of the
    // case make up the whole date.
    NewDateLine();
    dialogs->ClearCalls();
    dialogs->focusAtError.clear();
    Keys(c.typed);
    Key(Qt::Key_Tab);
    EXPECT_EQ(dialogs->LastError(), c.error);
    if (c.error.isEmpty()) {
      EXPECT_TRUE(AtColumn(form->dbgFornData, kVrPrevSaida));
      Keys(QStringLiteral("5"));
      Press(form->sbtConfirmar);
      const QDate d = QDate::fromString(c.typed, QStringLiteral("ddMMyyyy"));
      EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(d.year(), d.month(), d.day())), 5);
    } else {
      EXPECT_TRUE(AtColumn(form->dbgFornData, kDtPrevSaida));
      EXPECT_EQ(form->cdsFornData.State(), TDataSetState::dsInsert);
      // A refused line stays pending, so it is dropped here. The five entries are those seeded for
      // company 01, the one of 28/02 included, which shows that nothing was stored.
      Key(Qt::Key_Escape);
      EXPECT_EQ(Entries(QStringLiteral("01")), 5);
    }
  }
}

TEST_F(SupplierFirstView, TheAmountMustBeAboveZeroOnceRounded) {
  // The limit applies to the rounded amount: 0,004 becomes 0,00 and is refused, while 2,344 is
  // stored as 2.34. In the refused cases the stored value must remain the seeded 100.
  const struct {
    QString typed, error;
    double stored;
  } cases[] = {
      {"0,004", "Valor deve ser maior que zero.", 100},
      {"0", "Valor deve ser maior que zero.", 100},
      {"", "Valor deve ser informado.", 100},
      {"1,005", "", 1.01},
      {"2,344", "", 2.34},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    TScreenEnvironment::Get().SeedEntries();
    LoadScope(QStringLiteral("01"), kMarch);
    Focus(form->dbgFornData);
    Press(form->sbtAlterar);
    Key(Qt::Key_F2);
    ASSERT_NE(form->dbgFornData->Editor(), nullptr);
    // The old amount is removed by hand because the empty case types nothing; otherwise the cell
    // would keep its 100 and the missing amount would not be tested.
    form->dbgFornData->Editor()->selectAll();
    Key(Qt::Key_Backspace);
    Keys(c.typed);
    dialogs->ClearCalls();
    dialogs->focusAtError.clear();
    Press(form->sbtConfirmar);
    EXPECT_EQ(dialogs->LastError(), c.error);
    EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), c.stored);
    if (!c.error.isEmpty()) {
      EXPECT_EQ(form->cdsFornData.State(), TDataSetState::dsEdit);
      EXPECT_TRUE(AtColumn(form->dbgFornData, kVrPrevSaida));
      // A refusal leaves the line in edit, so it is abandoned before the next pass seeds and loads
      // again.
      Key(Qt::Key_Escape);
    }
  }
}

TEST_F(SupplierFirstView, ConfirmarOfANewSupplierWithoutADateAsksForTheDate) {
  LoadScope(QStringLiteral("01"), kMarch);
  NewSupplier();
  TypeTaxId(QStringLiteral("98765432100"));
  // The focus is recorded at each error, so earlier records are dropped to make the first one
  // belong to this button press.
  dialogs->focusAtError.clear();
  Press(form->sbtConfirmar);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("Data deve ser informada."));
  // Message first, then the focus.
  EXPECT_FALSE(HasFocusOf(dialogs->focusAtError.value(0), form->dbgFornData));
  EXPECT_TRUE(AtColumn(form->dbgFornData, kDtPrevSaida));
  EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsInsert);
}

// Leaving the row posts it, a different path from Confirmar. The message is the same, but here the
// focus is already on the dates when it appears, while Confirmar moves it afterwards.
TEST_F(SupplierFirstView, PostingTheNewSupplierRowByItselfDemandsADateAndAnAmount) {
  LoadScope(QStringLiteral("01"), kMarch);
  NewSupplier();
  Keys(QStringLiteral("98765432100"));
  dialogs->focusAtError.clear();
  // Up moves off the new row: the row would be posted.
  Key(Qt::Key_Up);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("Data deve ser informada."));
  // The focus was placed before the message.
  EXPECT_TRUE(HasFocusOf(dialogs->focusAtError.value(0), form->dbgFornData));
  EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsInsert);
  // Three listed suppliers and the new row, which is still pending and not lost by the refused
  // move.
  EXPECT_EQ(form->cdsFornForn.RecordCount(), 4);
}

TEST_F(SupplierFirstView, AStoredEntryIsNeverMovedToAnotherDateOrSupplier) {
  // In Alterar the clerk goes back to the key columns of S1's 05/03 line and types over them,
  // tries the supplier search there, then confirms: the entry stays where it is.
  const struct {
    // The column counts follow the grids: in the supplier-first detail the date is one step before
    // the amount; in the date-first detail the name is one step before it and the tax id two.
    const char* name;
    bool dateFirst;
    int columnsBack;  // Shift+Tab from the amount to the key column
    QString typed;
  } cases[] = {
      {"the date, supplier first", false, 1, "06032024"},
      {"the tax id, date first", true, 2, "98765432100"},
      {"the name, date first", true, 1, "Outro"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadScope(QStringLiteral("01"), kMarch);
    if (c.dateFirst) form->mnuFormulario->trigger();
    ps::TDBGrid* grid = c.dateFirst ? form->dbgDataForn : form->dbgFornData;
    Focus(grid);
    Press(form->sbtAlterar);
    ASSERT_TRUE(AtColumn(grid, kVrPrevSaida));
    for (int i = 0; i < c.columnsBack; ++i) Key(Qt::Key_Backtab, Qt::ShiftModifier);
    dialogs->ClearCalls();
    Keys(c.typed);
    // On a new supplier row this key opens the search. Here it must open none, as picking a
    // supplier would change whose entry this is.
    Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::Pesquisar), 0);
    Press(form->sbtConfirmar);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), 100);
    // Amount gives -1 where no such entry exists. The day typed and the supplier typed must both
    // be absent, while 05/03 of S1 keeps its 100.
    EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 6)), -1);
    EXPECT_DOUBLE_EQ(Amount("01", "S4", Ole(2024, 3, 5)), -1);
    EXPECT_EQ(Entries(QStringLiteral("01")), 5);
    // Back to the supplier-first page, as the next case may need that page in front.
    if (c.dateFirst) form->mnuFolhaDados->trigger();
  }
}

// Typing into a browsing master grid must not put it in edit. The supplier grid and the date grid
// of the other page are both tried, since a changed master row would alter the key of the entries
// below it.
TEST_F(SupplierFirstView, RowsOfTheMastersAreNeverEdited) {
  LoadScope(QStringLiteral("01"), kMarch);
  Focus(form->dbgPadrao);
  Keys(QStringLiteral("x"));
  EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsBrowse);
  form->pgcPadrao->SetActivePage(form->tshFormulario);
  Focus(form->dbgDataData);
  Keys(QStringLiteral("1"));
  EXPECT_EQ(form->cdsDataData.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(dialogs->Errors().isEmpty());
}

// ---- locks -------------------------------------------------------------------------------------

TEST_F(SupplierFirstView, EachSituationLocksWhatItShould) {
  LoadScope(QStringLiteral("01"), kMarch);
  // The scope is loaded once for all the cases, so each one starts from the state the previous one
  // was cancelled back to. The flags say what stays enabled, and button whether the tax id column
  // offers its search, which is so only while a new supplier is pending.
  const struct {
    const char* name;
    std::function<void()> enter;
    bool masterGrid, otherPage, header, button;
    TToolbar toolbar;
  } cases[] = {
      {"browsing", [] {}, true, true, true, false, kBrowseRows},
      {"new supplier", [&] { NewSupplier(); }, true, false, false, true, kEditing},
      {"date line under a new supplier",
       [&] {
         NewSupplier();
         TypeTaxId(QStringLiteral("98765432100"));
         NewDateLine();
       },
       false, false, false, true, kEditing},
      {"date line of a listed supplier", [&] { NewDateLine(); }, false, false, false, false,
       kEditing},
      {"amount of a listed supplier",
       [&] {
         Focus(form->dbgFornData);
         Press(form->sbtAlterar);
       },
       false, false, false, false, kEditing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.enter();
    EXPECT_EQ(form->dbgPadrao->isEnabled(), c.masterGrid);
    EXPECT_EQ(form->tshFormulario->isEnabled(), c.otherPage);
    EXPECT_EQ(form->mnuFormulario->Enabled(), c.otherPage);
    for (QWidget* w :
         {static_cast<QWidget*>(form->medCdEmpresa), static_cast<QWidget*>(form->btpEmpresa),
          static_cast<QWidget*>(form->depMes), static_cast<QWidget*>(form->dbnPadrao)})
      EXPECT_EQ(w->isEnabled(), c.header) << w->objectName().toStdString();
    EXPECT_EQ(form->dbgPadrao->Column(0).ButtonStyle(), c.button ? ps::cbsEllipsis : ps::cbsNone);
    ExpectToolbar(*form, c.toolbar, c.name);
    // Esc drops the line, then the new supplier.
    for (int i = 0; i < 2; ++i) {
      if (form->cdsFornData.IsEditing())
        form->cdsFornData.Cancel();
      else if (form->cdsFornForn.IsEditing())
        form->cdsFornForn.Cancel();
    }
    EXPECT_TRUE(form->dbgPadrao->isEnabled());
    EXPECT_TRUE(form->medCdEmpresa->isEnabled());
    EXPECT_TRUE(form->tshFormulario->isEnabled());
  }
}

TEST_F(SupplierFirstView, CancellingAPendingNewSupplierRefillsTheDatesOfTheCurrentOne) {
  LoadScope(QStringLiteral("01"), kMarch);
  // Moving off the first row makes the check meaningful: after the cancel the cursor must return
  // to S2, not to the top of the list.
  form->cdsFornForn.Next();  // S2
  NewSupplier();
  EXPECT_TRUE(form->cdsFornData.IsEmpty());
  Key(Qt::Key_Escape);
  EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(form->cdsFornForn.FieldByName(QStringLiteral("CDFORNECED")).AsString(),
            QStringLiteral("S2"));
  // S2 has a single date in March. The list was emptied for the new supplier, so finding the date
  // again proves the refill.
  EXPECT_EQ(Column(form->cdsFornData, kDtPrevSaida), QStringList{"05/03/2024"});
  ExpectToolbar(*form, kBrowseRows, "cancelled");
}

// ---- keys ------------------------------------------------------------------------------------

TEST_F(SupplierFirstView, CtrlDeleteDeletesNothingInAnyGrid) {
  LoadScope(QStringLiteral("01"), kMarch);
  const struct {
    ps::TDBGrid* grid;
    bool supplierFirst;
    ps::TClientDataSet* data;
  } grids[] = {
      {form->dbgPadrao, true, &form->cdsFornForn},
      {form->dbgFornData, true, &form->cdsFornData},
      {form->dbgDataData, false, &form->cdsDataData},
      {form->dbgDataForn, false, &form->cdsDataForn},
  };
  for (const auto& g : grids) {
    SCOPED_TRACE(g.grid->objectName().toStdString());
    // The page is shown before the focus is set, because a widget on a hidden page cannot take the
    // keyboard focus.
    form->pgcPadrao->SetActivePage(g.supplierFirst ? form->tshFolhaDados : form->tshFormulario);
    Focus(g.grid);
    const int rows = g.data->RecordCount();
    dialogs->ClearCalls();
    Key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(g.data->RecordCount(), rows);
    EXPECT_TRUE(dialogs->Calls().empty()) << "no question, no removal";
    EXPECT_EQ(Entries(QStringLiteral("01")), 5);
  }
}

TEST_F(SupplierFirstView, AMinusSignCannotBeTyped) {
  LoadScope(QStringLiteral("01"), kMarch);
  const struct {
    ps::TDBGrid* grid;
    bool supplierFirst;
    ps::TClientDataSet* data;
    QString field;
  } grids[] = {
      {form->dbgPadrao, true, &form->cdsFornForn, kNrInsJurForn},
      {form->dbgFornData, true, &form->cdsFornData, kVrPrevSaida},
      {form->dbgDataForn, false, &form->cdsDataForn, kVrPrevSaida},
  };
  for (const auto& g : grids) {
    SCOPED_TRACE(g.grid->objectName().toStdString());
    form->pgcPadrao->SetActivePage(g.supplierFirst ? form->tshFolhaDados : form->tshFormulario);
    Focus(g.grid);
    g.grid->SetSelectedIndex(ps::IndiceCol(*g.grid, g.field));
    // Supplier rows are editable only while new, so that grid needs Incluir; the detail grids open
    // their current line with Alterar.
    if (g.data == &form->cdsFornForn)
      Press(form->sbtIncluir);
    else
      Press(form->sbtAlterar);
    ASSERT_TRUE(g.data->IsEditing());
    Key(Qt::Key_F2);
    // Emptied first so that the text compared below is just what was typed: of -12 the sign is
    // dropped and the digits stay.
    if (QLineEdit* editor = g.grid->Editor()) editor->clear();
    Keys(QStringLiteral("-12"));
    ASSERT_NE(g.grid->Editor(), nullptr);
    EXPECT_EQ(g.grid->Editor()->text(), QStringLiteral("12"));
    Key(Qt::Key_Escape);
    g.data->Cancel();
  }
}

TEST_F(SupplierFirstView, AltPageKeysMoveBetweenTheGridsOfAViewOnlyToAnEnabledGrid) {
  LoadScope(QStringLiteral("01"), kMarch);
  Focus(form->dbgPadrao);
  Key(Qt::Key_PageDown, Qt::AltModifier);
  EXPECT_TRUE(HasFocus(form->dbgFornData));
  Key(Qt::Key_PageUp, Qt::AltModifier);
  EXPECT_TRUE(HasFocus(form->dbgPadrao));
  EXPECT_EQ(form->cdsFornForn.RecNo(), 1);
  // Without Alt, Page Down keeps its meaning in the grid.
  Key(Qt::Key_PageDown);
  EXPECT_TRUE(HasFocus(form->dbgPadrao));
  // The list has three suppliers, so a page down lands on the last one.
  EXPECT_EQ(form->cdsFornForn.RecNo(), 3);
  // A date line pending disables the supplier grid: Alt+Page Up stays.
  form->cdsFornForn.First();
  NewDateLine();
  Key(Qt::Key_PageUp, Qt::AltModifier);
  EXPECT_TRUE(HasFocus(form->dbgFornData));
  form->cdsFornData.Cancel();

  form->pgcPadrao->SetActivePage(form->tshFormulario);
  Focus(form->dbgDataData);
  Key(Qt::Key_PageDown, Qt::AltModifier);
  EXPECT_TRUE(HasFocus(form->dbgDataForn));
  Key(Qt::Key_PageUp, Qt::AltModifier);
  EXPECT_TRUE(HasFocus(form->dbgDataData));
  // Disabled by hand to try the rule in the downward direction too; it is enabled again below
  // because the form is still in use.
  form->dbgDataForn->setEnabled(false);
  Key(Qt::Key_PageDown, Qt::AltModifier);
  EXPECT_TRUE(HasFocus(form->dbgDataData));
  form->dbgDataForn->setEnabled(true);
}

// ---- the scope and the server --------------------------------------------------------------

TEST_F(SupplierFirstView, ChangingTheScopeByMouseDropsTheViewsUntilTheHeaderIsLeft) {
  // Company 02 has only S2 in March, hence one supplier, and April has no entries, hence none.
  // Both clicks change the scope while the focus is in a detail grid, outside the header.
  const struct {
    const char* name;
    std::function<void()> click;
    QString company, month;
    int suppliers;  // read after the header is left again
    bool keepsFocus;
  } cases[] = {
      {"company search",
       [&] {
         dialogs->PickLocate(QStringLiteral("CDEMPRESA"), {QStringLiteral("02")});
         Press(form->btpEmpresa);
       },
       "02", kMarch, 1, true},
      // The arrow itself takes no focus; its edit may take it.
      {"month arrow",
       [&] {
         // In 15/03/2024 position 3 is the start of the month part, so the arrow raises the month
         // and gives 15/04/2024.
         form->depMes->setCursorPosition(3);  // the month
         Press(form->depMes->findChild<QToolButton*>(QStringLiteral("btnAumentar")));
       },
       "01", "15/04/2024", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadScope(QStringLiteral("01"), kMarch);
    Focus(form->dbgFornData);
    c.click();
    if (c.keepsFocus) {
      EXPECT_TRUE(HasFocus(form->dbgFornData)) << "the click took no focus";
    }
    EXPECT_EQ(form->depMes->Text(), c.month);
    EXPECT_EQ(form->medCdEmpresa->Text(), c.company);
    EXPECT_FALSE(form->cdsFornForn.Active());
    EXPECT_FALSE(form->cdsFornData.Active());
    EXPECT_FALSE(form->cdsDataData.Active());
    ExpectToolbar(*form, kAllOff, "scope changed");
    // Through the header again: the new scope is read.
    Focus(form->depMes);
    Focus(form->dbgPadrao);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_EQ(form->cdsFornForn.RecordCount(), c.suppliers);
  }
}

TEST_F(SupplierFirstView, AServerRefusalDuringTheSupplierCheckKeepsTheClerkOnTheTaxId) {
  LoadScope(QStringLiteral("01"), kMarch);
  NewSupplier();
  TScreenEnvironment::Get().RefuseCompany01(true);
  TypeTaxId(QStringLiteral("98765432100"));
  // The refusal is lifted before the checks, so that it covers only the Tab and does not reach
  // later calls or, the server being shared, later tests.
  TScreenEnvironment::Get().RefuseCompany01(false);
  EXPECT_TRUE(dialogs->LastError().contains(QStringLiteral("não tem acesso à empresa 01")))
      << dialogs->LastError().toStdString();
  EXPECT_TRUE(AtColumn(form->dbgPadrao, kNrInsJurForn));
  EXPECT_EQ(form->cdsFornForn.State(), TDataSetState::dsInsert);
  // With no answer from the server the supplier code must stay empty, so the row cannot pass for a
  // checked one.
  EXPECT_TRUE(form->cdsFornForn.FieldByName(QStringLiteral("CDFORNECED")).IsNull());
  // With the server answering again the same tax id passes.
  Key(Qt::Key_Tab);
  EXPECT_EQ(MasterText(kNmRazSocForn), QStringLiteral("Dias Transportes"));
}

TEST_F(SupplierFirstView, ARefusedRefillLeavesTheToolbarWithTheMaster) {
  LoadScope(QStringLiteral("01"), kMarch);
  Focus(form->dbgPadrao);
  TScreenEnvironment::Get().RefuseCompany01(true);
  // Moves from S1 to S2, whose dates are then requested and refused. The master keeps its new
  // position, and the detail must be empty rather than go on showing the dates of S1.
  Key(Qt::Key_Down);
  TScreenEnvironment::Get().RefuseCompany01(false);
  EXPECT_FALSE(dialogs->Errors().isEmpty());
  EXPECT_EQ(form->cdsFornForn.RecNo(), 2);
  EXPECT_TRUE(form->cdsFornData.IsEmpty());
  ExpectToolbar(*form, kBrowseRows, "refused refill");
  // The refill is over: the marker is down, so a line started next leads the toolbar.
  EXPECT_EQ(form->cdsFornForn.Tag, 0);
  // The next successful refill clears the marker.
  Key(Qt::Key_Down);
  EXPECT_EQ(form->cdsFornForn.Tag, 0);
  // The second move reaches S3, whose only March entry is on 12/03, so the refill works again
  // after a refused one.
  EXPECT_EQ(Column(form->cdsFornData, kDtPrevSaida), QStringList{"12/03/2024"});
}

}  // namespace pstest

// The date-first view driven as a clerk drives it: keys into the grids, column exits, the
// toolbar, against the real server.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "ScreenFixture.h"
#include "common/Exceptions.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>

namespace pstest {

using ps::TDataSetState;
using namespace Cli_tsr01300;

// Plays the clerk's way through the date-first view, with helpers that build on each other:
// OpenDates shows the month, NewDate starts a date row, NewLine moves on to the suppliers and
// types a first digit, and SupplierAndAmount completes that line. The order matters, since each
// helper starts from the focus and dataset states the one before it leaves. Their ASSERTs end only
// the helper, so a test goes on after a failure in one.
class DateFirstView : public ScreenTest {
 protected:
  void OpenDates(const QString& month = kMarch) {
    LoadScope(QStringLiteral("01"), month);
    // Sets the page directly instead of going through the menu item. The tests that loop call this
    // again for each case, so it has to work with the date-first page already shown.
    form->pgcPadrao->SetActivePage(form->tshFormulario);
    Focus(form->dbgDataData);
  }
  // Incluir from the date list: a new date row, the focus on its date.
  void NewDate() {
    Focus(form->dbgDataData);
    Press(form->sbtIncluir);
    ASSERT_EQ(form->cdsDataData.State(), TDataSetState::dsInsert);
    ASSERT_TRUE(AtColumn(form->dbgDataData, kDtPrevSaida));
  }
  // From the date list to its suppliers, a new line started: with Incluir on a listed date,
  // by typing the tax id's first digit under a new date (the toolbar follows the date).
  void NewLine(const QString& firstDigit) {
    // Types only the first digit, so callers split the tax id: 987.654.321-00 goes in as 9 here
    // and 87.654.321-00 afterwards. Under a new date that digit itself has to start the line; on a
    // listed date Incluir has already done so.
    Key(Qt::Key_PageDown, Qt::AltModifier);
    ASSERT_TRUE(HasFocus(form->dbgDataForn));
    if (form->cdsDataData.State() == TDataSetState::dsInsert) {
      Keys(firstDigit);
    } else {
      Press(form->sbtIncluir);
      ASSERT_TRUE(AtColumn(form->dbgDataForn, kNrInsJurForn));
      Keys(firstDigit);
    }
    ASSERT_EQ(form->cdsDataForn.State(), TDataSetState::dsInsert)
        << dialogs->LastError().toStdString();
  }
  // Types the rest of a tax id, leaves its column, goes on to the amount and types it.
  void SupplierAndAmount(const QString& restOfTaxId, const QString& amount) {
    // The first Tab leaves the tax id, which looks the supplier up, and the second passes the
    // name. A refused tax id keeps the focus in its column, so the ASSERT on the amount column
    // fails and prints the refusal.
    Keys(restOfTaxId);
    Key(Qt::Key_Tab);
    Key(Qt::Key_Tab);
    ASSERT_TRUE(AtColumn(form->dbgDataForn, kVrPrevSaida)) << dialogs->LastError().toStdString();
    Keys(amount);
  }
  // Gives the date as the grid displays it, dd/MM/yyyy, whatever the dataset's state, so a date
  // not yet posted can be checked too.
  QString Date() { return form->cdsDataData.FieldByName(kDtPrevSaida).DisplayText(); }
};

// ---- a new date with its suppliers ----------------------------------------------------------

TEST_F(DateFirstView, ANewDateGetsATypedAndASearchedSupplierAndAnAmountChange) {
  OpenDates();
  NewDate();
  Keys(QStringLiteral("25032024"));
  ExpectToolbar(*form, kEditing, "new date");
  // The first supplier typed as the grid shows it, with its punctuation.
  NewLine(QStringLiteral("9"));
  // With the first line under way the date grid is locked, so the date cannot be changed or left
  // while an entry is being made for it.
  EXPECT_FALSE(form->dbgDataData->isEnabled());
  SupplierAndAmount(QStringLiteral("87.654.321-00"), QStringLiteral("50"));
  EXPECT_EQ(form->cdsDataForn.FieldByName(kNmRazSocForn).AsString(),
            QStringLiteral("Dias Transportes"));
  // The punctuation is no hindrance to the lookup: the code S4 and the name both come from the tax
  // id just typed.
  EXPECT_EQ(form->cdsDataForn.FieldByName(kCdForneced).AsString(), QStringLiteral("S4"));
  Press(form->sbtConfirmar);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_DOUBLE_EQ(Amount("01", "S4", Ole(2024, 3, 25)), 50);
  // The list read again, on the new date.
  EXPECT_EQ(form->cdsDataData.State(), TDataSetState::dsBrowse);
  // The new date comes last only because 25/03 is later than the three seeded dates; the check on
  // the current date shows the cursor went with it.
  EXPECT_EQ(Column(form->cdsDataData, kDtPrevSaida),
            (QStringList{"05/03/2024", "12/03/2024", "20/03/2024", "25/03/2024"}));
  EXPECT_EQ(Date(), QStringLiteral("25/03/2024"));
  EXPECT_EQ(Column(form->cdsDataForn, kNmRazSocForn), QStringList{"Dias Transportes"});
  EXPECT_TRUE(form->dbgDataData->isEnabled());
  EXPECT_TRUE(form->tshFolhaDados->isEnabled());

  // The second supplier of the date, picked with the search.
  Focus(form->dbgDataForn);
  Press(form->sbtIncluir);
  ASSERT_EQ(form->cdsDataForn.State(), TDataSetState::dsInsert);
  // The search button is there only while a line is being added; after the Confirmar below the
  // column has none again.
  EXPECT_EQ(form->dbgDataForn->Column(0).ButtonStyle(), ps::cbsEllipsis);
  // The pick must be scripted before Ctrl+Return, because that key opens the search and takes its
  // answer at once.
  dialogs->PickLocate(QStringLiteral("CDFORNECED"), {QStringLiteral("S2")});
  Key(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(form->cdsDataForn.FieldByName(kNmRazSocForn).AsString(),
            QStringLiteral("Beatriz Souza"));
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("20"));
  Press(form->sbtConfirmar);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_DOUBLE_EQ(Amount("01", "S2", Ole(2024, 3, 25)), 20);
  EXPECT_EQ(form->dbgDataForn->Column(0).ButtonStyle(), ps::cbsNone);

  // Alterar: the amount only.
  ASSERT_TRUE(form->cdsDataForn.Locate(kCdForneced, {QStringLiteral("S4")}));
  Press(form->sbtAlterar);
  EXPECT_TRUE(AtColumn(form->dbgDataForn, kVrPrevSaida));
  EXPECT_TRUE(form->cdsDataForn.FieldByName(kNrInsJurForn).ReadOnly);
  EXPECT_TRUE(form->cdsDataForn.FieldByName(kNmRazSocForn).ReadOnly);
  EXPECT_FALSE(form->tshFolhaDados->isEnabled());
  // The comma is the decimal sign: 1,5 is stored as 1.5 and shown as 1,50 in the other view.
  Keys(QStringLiteral("1,5"));
  Press(form->sbtConfirmar);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_DOUBLE_EQ(Amount("01", "S4", Ole(2024, 3, 25)), 1.5);

  // Through the header again, in the supplier-first view: both entries under their suppliers.
  Focus(form->medCdEmpresa);
  form->pgcPadrao->SetActivePage(form->tshFolhaDados);
  Focus(form->dbgPadrao);
  ASSERT_TRUE(form->cdsFornForn.Locate(kCdForneced, {QStringLiteral("S4")}));
  EXPECT_EQ(Column(form->cdsFornData, kVrPrevSaida), QStringList{"1,50"});
  ASSERT_TRUE(form->cdsFornForn.Locate(kCdForneced, {QStringLiteral("S2")}));
  // S2 now has its seeded date, 05/03, and the one picked through the search, 25/03.
  EXPECT_EQ(Column(form->cdsFornData, kDtPrevSaida), (QStringList{"05/03/2024", "25/03/2024"}));
}

// ---- the checks -----------------------------------------------------------------------------

TEST_F(DateFirstView, ANewDateMustLieInTheMonthAndBeUnusedByTheCompany) {
  // The first and last day of March count as inside, while 29/02 and 01/04 are the nearest days
  // outside. 12/03 lies in the month but already has the entry of S3.
  const struct {
    QString typed, error;
  } cases[] = {
      // Accepted: leaving the new row asks for its first supplier.
      {"01032024", "Fornecedor deve ser informado."},
      {"31032024", "Fornecedor deve ser informado."},
      {"29022024", "Data deve estar dentro do mês informado."},
      {"01042024", "Data deve estar dentro do mês informado."},
      {"12032024", "Data já cadastrada para empresa e mês informados."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    OpenDates();
    NewDate();
    Keys(c.typed);
    // Both records are cleared just before the Tab, so the error and the focus looked at below
    // stem from this one attempt to leave the row.
    dialogs->ClearCalls();
    dialogs->focusAtError.clear();
    Key(Qt::Key_Tab);  // past the only column: the row would be posted
    EXPECT_EQ(dialogs->LastError(), c.error);
    EXPECT_EQ(form->cdsDataData.State(), TDataSetState::dsInsert);
    const QDate d = QDate::fromString(c.typed, QStringLiteral("ddMMyyyy"));
    // A refused date stays in the row as typed, for the clerk to correct, instead of being
    // blanked.
    EXPECT_EQ(Date(), d.toString(QStringLiteral("dd/MM/yyyy")));
    if (c.error.startsWith(QStringLiteral("Fornecedor"))) {
      // A line is started for the first entry, the focus on its tax id before the message.
      EXPECT_EQ(form->cdsDataForn.State(), TDataSetState::dsInsert);
      EXPECT_TRUE(AtColumn(form->dbgDataForn, kNrInsJurForn));
      EXPECT_TRUE(HasFocusOf(dialogs->focusAtError.value(0), form->dbgDataForn));
      // The pending line is dropped before the date it belongs to, so the next case can open the
      // month with nothing pending.
      form->cdsDataForn.Cancel();
    } else {
      EXPECT_TRUE(AtColumn(form->dbgDataData, kDtPrevSaida));
    }
    form->cdsDataData.Cancel();
    EXPECT_EQ(Entries(QStringLiteral("01")), 5);
  }
}

TEST_F(DateFirstView, AnOutOfMonthDateIsRefusedAlsoWhenTheClerkGoesStraightToItsSupplier) {
  OpenDates();
  NewDate();
  Keys(QStringLiteral("01042024"));
  // Goes around the Tab of the test above: the date has not been checked yet when the digit is
  // typed in the suppliers grid. Starting the line must therefore check it, refuse, and bring the
  // focus back to the date.
  Key(Qt::Key_PageDown, Qt::AltModifier);
  Keys(QStringLiteral("9"));
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("Data deve estar dentro do mês informado."));
  EXPECT_NE(form->cdsDataForn.State(), TDataSetState::dsInsert);
  EXPECT_TRUE(AtColumn(form->dbgDataData, kDtPrevSaida));
}

TEST_F(DateFirstView, TheSupplierOfALineIsResolvedFromItsTaxIdAndOncePerDate) {
  // The first two cases use the same tax id: S1 is already on 05/03 and is refused there, but is
  // accepted on 12/03, where only S3 has an entry. Uniqueness holds per date, not per month.
  const struct {
    const char* name;
    int dateRow;  // 1: 05/03 (S1, S2), 2: 12/03 (S3)
    QString typed, error, code, name_;
  } cases[] = {
      {"already on the date", 1, "11222333000181",
       "Fornecedor já cadastrado para empresa e data informadas.", "S1", "Alfa Comércio Ltda"},
      {"same supplier, another date", 2, "11222333000181", "", "S1", "Alfa Comércio Ltda"},
      {"with punctuation", 1, "45.678.901/0001-23", "", "S3", "Casa do Parafuso"},
      {"unknown", 1, "11111111111", "Fornecedor não cadastrado.", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The accepted cases store an entry, which would break the count of 5 that the refused ones
    // expect.
    TScreenEnvironment::Get().SeedEntries();
    OpenDates();
    form->cdsDataData.SetRecNo(c.dateRow);
    NewLine(c.typed.left(1));
    dialogs->ClearCalls();
    Keys(c.typed.mid(1));
    Key(Qt::Key_Tab);
    EXPECT_EQ(dialogs->LastError(), c.error);
    // A supplier already on the date is still resolved, code and name included, before it is
    // refused; only an unknown tax id leaves both empty.
    EXPECT_EQ(form->cdsDataForn.FieldByName(kCdForneced).AsString(), c.code);
    EXPECT_EQ(form->cdsDataForn.FieldByName(kNmRazSocForn).AsString(), c.name_);
    if (c.error.isEmpty()) {
      // The field keeps digits only: 45.678.901/0001-23 becomes 45678901000123.
      EXPECT_EQ(form->cdsDataForn.FieldByName(kNrInsJurForn).AsString(),
                QString(c.typed).remove(QRegularExpression(QStringLiteral("[./-]"))));
      Key(Qt::Key_Tab);
      Keys(QStringLiteral("3"));
      Press(form->sbtConfirmar);
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
      EXPECT_DOUBLE_EQ(
          Amount("01", c.code, form->cdsDataData.FieldByName(kDtPrevSaida).AsDateTime()), 3);
    } else {
      // The refusal holds the focus on the tax id, and nothing may have reached the table once the
      // line is given up.
      EXPECT_TRUE(AtColumn(form->dbgDataForn, kNrInsJurForn));
      Key(Qt::Key_Escape);
      EXPECT_EQ(Entries(QStringLiteral("01")), 5);
    }
  }
}

TEST_F(DateFirstView, AnEmptyTaxIdPassesTheColumnAndIsRefusedAtTheConfirm) {
  OpenDates();
  Key(Qt::Key_PageDown, Qt::AltModifier);
  Press(form->sbtIncluir);
  // Leaving the column empty raises no message, so the clerk can move on to the amount. The
  // missing supplier is caught by Confirmar, which goes back to the tax id and keeps the line
  // pending.
  Key(Qt::Key_Tab);
  EXPECT_TRUE(dialogs->Errors().isEmpty());
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("5"));
  Press(form->sbtConfirmar);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("Fornecedor deve ser informado."));
  EXPECT_TRUE(AtColumn(form->dbgDataForn, kNrInsJurForn));
  EXPECT_EQ(form->cdsDataForn.State(), TDataSetState::dsInsert);
}

TEST_F(DateFirstView, TheAmountMustBeAboveZeroOnceRounded) {
  // The check works on the amount rounded to cents: 0,004 becomes 0,00 and is refused, 2,345
  // becomes 2,35 and is stored. Where a case is refused, stored is the seeded 100, as the table
  // must not change.
  const struct {
    const char* name;
    QString typed;
    double set;  // set by code when the key cannot type it (a minus sign)
    QString error;
    double stored;
  } cases[] = {
      {"zero", "0", 0, "Valor deve ser maior que zero.", 100},
      {"negative", "", -5, "Valor deve ser maior que zero.", 100},
      {"0,004", "0,004", 0, "Valor deve ser maior que zero.", 100},
      {"2,345", "2,345", 0, "", 2.35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScreenEnvironment::Get().SeedEntries();
    OpenDates();  // 05/03: S1 100,00 first
    Focus(form->dbgDataForn);
    Press(form->sbtAlterar);
    ASSERT_EQ(form->cdsDataForn.State(), TDataSetState::dsEdit);
    if (c.typed.isEmpty()) {
      form->cdsDataForn.FieldByName(kVrPrevSaida).SetAsFloat(c.set);
    } else {
      // F2 opens the editor, and the old amount is selected and erased first, so that the typed
      // text is the whole value and not an addition to 100,00.
      Key(Qt::Key_F2);
      ASSERT_NE(form->dbgDataForn->Editor(), nullptr);
      form->dbgDataForn->Editor()->selectAll();
      Key(Qt::Key_Backspace);
      Keys(c.typed);
    }
    dialogs->ClearCalls();
    Press(form->sbtConfirmar);
    EXPECT_EQ(dialogs->LastError(), c.error);
    EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), c.stored);
    if (!c.error.isEmpty()) {
      EXPECT_TRUE(AtColumn(form->dbgDataForn, kVrPrevSaida));
      EXPECT_EQ(form->cdsDataForn.State(), TDataSetState::dsEdit);
      // Gives up the refused change, which Confirmar has left in dsEdit, before the next case
      // loads the month again.
      Key(Qt::Key_Escape);
    }
  }
}

// ---- states and locks --------------------------------------------------------------------------

TEST_F(DateFirstView, TheFiveStatesLockWhatTheyShould) {
  // The locked flag covers the other tab, its menu item, the header fields and the navigator, and
  // holds whenever either dataset has a pending row. The date grid stays usable for a new date
  // until its first line starts. The key columns are writable under a new date even before a line
  // exists, because typing there is what starts one, and read-only while a value is changed.
  const struct {
    const char* name;
    std::function<void()> enter;
    TDataSetState dates, lines;
    bool locked, dateGrid, keyColumnsReadOnly;
  } cases[] = {
      {"browsing", [] {}, TDataSetState::dsBrowse, TDataSetState::dsBrowse, false, true, true},
      {"new date",
       [&] {
         NewDate();
         Keys(QStringLiteral("26032024"));
       },
       TDataSetState::dsInsert, TDataSetState::dsBrowse, true, true, false},
      {"first entry of a new date",
       [&] {
         NewDate();
         Keys(QStringLiteral("26032024"));
         NewLine(QStringLiteral("9"));
       },
       TDataSetState::dsInsert, TDataSetState::dsInsert, true, false, false},
      {"new entry on a listed date", [&] { NewLine(QStringLiteral("9")); }, TDataSetState::dsBrowse,
       TDataSetState::dsInsert, true, false, false},
      {"changing a value",
       [&] {
         Focus(form->dbgDataForn);
         Press(form->sbtAlterar);
       },
       TDataSetState::dsBrowse, TDataSetState::dsEdit, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDates();
    c.enter();
    EXPECT_EQ(form->cdsDataData.State(), c.dates);
    EXPECT_EQ(form->cdsDataForn.State(), c.lines);
    EXPECT_EQ(form->tshFolhaDados->isEnabled(), !c.locked);
    EXPECT_EQ(form->mnuFolhaDados->Enabled(), !c.locked);
    for (QWidget* w :
         {static_cast<QWidget*>(form->medCdEmpresa), static_cast<QWidget*>(form->btpEmpresa),
          static_cast<QWidget*>(form->depMes), static_cast<QWidget*>(form->dbnPadrao)})
      EXPECT_EQ(w->isEnabled(), !c.locked) << w->objectName().toStdString();
    EXPECT_EQ(form->dbgDataData->isEnabled(), c.dateGrid);
    EXPECT_EQ(form->cdsDataForn.FieldByName(kNrInsJurForn).ReadOnly, c.keyColumnsReadOnly);
    EXPECT_EQ(form->cdsDataForn.FieldByName(kNmRazSocForn).ReadOnly, c.keyColumnsReadOnly);
    EXPECT_FALSE(form->cdsDataForn.FieldByName(kVrPrevSaida).ReadOnly);
    ExpectToolbar(*form, c.locked ? kEditing : kBrowseRows, c.name);
    // Undoes the pending line first and the date after it; the three checks that follow show that
    // dropping the rows is enough to lift the locks.
    if (form->cdsDataForn.IsEditing()) form->cdsDataForn.Cancel();
    if (form->cdsDataData.IsEditing()) form->cdsDataData.Cancel();
    EXPECT_TRUE(form->tshFolhaDados->isEnabled());
    EXPECT_TRUE(form->medCdEmpresa->isEnabled());
    EXPECT_TRUE(form->dbgDataData->isEnabled());
  }
}

TEST_F(DateFirstView, DroppingANewDateShowsThePreviousDatesSuppliers) {
  OpenDates();
  // Starts from the second date, so that returning to the previous row can be told apart from
  // falling back to the first.
  form->cdsDataData.SetRecNo(2);  // 12/03: S3
  NewDate();
  // A new date has no suppliers yet, so the lines of 12/03 must not stay visible under it; they
  // come back only once the row is dropped.
  EXPECT_TRUE(form->cdsDataForn.IsEmpty());
  Keys(QStringLiteral("2"));
  Key(Qt::Key_Escape);  // the editor
  Key(Qt::Key_Escape);  // the row
  EXPECT_EQ(form->cdsDataData.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Date(), QStringLiteral("12/03/2024"));
  EXPECT_EQ(Column(form->cdsDataForn, kNmRazSocForn), QStringList{"Casa do Parafuso"});
  ExpectToolbar(*form, kBrowseRows, "dropped");
}

TEST_F(DateFirstView, NoLineStartsWithoutADate) {
  OpenDates();
  NewDate();  // its date not typed yet
  Key(Qt::Key_PageDown, Qt::AltModifier);
  ASSERT_TRUE(HasFocus(form->dbgDataForn));
  ASSERT_TRUE(form->cdsDataForn.Active());
  dialogs->ClearCalls();
  // Without a date the digit is ignored: no line, no message, and the new date row is still
  // waiting to be filled in.
  Keys(QStringLiteral("9"));
  EXPECT_NE(form->cdsDataForn.State(), TDataSetState::dsInsert);
  EXPECT_TRUE(form->cdsDataForn.IsEmpty());
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_EQ(form->cdsDataData.State(), TDataSetState::dsInsert);
}

TEST_F(DateFirstView, AFailedRefillLeavesNothingPostableUnderTheNewDate) {
  OpenDates();  // 05/03: S1 and S2
  Focus(form->dbgDataData);
  // The server is down only while the cursor moves from 05/03 to 12/03, so the read of the new
  // date's suppliers is the one that fails.
  TScreenEnvironment::Get().StopServer();
  Key(Qt::Key_Down);
  TScreenEnvironment::Get().StartServer();
  EXPECT_FALSE(dialogs->Errors().isEmpty());
  EXPECT_EQ(Date(), QStringLiteral("12/03/2024"));
  // The value must be 0 again after the failed read just as after the good one further down, so
  // the failure leaves nothing behind that affects the next move.
  EXPECT_EQ(form->cdsDataData.Tag, 0);
  // The lines of 05/03 are gone from under 12/03.
  EXPECT_TRUE(form->cdsDataForn.Active());
  // The dataset stays open but empty. Had S1 and S2 stayed, a change confirmed now could be stored
  // for 12/03, a date they were not read for; Alterar must therefore find nothing to edit.
  EXPECT_TRUE(form->cdsDataForn.IsEmpty());
  Focus(form->dbgDataForn);
  Press(form->sbtAlterar);
  EXPECT_NE(form->cdsDataForn.State(), TDataSetState::dsEdit);
  EXPECT_EQ(Entries(QStringLiteral("01")), 5);
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 12)), -1);
  // With the server back, the next move reads again.
  Focus(form->dbgDataData);
  Key(Qt::Key_Down);
  EXPECT_EQ(form->cdsDataData.Tag, 0);
  // The next date down is 20/03, whose only supplier is S1, so the list shows a real read and not
  // leftovers.
  EXPECT_EQ(Column(form->cdsDataForn, kNmRazSocForn), QStringList{"Alfa Comércio Ltda"});
}

}  // namespace pstest

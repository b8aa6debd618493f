// After a step fails the screen shows what the server holds, a stored change is told as
// stored, and nothing stays locked: driven as a clerk drives it, with the real server stopped,
// or the link to it breaking at the step under test.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "ScreenFixture.h"

#include <QApplication>
#include <QTabBar>
#include <QTest>

namespace pstest {

using ps::TDataSetState;
using namespace Cli_tsr01300;

// Breaks the server or the link at a chosen call while the screen is in use, then compares three
// things: what the database holds, what the views list and what the clerk was told. Most
// table-driven tests seed the entries again for each case, because the case before may have
// changed them. Faults are set up after the scope is loaded and just before the action under test,
// and lifted before the next case loads. Where a relay carries the traffic, the loops go back to a
// direct connection or ask for the relay anew. The shared helpers check that no control stays
// locked and no error was shown.
class Failures : public ScreenTest {
 protected:
  void OpenDates() {
    // The supplier page loads first and the menu then switches to the dates, so tests that use
    // this helper go through the page change as well.
    LoadScope(QStringLiteral("01"), kMarch);
    form->mnuFormulario->trigger();
    ASSERT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
  }
  // The header, the other page and the navigator take the clerk's hands again.
  void ExpectUnlocked(bool dateFirst, const std::string& where) {
    // These are the controls a pending line may disable; each is named in the failure text, so a
    // lock left behind can be traced.
    for (QWidget* w :
         {static_cast<QWidget*>(form->medCdEmpresa), static_cast<QWidget*>(form->btpEmpresa),
          static_cast<QWidget*>(form->depMes), static_cast<QWidget*>(form->dbnPadrao),
          static_cast<QWidget*>(form->dbgPadrao), static_cast<QWidget*>(form->dbgDataData)})
      EXPECT_TRUE(w->isEnabled()) << where << ": " << w->objectName().toStdString();
    // The page not on show is the one a pending line could keep closed, so its tab and its menu
    // item are both checked.
    ps::TTabSheet* other = dateFirst ? form->tshFolhaDados : form->tshFormulario;
    ps::TMenuItem* otherItem = dateFirst ? form->mnuFolhaDados : form->mnuFormulario;
    EXPECT_TRUE(other->isEnabled()) << where;
    EXPECT_TRUE(otherItem->Enabled()) << where;
    // A Confirmar still enabled would mean the screen believes a line is pending.
    EXPECT_FALSE(form->sbtConfirmar->Enabled()) << where;
  }
  // No message that tells the clerk a stored change failed.
  void ExpectNoFailureShown(const std::string& where) {
    for (const QString& e : dialogs->Errors())
      ADD_FAILURE() << where << ": an error was shown: " << e.toStdString();
  }
  QString Code(ps::TClientDataSet& d) { return d.FieldByName(kCdForneced).AsString(); }
  // A closed dataset counts as listing nothing, so a view emptied after a failure passes just like
  // one that was read again without the supplier.
  bool Listed(ps::TClientDataSet& d, const QString& supplier) {
    return d.Active() && Column(d, kNmRazSocForn).contains(supplier);
  }
};

// ---- a line under the master row it belongs to ----------------------------------------------

TEST_F(Failures, AFailedRefillOfTheDatesLeavesNoLineOfTheSupplierLeft) {
  LoadScope(QStringLiteral("01"), kMarch);  // S1: 05/03 100,00 and 20/03 250,50
  Focus(form->dbgPadrao);
  // The server is down just for this one key: the supplier row moves from S1 to S2 while the read
  // of S2's dates fails. It is started again before the checks, which need it.
  TScreenEnvironment::Get().StopServer();
  Key(Qt::Key_Down);
  TScreenEnvironment::Get().StartServer();
  ASSERT_FALSE(dialogs->Errors().isEmpty());
  ASSERT_EQ(Code(form->cdsFornForn), QStringLiteral("S2"));
  // The list must be empty rather than still hold S1's two dates, or the next command would act on
  // S1's lines while the screen stands on S2.
  EXPECT_EQ(Column(form->cdsFornData, kDtPrevSaida), QStringList{});
  ExpectToolbar(*form, kBrowseRows, "after the failed refill");

  // Excluir on the dates grid, and Alterar: nothing of S1's to act on.
  dialogs->ClearCalls();
  Focus(form->dbgFornData);
  // Queued in case Excluir asks for confirmation, so a wrong deletion would really go through and
  // show in the amounts below.
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  Press(form->sbtAlterar);
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), 100);
  EXPECT_DOUBLE_EQ(Amount("01", "S2", Ole(2024, 3, 5)), 80);
  EXPECT_NE(form->cdsFornData.State(), TDataSetState::dsEdit);
  // A line started there is S2's, and the toolbar follows it.
  Press(form->sbtIncluir);
  ASSERT_EQ(form->cdsFornData.State(), TDataSetState::dsInsert);
  ExpectToolbar(*form, kEditing, "a line under S2");
  // Digits alone are typed; the date field supplies the separators, giving 28/03/2024.
  Keys(QStringLiteral("28032024"));
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("5"));
  Press(form->sbtConfirmar);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_DOUBLE_EQ(Amount("01", "S2", Ole(2024, 3, 28)), 5);
  // Amount gives -1 where no entry exists, which tells a missing line from one stored as zero.
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 28)), -1);
  EXPECT_EQ(form->cdsFornData.State(), TDataSetState::dsBrowse);
}

// ---- no lock outlives its line -------------------------------------------------------------

TEST_F(Failures, ConfirmarOrCancelarReleasesTheLocksWhereverTheFocusWent) {
  struct Case {
    const char* name;
    bool newLine;  // Incluir, else Alterar
    bool confirm;  // Confirmar, else Cancelar
    std::function<void()> away;
  };
  // Steps back until the page control has the focus. Six steps is the limit, so a broken tab order
  // fails the assertion instead of looping forever.
  const auto tabs = [this] {
    for (int i = 0; i < 6 && !HasFocus(form->pgcPadrao); ++i)
      Key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(HasFocus(form->pgcPadrao));
  };
  const auto altT = [this] {
    Key(Qt::Key_T, Qt::AltModifier);
    ASSERT_TRUE(HasFocus(form->edtTotalMes));
  };
  // Events are processed before the check so that whatever the focus change sets off has already
  // run.
  const auto click = [this] {
    QTest::mouseClick(form->edtTotalMes, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(HasFocus(form->edtTotalMes));
  };
  // The ways out of the grid are the variable here. A lock released just when the grid itself
  // handles the end of the edit would survive once the focus is elsewhere.
  const std::vector<Case> cases = {
      {"Alterar, Alt+T, Confirmar", false, true, altT},
      {"Alterar, a click on the month's total, Confirmar", false, true, click},
      {"Alterar, Shift+Tab to the tabs, Confirmar", false, true, tabs},
      {"Incluir, Alt+T, Confirmar", true, true, altT},
      {"Incluir, Shift+Tab to the tabs, Confirmar", true, true, tabs},
      {"Alterar, Alt+T, Cancelar", false, false, altT},
      {"Incluir, a click on the month's total, Cancelar", true, false, click},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases store the amount 7, so the seed has to be restored before this one expects
    // 100,00 again.
    TScreenEnvironment::Get().SeedEntries();
    OpenDates();  // 05/03: S1 100,00 and S2 80,00
    Focus(form->dbgDataForn);
    if (c.newLine) {
      Press(form->sbtIncluir);
      // This is S4's registration number, 987.654.321-00, without its punctuation. The two tabs
      // that follow lead to the amount column, where Alterar starts directly.
      Keys(QStringLiteral("98765432100"));  // S4
      Key(Qt::Key_Tab);
      Key(Qt::Key_Tab);
    } else {
      Press(form->sbtAlterar);
    }
    ASSERT_TRUE(AtColumn(form->dbgDataForn, kVrPrevSaida)) << dialogs->LastError().toStdString();
    Keys(QStringLiteral("7"));
    c.away();
    // Leaving the grid must neither store nor drop the line; otherwise Confirmar and Cancelar
    // below would have nothing to act on.
    ExpectToolbar(*form, kEditing, "the line pending");
    if (c.confirm) {
      Press(form->sbtConfirmar);
      EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
      EXPECT_DOUBLE_EQ(Amount("01", c.newLine ? "S4" : "S1", Ole(2024, 3, 5)), 7);
    } else {
      // Cancelar asks before it discards, so the answer is queued first.
      dialogs->Answer(ps::mrYes);
      Press(form->sbtCancelar);
      EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), 100);
    }
    EXPECT_FALSE(form->cdsDataForn.IsEditing());
    ExpectUnlocked(true, c.name);
    ExpectToolbar(*form, kBrowseRows, "after the line");
    // Goes back to the supplier page, from which the next case's OpenDates starts.
    form->mnuFolhaDados->trigger();
  }
}

// ---- a stored change is told as stored -------------------------------------------------------

TEST_F(Failures, AChangeStoredWhileTheTotalsCannotBeReadIsToldAsStored) {
  struct Case {
    const char* name;
    // Two depths of failure: with the link down, every later read fails too, while a single failed
    // read lets the others refresh the views.
    bool linkDown;  // the link goes down at the totals read, else only that read fails
    std::function<void()> change;
    const char* supplier;
    double date, amount;
  };
  const std::vector<Case> cases = {
      {"an amount", false,
       [this] {
         Focus(form->dbgFornData);
         Press(form->sbtAlterar);
         Keys(QStringLiteral("123,45"));
       },
       "S1", Ole(2024, 3, 5), 123.45},
      {"a new supplier's first entry", true,
       [this] {
         Focus(form->dbgPadrao);
         Press(form->sbtIncluir);
         Keys(QStringLiteral("98765432100"));
         Key(Qt::Key_Tab);
         Key(Qt::Key_PageDown, Qt::AltModifier);
         Keys(QStringLiteral("25032024"));
         Key(Qt::Key_Tab);
         Keys(QStringLiteral("75"));
       },
       "S4", Ole(2024, 3, 25), 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScreenEnvironment::Get().SeedEntries();
    LoadScope(QStringLiteral("01"), kMarch);
    c.change();
    // Makes sure that preparing the line went well, so an error seen later can come from Confirmar
    // alone.
    ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    // Forgets the dialogs of the preparation, because exactly one message is expected below.
    dialogs->ClearCalls();
    TStallingRelay& link = ThroughRelay();
    if (c.linkDown)
      link.DropFrom("GetTotaisMes");
    else
      link.DropOnly("GetTotaisMes");
    Press(form->sbtConfirmar);
    link.Restore();
    // The write came before the broken read, so the server must hold the amount: 123.45 for S1 or
    // 75 for S4.
    EXPECT_DOUBLE_EQ(Amount("01", c.supplier, c.date), c.amount);
    ExpectNoFailureShown(c.name);
    ASSERT_EQ(dialogs->Messages().size(), 1);
    // The text has to open with the fact that the change was stored, or the clerk might enter it a
    // second time.
    EXPECT_TRUE(dialogs->LastMessage().startsWith(QStringLiteral("A alteração foi gravada.")))
        << dialogs->LastMessage().toStdString();
    // An empty total is right here; the old figure would no longer match the stored entries.
    EXPECT_TRUE(form->edtTotalMes->text().isEmpty()) << "no totals the server did not give";
    EXPECT_FALSE(form->cdsFornForn.IsEditing());
    EXPECT_FALSE(form->cdsFornData.IsEditing());
    ExpectUnlocked(false, c.name);
    // What is still shown is what the server holds.
    if (form->cdsFornForn.Active()) {
      // The views may be closed after the failure, which is accepted. If they are open, they must
      // stand on the changed supplier and show the stored amount.
      EXPECT_EQ(Code(form->cdsFornForn), QString::fromLatin1(c.supplier));
      EXPECT_TRUE(form->cdsFornData.Locate(kDtPrevSaida, {c.date}));
      EXPECT_DOUBLE_EQ(form->cdsFornData.FieldByName(kVrPrevSaida).AsFloat(), c.amount);
    }
    // Through the header again, all of it is read.
    Focus(form->depMes);
    // Moving from the month edit to the grid leaves the header, and that sets off a full read over
    // the restored link.
    Focus(form->dbgPadrao);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_TRUE(form->cdsFornForn.Locate(kCdForneced, {QString::fromLatin1(c.supplier)}));
    EXPECT_FALSE(form->edtTotalMes->text().isEmpty());
  }
}

// Breaks the read of the supplier's lines, not the totals, after the new line is stored. The
// supplier grid is locked while a line is pending, and it must be released even though the refresh
// that follows the write fails.
TEST_F(Failures, AStoredNewLineWhoseLinesCannotBeReadAgainLeavesTheMasterGridUsable) {
  LoadScope(QStringLiteral("01"), kMarch);  // S1
  // Alt+PageDown moves from the supplier grid to its dates, so Incluir starts a date line and not
  // a new supplier.
  Key(Qt::Key_PageDown, Qt::AltModifier);
  Press(form->sbtIncluir);
  Keys(QStringLiteral("28032024"));
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("10"));
  ASSERT_FALSE(form->dbgPadrao->isEnabled()) << "a line pending holds the supplier";
  ThroughRelay().DropOnly("GetFornData");
  Press(form->sbtConfirmar);
  relay->Restore();
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 28)), 10);
  ExpectNoFailureShown("after the entry");
  EXPECT_TRUE(dialogs->LastMessage().startsWith(QStringLiteral("A alteração foi gravada.")))
      << dialogs->LastMessage().toStdString();
  ExpectUnlocked(false, "after the entry");
  ExpectToolbar(*form, kBrowseRows, "after the entry");
  // The supplier grid moves again, and its dates follow.
  Key(Qt::Key_PageUp, Qt::AltModifier);
  ASSERT_TRUE(HasFocus(form->dbgPadrao));
  Key(Qt::Key_Down);
  EXPECT_EQ(Code(form->cdsFornForn), QStringLiteral("S2"));
  // Shows that the move read S2's own single date and did not keep S1's list.
  EXPECT_EQ(Column(form->cdsFornData, kDtPrevSaida), QStringList{"05/03/2024"});
  Key(Qt::Key_Up);
  // Back on S1 the new 28/03 is listed next to the two seeded dates, so the stored line is now
  // read from the server.
  EXPECT_EQ(Column(form->cdsFornData, kDtPrevSaida),
            (QStringList{"05/03/2024", "20/03/2024", "28/03/2024"}));
}

// ---- what was removed is not listed ----------------------------------------------------------

TEST_F(Failures, ASupplierOrADateRemovedIsNotListedWhenTheReadAfterItFails) {
  // The condition in each case selects the entries that the removal should delete, and is later
  // passed to StoredCents, where a sum of 0 confirms they are gone.
  const struct {
    const char* name;
    bool dateFirst;
    QString gone;  // the condition of the removed entries
  } cases[] = {
      {"the supplier", false, "CDFORNECED = 'S1' AND DTPREVSAIDA >= '2024-03-01'"},
      {"the date", true, "DTPREVSAIDA = '2024-03-05'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScreenEnvironment::Get().SeedEntries();
    if (c.dateFirst)
      OpenDates();
    else
      LoadScope(QStringLiteral("01"), kMarch);
    // Excluir acts on the current row of the focused grid, which after a load is the first one: S1
    // among the suppliers, 05/03 among the dates.
    Focus(c.dateFirst ? form->dbgDataData : static_cast<QWidget*>(form->dbgPadrao));
    dialogs->ClearCalls();
    // From the totals read onwards nothing gets through, so the screen cannot correct its lists by
    // reading them again; it has to drop the removed row by itself.
    ThroughRelay().DropFrom("GetTotaisMes");
    dialogs->Answer(ps::mrYes);
    Press(form->sbtExcluir);
    relay->Restore();
    EXPECT_EQ(StoredCents(c.gone), 0) << "removed on the server";
    ExpectNoFailureShown(c.name);
    EXPECT_TRUE(dialogs->LastMessage().startsWith(QStringLiteral("A exclusão foi feita.")))
        << dialogs->LastMessage().toStdString();
    // Neither view lists what the server no longer holds.
    if (c.dateFirst) {
      // Closed or open without the date are both accepted. What must not happen is an open view
      // that still offers 05/03.
      EXPECT_FALSE(form->cdsDataData.Active() &&
                   Column(form->cdsDataData, kDtPrevSaida).contains(QStringLiteral("05/03/2024")));
      EXPECT_FALSE(form->cdsFornData.Active() &&
                   Column(form->cdsFornData, kDtPrevSaida).contains(QStringLiteral("05/03/2024")));
    } else {
      EXPECT_FALSE(Listed(form->cdsFornForn, QStringLiteral("Alfa Comércio Ltda")));
      EXPECT_FALSE(Listed(form->cdsDataForn, QStringLiteral("Alfa Comércio Ltda")));
    }
    ExpectUnlocked(c.dateFirst, c.name);
    if (c.dateFirst) form->mnuFolhaDados->trigger();
    // Takes the relay out again, so that the next case loads its scope over the direct connection.
    StraightToServer();
  }
}

// ---- no read of a month that is no date ----------------------------------------------------

TEST_F(Failures, ATabChangeWithAnUnreadableMonthReadsNothing) {
  LoadScope(QStringLiteral("01"), kMarch);
  Focus(form->depMes);
  form->depMes->selectAll();
  // The edit accepts the digits as 31/02/2024, a day that does not exist, so the text is complete
  // but cannot be turned into a date.
  Keys(QStringLiteral("31022024"));
  ASSERT_EQ(form->depMes->Text(), QStringLiteral("31/02/2024"));
  dialogs->ClearCalls();
  // The server's own call counter is the proof: an unchanged count shows that no read was sent,
  // which an empty view alone would not tell.
  const int reads = TScreenEnvironment::Get().CallCount(QStringLiteral("GetDataData"));
  // By the menu, so the month edit is not left first.
  PickFromMenu(Qt::Key_D);
  // The page does change; it is the read for it that is refused.
  ASSERT_EQ(form->pgcPadrao->ActivePage(), form->tshFormulario);
  EXPECT_EQ(dialogs->LastError(), QStringLiteral("'31/02/2024' não é uma data válida."));
  // The focus belongs on the month edit, where the clerk has to correct the date.
  EXPECT_TRUE(HasFocus(form->depMes));
  EXPECT_EQ(TScreenEnvironment::Get().CallCount(QStringLiteral("GetDataData")), reads);
  EXPECT_FALSE(form->cdsDataData.Active());
  ExpectToolbar(*form, kAllOff, "an unreadable month");
}

// ---- the clerk's Cancelar ---------------------------------------------------------------

TEST_F(Failures, AReadTheClerkCancelsLeavesTheScreenAsItWas) {
  // Each command needs a read from the server. The flag tells which page the case starts on, and
  // the command runs while the replies are held back.
  const struct {
    const char* name;
    bool dateFirst;
    std::function<void()> command;
  } cases[] = {
      {"Verificar, suppliers", false, [this] { Press(form->sbtVerificar); }},
      {"Verificar, dates", true, [this] { Press(form->sbtVerificar); }},
      {"the next supplier", false,
       [this] {
         Focus(form->dbgPadrao);
         Key(Qt::Key_Down);
       }},
      {"the next date", true,
       [this] {
         Focus(form->dbgDataData);
         Key(Qt::Key_Down);
       }},
      {"the other page", false, [this] { form->mnuFormulario->trigger(); }},
      {"the header left again", false,
       [this] {
         Focus(form->depMes);
         Focus(form->dbgPadrao);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadScope(QStringLiteral("01"), kMarch);
    if (c.dateFirst) form->mnuFormulario->trigger();
    // Away from the first rows, so that a list read again would show.
    Focus(c.dateFirst ? form->dbgDataData : static_cast<QWidget*>(form->dbgPadrao));
    Key(Qt::Key_Down);
    // This case is known by its name, as it needs the focus in the header before the picture is
    // taken.
    const bool header = std::string(c.name) == "the header left again";
    if (header) Focus(form->depMes);  // entering the header empties the views
    // Taken after all preparation and before the command, so any difference later comes from the
    // cancelled read.
    const QString before = ViewPicture(*form);
    dialogs->ClearCalls();
    TStallingRelay& link = ThroughRelay();
    // The server receives the request but its reply is held, which keeps the screen waiting until
    // the scheduled cancel releases the link. Both are set up before the command, since the
    // command does not return while it waits.
    link.HoldReplies(true);
    dialogs->CancelWaitAfter(200, [&link] { link.HoldReplies(false); });
    c.command();
    // Proves that the wait was really cancelled; without it, a read that finished normally could
    // pass some of the checks below.
    EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::CancelWait), 1);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_TRUE(dialogs->Messages().isEmpty()) << dialogs->LastMessage().toStdString();
    EXPECT_EQ(ViewPicture(*form), before);
    if (header) {
      // The views are empty at this point, so the clerk is kept in the header instead of being let
      // into a grid without data.
      EXPECT_TRUE(HasFocus(form->panEmpresa));
    }
    EXPECT_FALSE(dialogs->AviVisible());
    // The screen reads again as soon as the clerk asks.
    Press(form->sbtVerificar);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    // The page on show depends on the case, so it is looked up before switching back to the
    // suppliers.
    if (form->pgcPadrao->ActivePage() == form->tshFormulario) form->mnuFolhaDados->trigger();
    StraightToServer();
  }
}

// Once a write is sent, a cancel cannot tell whether the server carried it out. The screen
// therefore has to read the data again and say that the outcome was uncertain, and must not claim
// the change was undone.
TEST_F(Failures, AWriteCancelledOnceSentIsReadBackAndNeverToldUndone) {
  const struct {
    const char* name;
    // Holding the reply lets the server store the change before the cancel; holding the request
    // keeps the change from reaching it at all. The clerk sees the same wait in both.
    bool serverGotIt;  // the reply held, else the request
    bool removal;      // the whole supplier, else an amount
  } cases[] = {
      {"an amount, stored", true, false},
      {"an amount, never arrived", false, false},
      {"a supplier removed", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScreenEnvironment::Get().SeedEntries();
    LoadScope(QStringLiteral("01"), kMarch);  // on S1
    if (c.removal) {
      Focus(form->dbgPadrao);
      dialogs->Answer(ps::mrYes);
    } else {
      Focus(form->dbgFornData);
      Press(form->sbtAlterar);
      Keys(QStringLiteral("123,45"));
    }
    dialogs->ClearCalls();
    TStallingRelay& link = ThroughRelay();
    (c.serverGotIt ? link.HoldReplies(true) : link.HoldRequests(true));
    // The link is restored with the cancel, because the screen needs it to read back what the
    // server holds.
    dialogs->CancelWaitAfter(300, [&link] { link.Restore(); });
    Press(c.removal ? form->sbtExcluir : form->sbtConfirmar);
    ASSERT_EQ(dialogs->CountOf(ps::TDialogCall::CancelWait), 1);
    // Told it may or may not be stored, and shown what the server holds.
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    ASSERT_EQ(dialogs->Messages().size(), c.removal ? 2 : 1);
    EXPECT_TRUE(dialogs->LastMessage().contains(QStringLiteral("pode ter sido feita ou não")))
        << dialogs->LastMessage().toStdString();
    EXPECT_TRUE(dialogs->LastMessage().endsWith(
        QStringLiteral("A tela mostra agora o que o servidor guarda.")))
        << dialogs->LastMessage().toStdString();
    if (c.removal) {
      EXPECT_EQ(StoredCents(QStringLiteral("CDFORNECED = 'S1'")), 0);
      EXPECT_FALSE(Listed(form->cdsFornForn, QStringLiteral("Alfa Comércio Ltda")));
    } else {
      // With the request held, the seeded 100 must still be there; with the reply held, the typed
      // 123,45 was stored. Database and view are both compared with this one value.
      const double held = c.serverGotIt ? 123.45 : 100;
      EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), held);
      EXPECT_EQ(Code(form->cdsFornForn), QStringLiteral("S1"));
      ASSERT_TRUE(form->cdsFornData.Locate(kDtPrevSaida, {Ole(2024, 3, 5)}));
      EXPECT_DOUBLE_EQ(form->cdsFornData.FieldByName(kVrPrevSaida).AsFloat(), held);
    }
    // Unlike after a failed totals read, the totals must be filled here, since the reading back
    // went through.
    EXPECT_FALSE(form->edtTotalMes->text().isEmpty());
    ExpectUnlocked(false, c.name);
    StraightToServer();
  }
}

}  // namespace pstest

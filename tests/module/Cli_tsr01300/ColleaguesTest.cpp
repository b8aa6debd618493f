// Two clerks on one month: two forecast screens in one main window against the same server,
// each driven as a clerk drives it. What one stores shows on the other by itself (no
// Verificar), in both views, with its totals, the row under the cursor kept; a line the
// other has in edit is left as typed and marked, and its Confirmar asks whose value stays
// and stores exactly that.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "ScreenFixture.h"
#include "screens/TApplication.h"
#include "ui/UiUtils.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTest>
#include <QTime>

namespace pstest {

using ps::TDataSetState;
using namespace Cli_tsr01300;

class Colleagues : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    first = form;
    second = ps::Application().CreateForm<TfrmPrevSaida>();
    ps::ShowForm(*second);
    QApplication::processEvents();
  }
  void TearDown() override {
    if (second) {
      // Closing the second clears the screen's created flag, which is the first one's.
      if (QWidget* frame = second->MdiSubWindow())
        frame->close();
      else
        second->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
      boIdCriado = true;
    }
    form = first;
    if (dialogs) dialogs->form = first;
    ScreenTest::TearDown();
  }
  // The clerk turns to screen f: its window active, the keys and clicks go to it.
  void On(TfrmPrevSaida* f) {
    form = f;
    dialogs->form = f;
    if (QMdiSubWindow* frame = f->MdiSubWindow()) frame->mdiArea()->setActiveSubWindow(frame);
    QApplication::processEvents();
  }
  // Both screens on company 01's March, on the supplier-first view.
  void BothOnMarch() {
    for (TfrmPrevSaida* f : {second, first}) {
      On(f);
      LoadScope(QStringLiteral("01"), kMarch);
      ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    }
  }
  // Until cond holds on the screens, the event loop running; false when it never does.
  static bool Eventually(const std::function<bool()>& cond) { return QTest::qWaitFor(cond, 10000); }
  static QString Text(ps::TClientDataSet& data, const QString& field) {
    return data.FieldByName(field).DisplayText();
  }
  // On the supplier-first view of the screen in use, the current supplier's line of day
  // reached with the arrow keys.
  void ToLine(int day) {
    Focus(form->dbgFornData);
    const QString wanted = QDate(2024, 3, day).toString(QStringLiteral("dd/MM/yyyy"));
    for (int i = 0; i < form->cdsFornData.RecordCount(); ++i) Key(Qt::Key_Up);
    for (int i = 0;
         i < form->cdsFornData.RecordCount() && Text(form->cdsFornData, kDtPrevSaida) != wanted;
         ++i)
      Key(Qt::Key_Down);
    ASSERT_EQ(Text(form->cdsFornData, kDtPrevSaida), wanted);
  }
  // That line's amount typed over and confirmed.
  void ChangeLine(int day, const QString& amount) {
    ASSERT_NO_FATAL_FAILURE(ToLine(day));
    Press(form->sbtAlterar);
    Keys(amount);
    Press(form->sbtConfirmar);
    ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  }

  TfrmPrevSaida* first = nullptr;
  TfrmPrevSaida* second = nullptr;
};

TEST_F(Colleagues, WhatOneStoresShowsOnTheOtherByItselfInBothViewsWithItsTotals) {
  ASSERT_NO_FATAL_FAILURE(BothOnMarch());
  // The second clerk stands on S1's 20/03 line.
  On(second);
  Focus(second->dbgFornData);
  Key(Qt::Key_Down);
  ASSERT_EQ(Text(second->cdsFornData, kDtPrevSaida), QStringLiteral("20/03/2024"));
  ASSERT_EQ(second->edtTotalMes->text(), QStringLiteral("R$ 470,50"));

  // The first adds a line of S1 on 15/03, a day no entry had.
  On(first);
  Focus(first->dbgFornData);
  Press(first->sbtIncluir);
  Keys(QStringLiteral("15032024"));
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("77"));
  Press(first->sbtConfirmar);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  ASSERT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 15)), 77);

  EXPECT_TRUE(Eventually([&] {
    return Column(second->cdsFornData, kDtPrevSaida) ==
           QStringList{"05/03/2024", "15/03/2024", "20/03/2024"};
  }));
  // Under the cursor, the same line; the totals and the date list follow.
  EXPECT_EQ(Text(second->cdsFornData, kDtPrevSaida), QStringLiteral("20/03/2024"));
  EXPECT_EQ(Text(second->cdsFornForn, kNmRazSocForn), QStringLiteral("Alfa Comércio Ltda"));
  EXPECT_TRUE(Eventually([&] { return second->edtTotalMes->text() == "R$ 547,50"; }))
      << second->edtTotalMes->text().toStdString();
  EXPECT_EQ(second->edtTotalForn->text(), QStringLiteral("R$ 427,50"));
  EXPECT_EQ(Column(second->cdsDataData, kDtPrevSaida),
            (QStringList{"05/03/2024", "12/03/2024", "15/03/2024", "20/03/2024"}));
  EXPECT_EQ(Text(second->cdsDataData, kDtPrevSaida), QStringLiteral("05/03/2024"));
  const QString told = second->stbPrevSaida->currentMessage();
  EXPECT_TRUE(told.startsWith(QStringLiteral("1 alteração de outro operador (")))
      << told.toStdString();
  EXPECT_EQ(second->cdsFornData.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(second->cdsFornData.ChangeCount(), 0);
  // Its own change is no colleague's.
  QTest::qWait(500);
  EXPECT_TRUE(first->stbPrevSaida->currentMessage().isEmpty())
      << first->stbPrevSaida->currentMessage().toStdString();

  // A new supplier on 05/03 from the first's date-first view: the second lists it where the
  // server's order puts it, and the 05/03 lines of its date-first view show it.
  first->pgcPadrao->SetActivePage(first->tshFormulario);
  Focus(first->dbgDataData);
  ASSERT_EQ(Text(first->cdsDataData, kDtPrevSaida), QStringLiteral("05/03/2024"));
  Key(Qt::Key_PageDown, Qt::AltModifier);
  Press(first->sbtIncluir);
  Keys(QStringLiteral("98765432100"));
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("10"));
  Press(first->sbtConfirmar);
  ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  ASSERT_DOUBLE_EQ(Amount("01", "S4", Ole(2024, 3, 5)), 10);
  EXPECT_TRUE(Eventually([&] {
    return Column(second->cdsFornForn, kNmRazSocForn) ==
           QStringList{"Alfa Comércio Ltda", "Beatriz Souza", "Casa do Parafuso",
                       "Dias Transportes"};
  }));
  EXPECT_EQ(Column(second->cdsDataForn, kNmRazSocForn),
            (QStringList{"Alfa Comércio Ltda", "Beatriz Souza", "Dias Transportes"}));
  EXPECT_EQ(Column(second->cdsDataForn, kNrInsJurForn).last(), QStringLiteral("987.654.321-00"));
  EXPECT_EQ(Text(second->cdsFornForn, kNmRazSocForn), QStringLiteral("Alfa Comércio Ltda"));
  EXPECT_TRUE(Eventually([&] { return second->edtTotalMes->text() == "R$ 557,50"; }));

  // The 15/03 line removed by the first: gone from the second's lines and its date list.
  first->pgcPadrao->SetActivePage(first->tshFolhaDados);
  ASSERT_NO_FATAL_FAILURE(ToLine(15));
  dialogs->Answer(ps::mrYes);
  Press(first->sbtExcluir);
  ASSERT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 15)), -1);
  EXPECT_TRUE(Eventually([&] {
    return Column(second->cdsFornData, kDtPrevSaida) == QStringList{"05/03/2024", "20/03/2024"} &&
           Column(second->cdsDataData, kDtPrevSaida) ==
               QStringList{"05/03/2024", "12/03/2024", "20/03/2024"};
  }));
  EXPECT_EQ(Text(second->cdsFornData, kDtPrevSaida), QStringLiteral("20/03/2024"));
  EXPECT_TRUE(Eventually([&] { return second->edtTotalMes->text() == "R$ 480,50"; }));

  // A whole supplier removed by the first (Casa do Parafuso, alone on 12/03): the second
  // lists neither it nor its date any more, its cursor still on Alfa's 20/03.
  Focus(first->dbgPadrao);
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  ASSERT_EQ(Text(first->cdsFornForn, kNmRazSocForn), QStringLiteral("Casa do Parafuso"));
  dialogs->Answer(ps::mrYes, QStringLiteral("Todas as datas do fornecedor"));
  Press(first->sbtExcluir);
  ASSERT_EQ(Entries("01"), 5);  // Alfa's three (one in February), Beatriz's, Dias's
  EXPECT_TRUE(Eventually([&] {
    return Column(second->cdsFornForn, kNmRazSocForn) ==
               QStringList{"Alfa Comércio Ltda", "Beatriz Souza", "Dias Transportes"} &&
           Column(second->cdsDataData, kDtPrevSaida) == QStringList{"05/03/2024", "20/03/2024"};
  }));
  EXPECT_EQ(Text(second->cdsFornForn, kNmRazSocForn), QStringLiteral("Alfa Comércio Ltda"));
  EXPECT_EQ(Text(second->cdsFornData, kDtPrevSaida), QStringLiteral("20/03/2024"));
  EXPECT_TRUE(Eventually([&] { return second->edtTotalMes->text() == "R$ 440,50"; }));
  EXPECT_TRUE(first->stbPrevSaida->currentMessage().isEmpty())
      << first->stbPrevSaida->currentMessage().toStdString();
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_TRUE(dialogs->Unexpected().empty());
}

// A colleague's one command that changes several entries: the status bar counts them all,
// in the plural, with the time they came; the cursor stays on its own supplier.
TEST_F(Colleagues, SeveralChangesAtOnceAreCountedInTheStatusBarWithTheirTime) {
  ASSERT_NO_FATAL_FAILURE(BothOnMarch());
  On(second);
  Focus(second->dbgPadrao);
  Key(Qt::Key_Down);
  ASSERT_EQ(Text(second->cdsFornForn, kNmRazSocForn), QStringLiteral("Beatriz Souza"));

  // The first removes all of Alfa's March (05/03 and 20/03) at once.
  On(first);
  Focus(first->dbgPadrao);
  ASSERT_EQ(Text(first->cdsFornForn, kNmRazSocForn), QStringLiteral("Alfa Comércio Ltda"));
  const QTime before = QTime::currentTime();
  dialogs->Answer(ps::mrYes, QStringLiteral("Todas as datas do fornecedor"));
  Press(first->sbtExcluir);
  ASSERT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), -1);
  ASSERT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 20)), -1);

  EXPECT_TRUE(Eventually([&] {
    return Column(second->cdsFornForn, kNmRazSocForn) ==
           QStringList{"Beatriz Souza", "Casa do Parafuso"};
  })) << Column(second->cdsFornForn, kNmRazSocForn).join(u'|').toStdString();
  const QTime after = QTime::currentTime();
  const QString told = second->stbPrevSaida->currentMessage();
  const QString shape = QStringLiteral("2 alterações de outros operadores (%1)");
  EXPECT_TRUE(told == shape.arg(before.toString(QStringLiteral("HH:mm"))) ||
              told == shape.arg(after.toString(QStringLiteral("HH:mm"))))
      << told.toStdString();
  EXPECT_EQ(Text(second->cdsFornForn, kNmRazSocForn), QStringLiteral("Beatriz Souza"));
  EXPECT_TRUE(Eventually([&] { return second->edtTotalMes->text() == "R$ 120,00"; }))
      << second->edtTotalMes->text().toStdString();
  EXPECT_TRUE(first->stbPrevSaida->currentMessage().isEmpty())
      << first->stbPrevSaida->currentMessage().toStdString();
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
}

// A colleague changes or removes the entry of the line the second clerk is typing into.
TEST_F(Colleagues, ALineInEditIsLeftAsTypedMarkedAndConfirmarStoresWhatTheClerkChooses) {
  const struct {
    const char* name;
    bool removed;   // the colleague removes the entry instead of changing it to 150
    int answer;     // to "whose value stays"
    double stored;  // what the database holds at the end (-1: nothing)
    QString shown;  // the second's 05/03 line at the end (empty: none)
  } cases[] = {
      {"changed, his own", false, ps::mrYes, 130, "130,00"},
      {"changed, the colleague's", false, ps::mrNo, 150, "150,00"},
      {"removed, his own", true, ps::mrYes, 130, "130,00"},
      {"removed, the colleague's", true, ps::mrNo, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScreenEnvironment::Get().SeedEntries();
    ASSERT_NO_FATAL_FAILURE(BothOnMarch());
    // The second types 130 over S1's 05/03 line, and goes no further.
    On(second);
    Focus(second->dbgFornData);
    Press(second->sbtAlterar);
    Keys(QStringLiteral("130"));
    ASSERT_EQ(second->cdsFornData.State(), TDataSetState::dsEdit);

    // The first changes that entry (or removes it) and S1's 20/03 line too.
    On(first);
    if (c.removed) {
      ASSERT_NO_FATAL_FAILURE(ToLine(5));
      dialogs->Answer(ps::mrYes);
      Press(first->sbtExcluir);
    } else {
      ASSERT_NO_FATAL_FAILURE(ChangeLine(5, QStringLiteral("150")));
    }
    ASSERT_NO_FATAL_FAILURE(ChangeLine(20, QStringLiteral("260")));

    // Marked, and nothing the second typed touched; its list keeps 20/03 as it was.
    EXPECT_TRUE(Eventually([&] { return !second->dbgFornData->LineInEditMark().isEmpty(); }));
    const QString mark = second->dbgFornData->LineInEditMark();
    EXPECT_TRUE(mark.startsWith(c.removed ? QStringLiteral("Excluída por ana às ")
                                          : QStringLiteral("Alterada por ana às ")))
        << mark.toStdString();
    EXPECT_EQ(second->cdsFornData.State(), TDataSetState::dsEdit);
    ASSERT_NE(second->dbgFornData->Editor(), nullptr);
    EXPECT_EQ(second->dbgFornData->Editor()->text(), QStringLiteral("130"));
    EXPECT_EQ(Column(second->cdsFornData, kVrPrevSaida), (QStringList{"100,00", "250,50"}));
    EXPECT_TRUE(second->stbPrevSaida->currentMessage().contains(QStringLiteral(" de outro")))
        << second->stbPrevSaida->currentMessage().toStdString();

    // Confirmar: first back to typing, then the choice.
    On(second);
    dialogs->Answer(ps::mrCancel, QStringLiteral("ana"));
    Press(second->sbtConfirmar);
    EXPECT_EQ(second->cdsFornData.State(), TDataSetState::dsEdit);
    const QString asked = dialogs->LastMessage();
    EXPECT_TRUE(asked.contains(c.removed ? QStringLiteral("ana excluiu esta previsão às ")
                                         : QStringLiteral("ana alterou esta previsão às ")))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(c.removed ? QStringLiteral("(era R$ 100,00)")
                                         : QStringLiteral("de R$ 100,00 para R$ 150,00")))
        << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral("R$ 130,00"))) << asked.toStdString();
    dialogs->Answer(c.answer, QStringLiteral("ana"));
    Press(second->sbtConfirmar);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_TRUE(dialogs->Unexpected().empty());
    EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), c.stored);
    EXPECT_EQ(second->cdsFornData.State(), TDataSetState::dsBrowse);
    // The colleague's 20/03 comes in once the line is no longer in edit.
    const QStringList lines =
        c.shown.isEmpty() ? QStringList{"260,00"} : QStringList{c.shown, "260,00"};
    EXPECT_TRUE(Eventually([&] { return Column(second->cdsFornData, kVrPrevSaida) == lines; }))
        << Column(second->cdsFornData, kVrPrevSaida).join(' ').toStdString();
    EXPECT_TRUE(second->dbgFornData->LineInEditMark().isEmpty());
    EXPECT_TRUE(second->dbgPadrao->isEnabled());
    EXPECT_TRUE(second->tshFormulario->isEnabled());
  }
}

// The same on the date-first view: the line of a date, the colleague's change kept.
TEST_F(Colleagues, ADateLineInEditTakesTheColleaguesValueWhenTheClerkSaysSo) {
  ASSERT_NO_FATAL_FAILURE(BothOnMarch());
  On(second);
  second->pgcPadrao->SetActivePage(second->tshFormulario);
  Focus(second->dbgDataForn);  // 05/03: Alfa, Beatriz
  Press(second->sbtAlterar);
  Keys(QStringLiteral("99"));
  ASSERT_EQ(second->cdsDataForn.State(), TDataSetState::dsEdit);
  On(first);
  ASSERT_NO_FATAL_FAILURE(ChangeLine(5, QStringLiteral("150")));
  EXPECT_TRUE(Eventually([&] { return !second->dbgDataForn->LineInEditMark().isEmpty(); }));
  On(second);
  dialogs->Answer(ps::mrNo, QStringLiteral("de R$ 100,00 para R$ 150,00"));
  Press(second->sbtConfirmar);
  EXPECT_TRUE(dialogs->Unexpected().empty());
  EXPECT_DOUBLE_EQ(Amount("01", "S1", Ole(2024, 3, 5)), 150);
  EXPECT_TRUE(Eventually([&] {
    return Column(second->cdsDataForn, kVrPrevSaida) == QStringList{"150,00", "80,00"};
  })) << Column(second->cdsDataForn, kVrPrevSaida).join(' ').toStdString();
  EXPECT_EQ(second->cdsDataForn.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(second->dbgDataData->isEnabled());
}

}  // namespace pstest

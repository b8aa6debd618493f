// The history of the current entry and the copy of the month, from the Operação menu and
// its keys, with the scripted dialogs answering, against the real server.

#include "ScreenFixture.h"

#include "common/DateUtils.h"

#include "db/DbRows.h"

namespace pstest {

using namespace Cli_tsr01300;

class HistoryCopy : public ScreenTest {
 protected:
  int Calls(const QString& method) { return TScreenEnvironment::Get().CallCount(method); }
  QStringList Dates(const QString& company, const QString& first, const QString& last) {
    QStringList out;
    ps::TDbRows& q = TScreenEnvironment::Get().ctx().Exec(
        QStringLiteral("SELECT CDFORNECED, DTPREVSAIDA, VRPREVSAIDA FROM PREVSAIDA WHERE "
                       "CDEMPRESA = ? AND DTPREVSAIDA BETWEEN ? AND ? ORDER BY DTPREVSAIDA, "
                       "CDFORNECED"),
        {company, first, last});
    while (q.Next())
      out << q.Value(0).toString() + QLatin1Char(' ') + q.Value(1).toString().left(10) +
                 QLatin1Char(' ') + QString::number(q.Value(2).toDouble());
    q.Finish();
    return out;
  }
  // Changes the amount of the current line with Alterar, typing it.
  void ChangeAmount(const QString& typed) {
    Press(form->sbtAlterar);
    Keys(typed);
    Press(form->sbtConfirmar);
    ASSERT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  }
};

TEST_F(HistoryCopy, TheHistoryOfAnEntryChangedTwiceOnBothPages) {
  LoadScope(QStringLiteral("01"), kMarch);
  ASSERT_TRUE(form->cdsFornData.Locate(kDtPrevSaida, {Ole(2024, 3, 5)}));
  ChangeAmount(QStringLiteral("150"));
  ChangeAmount(QStringLiteral("175,5"));
  const QStringList headers{"Quando", "Operador", "Operação", "Valor anterior", "Valor novo"};
  const QList<QStringList> changes{{"ana", "Alteração", "100,00", "150,00"},
                                   {"ana", "Alteração", "150,00", "175,50"}};
  const auto expectTable = [&](const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(dialogs->Unexpected().empty());
    ASSERT_EQ(dialogs->Tables().size(), 1u);
    const ps::TTableView& t = dialogs->Tables().back();
    EXPECT_EQ(t.title, QStringLiteral("Histórico da previsão: Alfa Comércio Ltda, 05/03/2024"));
    EXPECT_EQ(t.headers, headers);
    EXPECT_EQ(t.rightAligned, (QList<int>{3, 4})) << "the two amounts";
    ASSERT_EQ(t.rows.size(), changes.size());
    for (qsizetype i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(t.rows[i].mid(1), changes[i]);
      // The server's time, shown local: today.
      const auto when = ps::ParseDateTimeBR(t.rows[i][0]);
      ASSERT_TRUE(when.has_value()) << t.rows[i][0].toStdString();
      EXPECT_LE(std::abs(ps::OleToDate(*when).daysTo(QDate::currentDate())), 1);
    }
    dialogs->ClearCalls();
  };
  // From the dates grid, by its key.
  Focus(form->dbgFornData);
  Key(Qt::Key_H, Qt::ControlModifier);
  expectTable("supplier first, Ctrl+H");

  // The same entry on the date-first page, by the menu.
  form->mnuFormulario->trigger();
  ASSERT_TRUE(form->cdsDataData.Locate(kDtPrevSaida, {Ole(2024, 3, 5)}));
  ASSERT_TRUE(form->cdsDataForn.Locate(kCdForneced, {QStringLiteral("S1")}));
  form->mnuHistorico->trigger();
  expectTable("date first, menu");

  // An entry nobody changed since it was stored here has no rows: a message says so.
  ASSERT_TRUE(form->cdsDataForn.Locate(kCdForneced, {QStringLiteral("S2")}));
  form->mnuHistorico->trigger();
  EXPECT_TRUE(dialogs->Tables().empty());
  EXPECT_EQ(dialogs->LastMessage(),
            QStringLiteral("Nenhuma alteração registrada para esta previsão."));
}

TEST_F(HistoryCopy, AnEntryTypedInShowsItsInsertAndALineNotStoredHasNoHistory) {
  LoadScope(QStringLiteral("01"), kMarch);
  Focus(form->dbgFornData);
  Press(form->sbtIncluir);
  // A new line is not stored yet: nothing to ask the server.
  const int reads = Calls(QStringLiteral("GetHistorico"));
  Key(Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(Calls(QStringLiteral("GetHistorico")), reads);
  EXPECT_EQ(dialogs->LastError(),
            QStringLiteral("Escolha uma previsão gravada para ver o seu histórico."));
  Keys(QStringLiteral("28032024"));
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("42,1"));
  Press(form->sbtConfirmar);
  ASSERT_TRUE(form->cdsFornData.Locate(kDtPrevSaida, {Ole(2024, 3, 28)}));
  Key(Qt::Key_H, Qt::ControlModifier);
  ASSERT_EQ(dialogs->Tables().size(), 1u);
  ASSERT_EQ(dialogs->Tables().back().rows.size(), 1);
  EXPECT_EQ(dialogs->Tables().back().rows[0].mid(1),
            (QStringList{"ana", "Inclusão", "-", "42,10"}));
}

TEST_F(HistoryCopy, TheClerkCopiesTheMonthThenOnlyTheCurrentSupplier) {
  Exec(
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) "
                     "VALUES ('01', 'S2', '2024-03-31', 7)"));
  LoadScope(QStringLiteral("01"), kMarch);
  // Into February of a leap year: the 31st goes to the 29th; S1 already on the 28th keeps it.
  dialogs->AnswerCopyMonth(QStringLiteral("02/2024"), true);
  Focus(form->dbgPadrao);
  Key(Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(dialogs->Unexpected().empty());
  ASSERT_EQ(dialogs->CopyMonthQueries().size(), 1u);
  // It offers the next month and names the current supplier.
  EXPECT_EQ(dialogs->CopyMonthQueries()[0].month, QStringLiteral("04/2024"));
  EXPECT_EQ(dialogs->CopyMonthQueries()[0].supplier, QStringLiteral("Alfa Comércio Ltda"));
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_EQ(dialogs->LastMessage(), QStringLiteral("5 previsões copiadas, 0 já existiam"));
  EXPECT_EQ(Dates("01", "2024-02-01", "2024-02-29"),
            (QStringList{"S1 2024-02-05 100", "S2 2024-02-05 80", "S3 2024-02-12 40",
                         "S1 2024-02-20 250.5", "S1 2024-02-28 999", "S2 2024-02-29 7"}));
  EXPECT_FALSE(dialogs->AviVisible());

  // Only the current supplier, on the date-first page (S1 is the first line of the 5th).
  form->mnuFormulario->trigger();
  ASSERT_EQ(form->cdsDataForn.FieldByName(kCdForneced).AsString(), QStringLiteral("S1"));
  dialogs->AnswerCopyMonth(QStringLiteral("02/2024"), false);
  form->mnuCopiaMes->trigger();
  EXPECT_EQ(dialogs->LastMessage(), QStringLiteral("0 previsões copiadas, 2 já existiam"));
  dialogs->AnswerCopyMonth(QStringLiteral("05/2024"), false);
  form->mnuCopiaMes->trigger();
  EXPECT_EQ(dialogs->LastMessage(), QStringLiteral("2 previsões copiadas, 0 já existiam"));
  EXPECT_EQ(Dates("01", "2024-05-01", "2024-05-31"),
            (QStringList{"S1 2024-05-05 100", "S1 2024-05-20 250.5"}));

  // The clerk goes to the target month: the copies are there, and the month shown holds
  // what it held.
  LoadScope(QStringLiteral("01"), QStringLiteral("15/05/2024"));
  EXPECT_EQ(Column(form->cdsFornForn, kCdForneced), QStringList{"S1"});
  EXPECT_EQ(Dates("01", "2024-03-01", "2024-03-31").size(), 5);
}

// Two entries of one supplier that fall on one day of a shorter month: the copy says which
// one it left out and why, apart from the entries the month already had.
TEST_F(HistoryCopy, TheCopyNamesEachEntryThatWouldFallOnTheDayOfAnotherOfItsSupplier) {
  for (const char* values :
       {"('01', 'S1', '2024-03-30', 4475.22)", "('01', 'S1', '2024-03-31', 20608.86)",
        "('01', 'S2', '2024-03-30', 10)", "('01', 'S2', '2024-03-31', 7)"})
    Exec(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) "
                        "VALUES ") +
         QString::fromLatin1(values));
  LoadScope(QStringLiteral("01"), kMarch);
  dialogs->AnswerCopyMonth(QStringLiteral("02/2024"), true);
  Focus(form->dbgPadrao);
  Key(Qt::Key_M, Qt::ControlModifier);
  EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
  EXPECT_EQ(dialogs->LastMessage().toStdString(),
            "6 previsões copiadas, 0 já existiam, 2 não copiadas: cairiam no mesmo dia de outra "
            "do mesmo fornecedor\n"
            "Alfa Comércio Ltda: 31/03/2024 (20.608,86) cairia em 29/02/2024, junto com a de "
            "30/03/2024\n"
            "Beatriz Souza: 31/03/2024 (7,00) cairia em 29/02/2024, junto com a de 30/03/2024");
  EXPECT_EQ(Dates("01", "2024-02-01", "2024-02-29"),
            (QStringList{"S1 2024-02-05 100", "S2 2024-02-05 80", "S3 2024-02-12 40",
                         "S1 2024-02-20 250.5", "S1 2024-02-28 999", "S1 2024-02-29 4475.22",
                         "S2 2024-02-29 10"}));
}

TEST_F(HistoryCopy, ACountOfOneReadsSingular) {
  // S1 has the 5th and the 20th in March, S3 the 12th only; April already holds S1's 5th.
  Exec(
      QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA) "
                     "VALUES ('01', 'S1', '2024-04-05', 1)"));
  const struct {
    const char* supplier;
    QString month;
    QString message;
  } cases[] = {
      {"S1", QStringLiteral("04/2024"), QStringLiteral("1 previsão copiada, 1 já existia")},
      {"S3", QStringLiteral("04/2024"), QStringLiteral("1 previsão copiada, 0 já existiam")},
      {"S3", QStringLiteral("04/2024"), QStringLiteral("0 previsões copiadas, 1 já existia")},
  };
  LoadScope(QStringLiteral("01"), kMarch);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    ASSERT_TRUE(form->cdsFornForn.Locate(kCdForneced, {QString::fromLatin1(c.supplier)}));
    dialogs->AnswerCopyMonth(c.month, false);
    Focus(form->dbgPadrao);
    Key(Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_EQ(dialogs->LastMessage().toStdString(), c.message.toStdString());
  }
}

TEST_F(HistoryCopy, ACopyThatIsCancelledOrRefusedChangesNothing) {
  const struct {
    const char* name;
    std::function<void()> before;
    QString error;  // empty: nothing is shown
    bool asked;
  } cases[] = {
      {"cancelled", [&] { dialogs->CancelCopyMonth(); }, {}, true},
      {"a month that is not one",
       [&] { dialogs->AnswerCopyMonth(QStringLiteral("13/2024"), true); },
       "Mês de destino inválido (13/2024): informe MM/AAAA.", true},
      {"the month shown", [&] { dialogs->AnswerCopyMonth(QStringLiteral("03/2024"), true); },
       "O mês de destino deve ser outro que o de origem.", true},
      {"a line pending",
       [&] {
         Focus(form->dbgFornData);
         Press(form->sbtIncluir);
       },
       "Confirme ou cancele a alteração antes de copiar o mês.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TScreenEnvironment::Get().SeedEntries();
    LoadScope(QStringLiteral("01"), kMarch);
    dialogs->ClearCalls();
    c.before();
    form->mnuCopiaMes->trigger();
    EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::AskCopyMonth), c.asked ? 1 : 0);
    EXPECT_EQ(dialogs->LastError(), c.error);
    EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::Message), 0);
    EXPECT_EQ(Entries(QStringLiteral("01")), 5);
    EXPECT_EQ(dialogs->PendingScripts(), 0u);
    if (form->cdsFornData.IsEditing()) {
      dialogs->Answer(ps::mrYes);
      Press(form->sbtCancelar);
    }
  }
}

TEST_F(HistoryCopy, ACopyForACompanyNoLongerTheOperatorsIsRefused) {
  LoadScope(QStringLiteral("01"), kMarch);
  TScreenEnvironment::Get().RefuseCompany01(true);
  dialogs->AnswerCopyMonth(QStringLiteral("04/2024"), true);
  form->mnuCopiaMes->trigger();
  TScreenEnvironment::Get().RefuseCompany01(false);
  EXPECT_FALSE(dialogs->LastError().isEmpty());
  EXPECT_EQ(dialogs->CountOf(ps::TDialogCall::Message), 0);
  EXPECT_EQ(Entries(QStringLiteral("01")), 5);
  EXPECT_FALSE(dialogs->AviVisible());
}

// The table shows the one page it read; an entry with more changes says so in its title.
TEST_F(HistoryCopy, AnEntryWithMoreChangesThanAPageShowsThePageAndSaysSo) {
  ps::server::TDbContext& ctx = TScreenEnvironment::Get().ctx();
  {
    ps::server::TTransaction tx(ctx);
    for (int i = 0; i < 501; ++i)
      ctx.Exec(
             QStringLiteral("INSERT INTO PREVSAIDAHIST (DTHORA, NMOPERADOR, CDEMPRESA, CDFORNECED, "
                            "DTPREVSAIDA, IDOPERACAO, VRANTERIOR, VRNOVO, NMMETODO, CDCHAMADA) "
                            "VALUES ('2024-03-06T10:00:00.000', 'ana', '01', 'S1', '2024-03-05', "
                            "'A', ?, ?, 'SetFornData', '00000000000000aa')"),
             {100.0 + i, 101.0 + i})
          .Finish();
    tx.Commit();
  }
  LoadScope(QStringLiteral("01"), kMarch);
  ASSERT_TRUE(form->cdsFornData.Locate(kDtPrevSaida, {Ole(2024, 3, 5)}));
  Focus(form->dbgFornData);
  Key(Qt::Key_H, Qt::ControlModifier);
  ASSERT_EQ(dialogs->Tables().size(), 1u);
  const ps::TTableView& t = dialogs->Tables().back();
  EXPECT_EQ(t.title, QStringLiteral("Histórico da previsão: Alfa Comércio Ltda, 05/03/2024 (as "
                                    "primeiras 500 alterações)"));
  ASSERT_EQ(t.rows.size(), 500);
  EXPECT_EQ(t.rows.front()[3], QStringLiteral("100,00"));
  EXPECT_EQ(t.rows.back()[4], QStringLiteral("600,00"));
}

}  // namespace pstest

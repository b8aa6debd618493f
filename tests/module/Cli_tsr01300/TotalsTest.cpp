// The totals under the pages and the outflow chart, against the sums of what the server's
// table holds after each kind of change, driven with keys, the toolbar and the menu.

#include "Accessibility.h"
#include "Cli_tsr01300/TfrmPrevSaidaGrafico.h"
#include "ScreenFixture.h"
#include "common/DateUtils.h"
#include "ui/BarChart.h"

#include <QApplication>
#include <QLocale>
#include <QSqlQuery>
#include <QTest>

#include <cmath>

namespace pstest {

using ps::TDataSetState;
using namespace Cli_tsr01300;

class Totals : public ScreenTest {
 protected:
  // Money as a pt-BR reader expects it.
  static QString Reais(qint64 cents) {
    return QStringLiteral("R$ ") +
           QLocale(QLocale::Portuguese, QLocale::Brazil).toString(double(cents) / 100.0, 'f', 2);
  }
  QString CurrentSupplier() { return form->cdsFornForn.FieldByName(kCdForneced).AsString(); }
  QString CurrentDate() {
    return ps::OleToDate(form->cdsDataData.FieldByName(kDtPrevSaida).AsDateTime())
        .toString(Qt::ISODate);
  }
  // The three figures against the table: the month's, and the current supplier's or date's
  // on the page that shows it.
  void ExpectTotals(const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(dialogs->Errors().isEmpty()) << dialogs->LastError().toStdString();
    EXPECT_EQ(form->edtTotalMes->text(), Reais(StoredCents()));
    if (form->pgcPadrao->ActivePage() == form->tshFolhaDados) {
      EXPECT_FALSE(form->edtTotalForn->isHidden());
      EXPECT_TRUE(form->edtTotalData->isHidden());
      EXPECT_EQ(form->edtTotalForn->text(),
                Reais(StoredCents(QStringLiteral("CDFORNECED = '%1'").arg(CurrentSupplier()))));
    } else {
      EXPECT_TRUE(form->edtTotalForn->isHidden());
      EXPECT_FALSE(form->edtTotalData->isHidden());
      EXPECT_EQ(form->edtTotalData->text(),
                Reais(StoredCents(QStringLiteral("DTPREVSAIDA = '%1'").arg(CurrentDate()))));
    }
  }
  // The chart's bars, day by day, against the table and against the totals' own figures.
  void ExpectChart(const std::string& where) {
    SCOPED_TRACE(where);
    TfrmPrevSaidaGrafico* chart = form->Grafico();
    ASSERT_NE(chart, nullptr);
    const std::vector<qint64> bars = ps::BarCents(*chart->Chart());
    const QStringList labels = ps::BarLabels(*chart->Chart());
    ASSERT_EQ(bars.size(), size_t(31));
    ASSERT_EQ(labels.size(), 31);
    qint64 sum = 0;
    for (int day = 1; day <= 31; ++day) {
      const QDate date(2024, 3, day);
      EXPECT_EQ(labels[day - 1], date.toString(QStringLiteral("dd")));
      EXPECT_EQ(bars[size_t(day - 1)],
                StoredCents(QStringLiteral("DTPREVSAIDA = '%1'").arg(date.toString(Qt::ISODate))))
          << day;
      EXPECT_EQ(bars[size_t(day - 1)], form->Totais().Dia(date)) << day;
      sum += bars[size_t(day - 1)];
    }
    EXPECT_EQ(sum, form->Totais().Mes());
    EXPECT_TRUE(chart->Chart()->title().endsWith(Reais(sum)))
        << chart->Chart()->title().toStdString();
  }
  void Insert(const QString& supplier, const QString& isoDate, double amount) {
    Exec(QStringLiteral("INSERT INTO PREVSAIDA (CDEMPRESA, CDFORNECED, DTPREVSAIDA, VRPREVSAIDA)"
                        " VALUES ('01', ?, ?, ?)"),
         {supplier, isoDate, amount});
  }
  // From the supplier list, a new line for its current supplier: Alt+Page Down, Incluir,
  // date, Tab, amount, Confirmar.
  void NewLine(const QString& date, const QString& amount) {
    Key(Qt::Key_PageDown, Qt::AltModifier);
    ASSERT_TRUE(HasFocus(form->dbgFornData));
    Press(form->sbtIncluir);
    Keys(date);
    Key(Qt::Key_Tab);
    Keys(amount);
    Press(form->sbtConfirmar);
  }
};

TEST_F(Totals, TheMonthTheSupplierAndTheDateInReaisEachNamedByItsLabel) {
  for (ps::TEdit* e : {form->edtTotalMes, form->edtTotalForn, form->edtTotalData})
    EXPECT_TRUE(e->text().isEmpty()) << "nothing read yet";
  LoadScope(QStringLiteral("01"), kMarch);
  // Seeded: S1 100,00 and 250,50; S2 80,00; S3 40,00.
  EXPECT_EQ(form->edtTotalMes->text(), QStringLiteral("R$ 470,50"));
  EXPECT_EQ(form->edtTotalForn->text(), QStringLiteral("R$ 350,50"));
  const struct {
    ps::TLabel* label;
    ps::TEdit* value;
    const char* caption;
    const char* name;
  } shown[] = {{form->lblTotalMes, form->edtTotalMes, "Total do mês", "edtTotalMes"},
               {form->lblTotalForn, form->edtTotalForn, "Total do fornecedor", "edtTotalForn"},
               {form->lblTotalData, form->edtTotalData, "Total da data", "edtTotalData"}};
  for (const auto& s : shown) {
    EXPECT_EQ(s.label->buddy(), s.value);
    EXPECT_EQ(s.value->accessibleName(), QString::fromUtf8(s.caption));
    EXPECT_EQ(s.value->objectName(), QLatin1String(s.name));
    EXPECT_TRUE(s.value->isReadOnly());
    EXPECT_EQ(form->findChild<ps::TEdit*>(QLatin1String(s.name)), s.value);
  }
  // The totals sit between the pages and the navigator.
  const auto top = [&](QWidget* w) { return w->mapTo(form, QPoint(0, 0)).y(); };
  EXPECT_LT(top(form->pgcPadrao), top(form->panTotais));
  EXPECT_LT(top(form->panTotais), top(form->panNavigator));

  form->mnuFormulario->trigger();
  EXPECT_EQ(form->edtTotalMes->text(), QStringLiteral("R$ 470,50"));
  EXPECT_EQ(form->edtTotalData->text(), QStringLiteral("R$ 180,00"));  // 05/03
  EXPECT_TRUE(form->edtTotalForn->isHidden());

  // Entering the header again leaves no figure of the scope being changed.
  Focus(form->medCdEmpresa);
  for (ps::TEdit* e : {form->edtTotalMes, form->edtTotalForn, form->edtTotalData})
    EXPECT_TRUE(e->text().isEmpty());
}

TEST_F(Totals, OnTheSupplierPageTheyFollowTheCursorEveryChangeAndEveryReRead) {
  LoadScope(QStringLiteral("01"), kMarch);
  ExpectTotals("opened");
  Key(Qt::Key_Down);
  ASSERT_EQ(CurrentSupplier(), QStringLiteral("S2"));
  ExpectTotals("cursor on the second supplier");
  Key(Qt::Key_Up);

  // A new line for S1.
  NewLine(QStringLiteral("28032024"), QStringLiteral("1234,56"));
  ASSERT_EQ(StoredCents(QStringLiteral("DTPREVSAIDA = '2024-03-28'")), 123456);
  ExpectTotals("after an insert");
  EXPECT_EQ(form->edtTotalMes->text(), QStringLiteral("R$ 1.705,06"));

  // Its amount changed.
  Press(form->sbtAlterar);
  Keys(QStringLiteral("0,1"));
  Press(form->sbtConfirmar);
  ASSERT_EQ(StoredCents(QStringLiteral("DTPREVSAIDA = '2024-03-28'")), 10);
  ExpectTotals("after a change");

  // Another line removed: 05/03, two above the new line (the lines stand in date order).
  Focus(form->dbgFornData);
  for (int i = 0; i < 2; ++i) Key(Qt::Key_Up);
  ASSERT_EQ(form->cdsFornData.FieldByName(kDtPrevSaida).AsDateTime(), Ole(2024, 3, 5));
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  ASSERT_EQ(StoredCents(QStringLiteral("CDFORNECED = 'S1' AND DTPREVSAIDA = '2024-03-05'")), 0);
  ExpectTotals("after a line's removal");
  EXPECT_EQ(form->edtTotalForn->text(), QStringLiteral("R$ 250,60"));

  // Another client stores an entry: shown once the list is read again.
  Insert(QStringLiteral("S2"), QStringLiteral("2024-03-15"), 0.7);
  Press(form->sbtVerificar);
  ExpectTotals("after Verificar");

  // A line typed and dropped: Cancelar reads again.
  Insert(QStringLiteral("S1"), QStringLiteral("2024-03-16"), 0.2);
  Focus(form->dbgFornData);
  Press(form->sbtIncluir);
  Keys(QStringLiteral("29032024"));
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("5"));
  dialogs->Answer(ps::mrYes);
  Press(form->sbtCancelar);
  ASSERT_EQ(form->cdsFornData.State(), TDataSetState::dsBrowse);
  ExpectTotals("after Cancelar");

  // The whole supplier removed.
  Focus(form->dbgPadrao);
  ASSERT_EQ(CurrentSupplier(), QStringLiteral("S1"));
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  ASSERT_EQ(StoredCents(QStringLiteral("CDFORNECED = 'S1'")), 0);
  ExpectTotals("after a supplier's removal");
  EXPECT_EQ(form->edtTotalMes->text(), QStringLiteral("R$ 120,70"));
}

TEST_F(Totals, OnTheDatePageTheyFollowTheCursorANewDateAndADateRemoved) {
  LoadScope(QStringLiteral("01"), kMarch);
  form->mnuFormulario->trigger();
  Focus(form->dbgDataData);
  ExpectTotals("opened");
  for (int i = 0; i < 2; ++i) {
    Key(Qt::Key_Down);
    ExpectTotals("cursor moved down " + std::to_string(i + 1));
  }
  ASSERT_EQ(CurrentDate(), QStringLiteral("2024-03-20"));

  // A new date with its first supplier.
  Press(form->sbtIncluir);
  Keys(QStringLiteral("25032024"));
  Key(Qt::Key_PageDown, Qt::AltModifier);
  Keys(QStringLiteral("98765432100"));
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  Keys(QStringLiteral("99,99"));
  Press(form->sbtConfirmar);
  ASSERT_EQ(CurrentDate(), QStringLiteral("2024-03-25"));
  ExpectTotals("after a new date");
  EXPECT_EQ(form->edtTotalData->text(), QStringLiteral("R$ 99,99"));

  // The first date and all its suppliers removed.
  Focus(form->dbgDataData);
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Up);
  ASSERT_EQ(CurrentDate(), QStringLiteral("2024-03-05"));
  dialogs->Answer(ps::mrYes);
  Press(form->sbtExcluir);
  ASSERT_EQ(StoredCents(QStringLiteral("DTPREVSAIDA = '2024-03-05'")), 0);
  ExpectTotals("after a date's removal");
}

TEST_F(Totals, ARefusedReadLeavesTheTotalsBlankNotStale) {
  LoadScope(QStringLiteral("01"), kMarch);
  ASSERT_FALSE(form->edtTotalMes->text().isEmpty());
  TScreenEnvironment::Get().RefuseCompany01(true);
  Press(form->sbtVerificar);
  TScreenEnvironment::Get().RefuseCompany01(false);
  EXPECT_FALSE(dialogs->Errors().isEmpty());
  for (ps::TEdit* e : {form->edtTotalMes, form->edtTotalForn})
    EXPECT_TRUE(e->text().isEmpty()) << e->objectName().toStdString();
}

TEST_F(Totals, TheChartDrawsTheSameDailySumsAsTheTotalsAndFollowsThem) {
  LoadScope(QStringLiteral("01"), kMarch);
  EXPECT_EQ(form->Grafico(), nullptr);
  // From the keyboard, wherever the focus is on the screen.
  Key(Qt::Key_G, Qt::ControlModifier);
  ASSERT_NE(form->Grafico(), nullptr);
  TfrmPrevSaidaGrafico* chart = form->Grafico();
  EXPECT_TRUE(chart->isVisible());
  EXPECT_FALSE(chart->isModal());
  EXPECT_TRUE(UnnamedControls(chart).isEmpty()) << UnnamedControls(chart).join('\n').toStdString();
  EXPECT_EQ(form->mnuGrafico->text().remove(QLatin1Char('&')), QStringLiteral("Gráfico de saídas"));
  EXPECT_TRUE(form->mnuOperacao->actions().contains(form->mnuGrafico));
  ExpectChart("opened");
  EXPECT_EQ(ps::BarCents(*chart->Chart())[4], 18000);  // 05/03: 100,00 + 80,00

  // A change on the screen redraws it from the sums read again.
  BackToTheScreen();
  Focus(form->dbgPadrao);
  NewLine(QStringLiteral("31032024"), QStringLiteral("7,77"));
  ASSERT_EQ(StoredCents(QStringLiteral("DTPREVSAIDA = '2024-03-31'")), 777);
  ExpectChart("after an insert");

  // The menu item brings the same window back; the button closes it.
  form->mnuGrafico->trigger();
  EXPECT_EQ(form->Grafico(), chart);
  Press(chart->btnFechar);
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(form->Grafico(), nullptr);

  // An empty month draws every day at zero.
  BackToTheScreen();
  Focus(form->medCdEmpresa);
  LoadScope(QStringLiteral("01"), QStringLiteral("01/04/2024"));
  form->mnuGrafico->trigger();
  ASSERT_NE(form->Grafico(), nullptr);
  const std::vector<qint64> april = ps::BarCents(*form->Grafico()->Chart());
  EXPECT_EQ(april, std::vector<qint64>(30, 0));
  EXPECT_EQ(form->edtTotalMes->text(), QStringLiteral("R$ 0,00"));
}

}  // namespace pstest

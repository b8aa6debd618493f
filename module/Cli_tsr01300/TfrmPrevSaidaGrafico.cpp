// The outflow chart window of the forecast screen.

#include "Cli_tsr01300/TfrmPrevSaidaGrafico.h"

#include <QVBoxLayout>

namespace Cli_tsr01300 {

// Builds a modeless dialog around one chart view and redraws it by replacing the whole chart.
// Mostra puts in a month's daily totals, and Limpa an empty chart whose title asks for a company
// and month. The constructor ends with Limpa, so the prompt shows until the first Mostra.
TfrmPrevSaidaGrafico::TfrmPrevSaidaGrafico(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmPrevSaidaGrafico"));
  setWindowTitle(QStringLiteral("Saídas por dia"));
  setAccessibleName(windowTitle());
  // A window beside the screen, not a question: the clerk goes on typing while it shows.
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  chvSaidas = new QChartView(this);
  chvSaidas->setObjectName(QStringLiteral("chvSaidas"));
  chvSaidas->setAccessibleName(QStringLiteral("Gráfico das saídas por dia"));
  // The viewport is a separate widget inside the view, so it needs its own names.
  chvSaidas->viewport()->setObjectName(QStringLiteral("chvSaidasArea"));
  chvSaidas->viewport()->setAccessibleName(chvSaidas->accessibleName());
  chvSaidas->setRenderHint(QPainter::Antialiasing);
  // Room for the 31 day labels side by side.
  chvSaidas->setMinimumSize(900, 420);
  layout->addWidget(chvSaidas, 1);
  btnFechar = new QPushButton(QStringLiteral("&Fechar"), this);
  btnFechar->setObjectName(QStringLiteral("btnFechar"));
  btnFechar->setAccessibleName(QStringLiteral("Fechar"));
  btnFechar->setDefault(true);
  connect(btnFechar, &QPushButton::clicked, this, &QDialog::close);
  layout->addWidget(btnFechar, 0, Qt::AlignRight);
  // Must follow the creation of chvSaidas, whose chart Limpa reads and replaces.
  Limpa();
}

void TfrmPrevSaidaGrafico::Mostra(const TTotaisMes& totals, const QString& company,
                                  const QDate& first) {
  // Any day of the month will do: 15/02/2024 gives a start of 1 February, and one month on less a
  // day gives 29 February.
  const QDate start(first.year(), first.month(), 1);
  const QDate end = start.addMonths(1).addDays(-1);
  QChart* old = chvSaidas->chart();
  chvSaidas->setChart(ps::NewBarChart(
      QStringLiteral("Empresa %1 - %2 - total %3")
          .arg(company, start.toString(QStringLiteral("MM/yyyy")), ReaisBR(totals.Mes())),
      QStringLiteral("Dia"), QStringLiteral("Valor (R$)"), QStringLiteral("Saídas"),
      totals.Dias(start, end)));
  // setChart takes ownership of the new chart and releases the previous one, which would leak
  // unless deleted here, after the swap.
  delete old;
}

void TfrmPrevSaidaGrafico::Limpa() {
  QChart* old = chvSaidas->chart();
  chvSaidas->setChart(ps::NewBarChart(QStringLiteral("Informe a empresa e o mês"),
                                      QStringLiteral("Dia"), QStringLiteral("Valor (R$)"),
                                      QStringLiteral("Saídas"), {}));
  delete old;
}

}  // namespace Cli_tsr01300

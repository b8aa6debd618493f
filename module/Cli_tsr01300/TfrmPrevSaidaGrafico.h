#pragma once
// The outflow chart of the forecast screen: the daily totals of the scope's month as bars,
// in a window of its own that stays open beside the screen and follows its totals.

#include "Cli_tsr01300/TTotaisMes.h"

#include <QChartView>
#include <QDialog>
#include <QPushButton>

namespace Cli_tsr01300 {

class TfrmPrevSaidaGrafico : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmPrevSaidaGrafico(QWidget* parent);

  QChartView* chvSaidas;
  QPushButton* btnFechar;

  // Draws the days of first's month from totals; company names the scope in the title.
  void Mostra(const TTotaisMes& totals, const QString& company, const QDate& first);
  // No scope read: an empty chart that says so.
  void Limpa();
  QChart* Chart() const { return chvSaidas->chart(); }
};

}  // namespace Cli_tsr01300

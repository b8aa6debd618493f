// The keyboard rules of the four grids.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "ui/VirtualKeys.h"

namespace Cli_tsr01300 {

void TfrmPrevSaida::dbgPadraoKeyDown(QObject* Sender, int& Key, ps::TShiftState Shift) {
  // No grid deletes by key, not even through the base screen's mapping to Excluir: a date
  // row gone from the screen would leave its entries stored. Deletion is the toolbar's.
  if (Key == ps::VK_DELETE && (Shift & ps::ssCtrl)) Key = 0;
  ps::TfrmPadrao::dbgPadraoKeyDown(Sender, Key, Shift);
  if (Shift & ps::ssAlt) {
    const struct {
      ps::TDBGrid* from;
      int key;
      ps::TDBGrid* to;
    } moves[] = {{dbgPadrao, ps::VK_NEXT, dbgFornData},
                 {dbgFornData, ps::VK_PRIOR, dbgPadrao},
                 {dbgDataData, ps::VK_NEXT, dbgDataForn},
                 {dbgDataForn, ps::VK_PRIOR, dbgDataData}};
    for (const auto& m : moves) {
      if (Sender == m.from && Key == m.key && m.to->isEnabled()) {
        Key = 0;
        m.to->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  }
  DisableColumnGrid();
}

void TfrmPrevSaida::dbgPadraoKeyPress(QObject*, QChar& Key) {
  if (Key == QLatin1Char('-')) Key = QChar();
}

}  // namespace Cli_tsr01300

// The toolbar commands and the switch between the views. Each command decides from the
// active page and the control that has the focus.

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "common/Dialogs.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

using ps::TDataSetState;

bool TfrmPrevSaida::FolhaDadosAtiva() const {
  return pgcPadrao->ActivePage() == tshFolhaDados;
}

void TfrmPrevSaida::sbtIncluirClick(QObject*) {
  if (FolhaDadosAtiva()) {
    if (ActiveControl() == dbgFornData && !cdsFornForn.IsEmpty()) {
      cdsFornData.Insert();
    } else {
      cdsFornForn.FieldByName(kNrInsJurForn).FocusControl();
      cdsFornForn.Insert();
    }
    return;
  }
  if (ActiveControl() == dbgDataForn && !cdsDataData.IsEmpty()) {
    cdsDataForn.FieldByName(kNrInsJurForn).FocusControl();
    cdsDataForn.Insert();
  } else {
    cdsDataData.FieldByName(kDtPrevSaida).FocusControl();
    cdsDataData.Insert();
  }
}

void TfrmPrevSaida::sbtAlterarClick(QObject*) {
  const bool supplierFirst = FolhaDadosAtiva();
  ps::TDBGrid* grid = supplierFirst ? dbgFornData : dbgDataForn;
  ps::TClientDataSet& detail = supplierFirst ? cdsFornData : cdsDataForn;
  ps::TTabSheet* other = supplierFirst ? tshFormulario : tshFolhaDados;
  ps::TMenuItem* otherItem = supplierFirst ? mnuFormulario : mnuFolhaDados;
  // No line to change (a detail left empty by a failed refill): an edit would start a new one.
  if (!detail.Active() || detail.IsEmpty()) return;
  grid->setFocus(Qt::OtherFocusReason);
  grid->SetSelectedIndex(ps::IndiceCol(*grid, kVrPrevSaida));
  detail.Edit();
  other->setEnabled(false);
  otherItem->SetEnabled(other->isEnabled());
  detail.FieldByName(kVrPrevSaida).FocusControl();
}

void TfrmPrevSaida::sbtConfirmarClick(QObject*) {
  const bool supplierFirst = FolhaDadosAtiva();
  ps::TClientDataSet& master = supplierFirst ? cdsFornForn : cdsDataData;
  ps::TClientDataSet& detail = supplierFirst ? cdsFornData : cdsDataForn;
  if (detail.IsEditing()) {
    const bool newMaster = master.State() == TDataSetState::dsInsert;
    stCdEmpresa = CdEmpresa();
    if (supplierFirst)
      stCdForneced = master.FieldByName(QStringLiteral("CDFORNECED")).AsString();
    else
      stDtPrevSaida = master.FieldByName(kDtPrevSaida).AsString();
    detail.Post();
    if (newMaster) Atualiza_Grid();
  } else if (master.IsEditing()) {
    // A new master row is stored through its first line only.
    ps::MensErro(msgPadrao.Msg(QString::fromLatin1(supplierFirst ? "Data_inf" : "Forn_inf")),
                 false);
    FocaColuna(supplierFirst ? dbgFornData : dbgDataForn,
               supplierFirst ? kDtPrevSaida : kNrInsJurForn);
  }
}

}  // namespace Cli_tsr01300

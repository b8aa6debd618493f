// The locks while a row is pending: the other page, the header and the navigator wait, and
// the keys of stored lines are read-only.

#include "Cli_tsr01300/TfrmPrevSaida.h"

namespace Cli_tsr01300 {

using ps::TDataSetState;

void TfrmPrevSaida::AplicaTravas() {
  const bool supplierFirst = FolhaDadosAtiva();
  const bool pending = supplierFirst ? cdsFornForn.IsEditing() || cdsFornData.IsEditing()
                                     : cdsDataData.IsEditing() || cdsDataForn.IsEditing();
  ps::TTabSheet* other = supplierFirst ? tshFormulario : tshFolhaDados;
  other->setEnabled(!pending);
  (supplierFirst ? mnuFormulario : mnuFolhaDados)->SetEnabled(other->isEnabled());
  HabilitaCabecalho(!pending);
  dbnPadrao->setEnabled(!pending);
}

void TfrmPrevSaida::DisableColumnGrid() {
  // Both views' lines, whichever page is active: a page shown by a plain switch has its
  // stored lines locked before any key reaches them.
  const struct {
    ps::TClientDataSet& detail;
    QStringList keys;
  } views[] = {{cdsFornData, {kDtPrevSaida}}, {cdsDataForn, {kNrInsJurForn, kNmRazSocForn}}};
  for (const auto& v : views) {
    const bool locked = v.detail.State() != TDataSetState::dsInsert && !v.detail.IsEmpty();
    for (const QString& key : v.keys) v.detail.FieldByName(key).ReadOnly = locked;
    v.detail.FieldByName(kVrPrevSaida).ReadOnly = false;
  }
}

}  // namespace Cli_tsr01300

// The date-first view: dates of the scope in dbgDataData, the suppliers and amounts of the
// current date in dbgDataForn.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "data/DataUtils.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

using ps::TDataSetState;

void TfrmPrevSaida::cdsDataDataAfterScroll(ps::TClientDataSet&) {
  cdsDataData.Tag = 99;
  LeDados(cdsDataForn, QStringLiteral("GetDataForn"),
          {CdEmpresa(), cdsDataData.FieldByName(QStringLiteral("DTPREVSAIDA")).AsDateTime()});
  cdsDataData.Tag = 0;
}

void TfrmPrevSaida::dtsDataDataStateChange(ps::TDataSource&) {
  if (pgcPadrao->ActivePage() != tshFormulario) return;
  const bool editing = cdsDataData.IsEditing();
  tshFolhaDados->setEnabled(!editing);
  mnuFolhaDados->SetEnabled(tshFolhaDados->isEnabled());
  HabilitaCabecalho(!editing);
  Controla_Botoes(cdsDataData, true);
  dbnPadrao->setEnabled(!editing);
}

void TfrmPrevSaida::dtsDataFornStateChange(ps::TDataSource&) {
  DisableColumnGrid();  // as for the supplier-first lines
  if (pgcPadrao->ActivePage() != tshFormulario || ActiveControl() != dbgDataForn) return;
  const bool editing = cdsDataForn.IsEditing();
  tshFolhaDados->setEnabled(!editing);
  mnuFolhaDados->SetEnabled(tshFolhaDados->isEnabled());
  dbgDataForn->Column(ps::IndiceCol(*dbgDataForn, QStringLiteral("NRINSJURFORN")))
      .SetButtonStyle(cdsDataForn.State() == TDataSetState::dsInsert ? ps::cbsEllipsis
                                                                     : ps::cbsNone);
  HabilitaCabecalho(!editing);
  if (cdsDataData.Tag != 99) Controla_Botoes(cdsDataForn, true);
  dbnPadrao->setEnabled(!editing);
}

void TfrmPrevSaida::cdsDataFornNRINSJURFORNGetText(ps::TField& Sender, QString& Text, bool) {
  Text = TextoInscricao(Sender);
}

void TfrmPrevSaida::cdsDataDataDTPREVSAIDASetText(ps::TField& Sender, const QString& Text) {
  ps::DateSetText(Sender, Text);
}

}  // namespace Cli_tsr01300

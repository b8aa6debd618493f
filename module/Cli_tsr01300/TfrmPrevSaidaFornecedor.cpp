// The supplier-first view: suppliers of the scope in dbgPadrao, the dates and amounts of the
// current supplier in dbgFornData.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "common/MaskUtils.h"
#include "data/DataUtils.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

using ps::TDataSetState;

// A tax id is shown through the mask of its kind, read from the same row.
QString TfrmPrevSaida::TextoInscricao(const ps::TField& taxId) {
  const ps::TField* kind = taxId.DataSet().FindField(QStringLiteral("IDTPIJURFORN"));
  return ps::FormatMaskText(ps::PictPess(kind ? kind->AsString() : QString()), taxId.AsString());
}

void TfrmPrevSaida::cdsFornFornAfterScroll(ps::TClientDataSet&) {
  cdsFornForn.Tag = 99;
  LeDados(cdsFornData, QStringLiteral("GetFornData"),
          {CdEmpresa(), cdsFornForn.FieldByName(QStringLiteral("CDFORNECED")).AsString(), PrimDia(),
           UltDia()});
  cdsFornForn.Tag = 0;
}

void TfrmPrevSaida::dtsPadraoStateChange(ps::TDataSource&) {
  if (pgcPadrao->ActivePage() != tshFolhaDados) return;
  const bool editing = cdsFornForn.IsEditing();
  tshFormulario->setEnabled(!editing);
  mnuFormulario->SetEnabled(tshFormulario->isEnabled());
  dbgPadrao->Column(ps::IndiceCol(*dbgPadrao, QStringLiteral("NRINSJURFORN")))
      .SetButtonStyle(cdsFornForn.State() == TDataSetState::dsInsert ? ps::cbsEllipsis
                                                                     : ps::cbsNone);
  HabilitaCabecalho(!editing);
  Controla_Botoes(cdsFornForn, true);
  dbnPadrao->setEnabled(!editing);
}

void TfrmPrevSaida::dtsFornDataStateChange(ps::TDataSource&) {
  if (pgcPadrao->ActivePage() != tshFolhaDados || cdsFornForn.IsEditing()) return;
  const bool editing = cdsFornData.IsEditing();
  tshFormulario->setEnabled(!editing);
  mnuFormulario->SetEnabled(tshFormulario->isEnabled());
  HabilitaCabecalho(!editing);
  if (cdsFornForn.Tag != 99) Controla_Botoes(cdsFornData, true);
  dbnPadrao->setEnabled(!editing);
}

void TfrmPrevSaida::cdsFornFornNRINSJURFORNGetText(ps::TField& Sender, QString& Text, bool) {
  Text = TextoInscricao(Sender);
}

void TfrmPrevSaida::qryFornecedorNRINSJURFORNGetText(ps::TField& Sender, QString& Text, bool) {
  Text = TextoInscricao(Sender);
}

void TfrmPrevSaida::cdsFornDataDTPREVSAIDASetText(ps::TField& Sender, const QString& Text) {
  ps::DateSetText(Sender, Text);
}

}  // namespace Cli_tsr01300

// The two pages, supplier first and date first: the switch between them and what follows
// the page shown (navigator, name display, menu checks).

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "common/Dialogs.h"
#include "common/StrUtils.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

bool TfrmPrevSaida::FolhaDadosAtiva() const {
  return pgcPadrao->ActivePage() == tshFolhaDados;
}

void TfrmPrevSaida::pgcPadraoChange(QObject* Sender) {
  ps::TfrmPadrao::pgcPadraoChange(Sender);
  const bool supplierFirst = FolhaDadosAtiva();
  {
    ps::TPaintLock painting(this);
    pgcPadrao->setFocus(Qt::OtherFocusReason);
    vd_Empresa(true);
    if (ps::EmptyString(depMes->Text())) {
      depMes->setFocus(Qt::OtherFocusReason);
      ps::MensErro(msgPadrao.Msg(QStringLiteral("MES_inf")));
    }
    // An unreadable month has no first or last day to read.
    depMesExit(depMes);
    LigaPagina(supplierFirst);
  }
  // Painting goes on while the list is read.
  const QString company = std::exchange(escopoEmpresa_, CdEmpresa());
  const double first = std::exchange(escopoPrimDia_, PrimDia());
  try {
    LeLista(supplierFirst ? cdsFornForn : cdsDataData);
  } catch (const ps::ECallCancelled&) {
    // Stopped by the clerk: back on the page shown before, as it was.
    escopoEmpresa_ = company;
    escopoPrimDia_ = first;
    pgcPadrao->SetActivePage(supplierFirst ? tshFormulario : tshFolhaDados);
    LigaPagina(!supplierFirst);
    MostraTotais();
    throw;
  }
}

void TfrmPrevSaida::LigaPagina(bool supplierFirst) {
  ps::TDataSource& source = supplierFirst ? dtsPadrao : dtsDataData;
  Controla_Botoes(supplierFirst ? cdsFornForn : cdsDataData, true);
  dbnPadrao->SetDataSource(&source);
  dbtNome->SetDataField(QString());
  dbtNome->SetDataSource(&source);
  dbtNome->SetDataField(supplierFirst ? kNmRazSocForn : kDtPrevSaida);
  mnuFolhaDados->SetChecked(supplierFirst);
  mnuFormulario->SetChecked(!supplierFirst);
  mnuFolhaDados->SetEnabled(tshFolhaDados->isEnabled());
  mnuFormulario->SetEnabled(tshFormulario->isEnabled());
}

void TfrmPrevSaida::mnuFolhaDadosClick(QObject* Sender) {
  if (!FolhaDadosAtiva()) ps::TfrmPadrao::mnuFolhaDadosClick(Sender);
}

void TfrmPrevSaida::mnuFormularioClick(QObject* Sender) {
  if (FolhaDadosAtiva()) ps::TfrmPadrao::mnuFormularioClick(Sender);
}

}  // namespace Cli_tsr01300

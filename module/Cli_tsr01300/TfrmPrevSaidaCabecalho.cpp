// The header: the company and month the views show, checked on their exits, and the views
// read for them when the clerk leaves the header.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "common/Dialogs.h"
#include "common/StrUtils.h"
#include "net/Session.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

QString TfrmPrevSaida::CdEmpresa() const {
  return medCdEmpresa->Text();
}
double TfrmPrevSaida::PrimDia() const {
  return depMes->GetPrimDia();
}
double TfrmPrevSaida::UltDia() const {
  return depMes->GetUltDia();
}

void TfrmPrevSaida::HabilitaCabecalho(bool enabled) {
  ps::SetChildEnabled(panEmpresa, enabled);
  // Only a display: never typed into, whatever the header's state.
  edtNmEmpresa->setEnabled(false);
}

void TfrmPrevSaida::vd_Empresa(bool required) {
  medCdEmpresa->SetText(ps::Ajusta(medCdEmpresa->Text(), 2));
  const QString code = CdEmpresa();
  try {
    if (ps::EmptyString(code)) {
      if (!required) return;
      ps::MensErro(msgPadrao.Msg(QStringLiteral("EMP_deve")));
    }
    qryEmpresa.Close();
    qryEmpresa.ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(code);
    qryEmpresa.ParamByName(QStringLiteral("P_TCDEMPRESA")).SetAsString(QString());
    qryEmpresa.Open();
    if (qryEmpresa.IsEmpty()) ps::MensErro(msgPadrao.Msg(QStringLiteral("EMP_nc")));
    edtNmEmpresa->SetText(qryEmpresa.Query().FieldByName(QStringLiteral("NMEMPRESA")).AsString());
    if (!ps::AcessoOperEmpresa(ps::Operador(), code))
      ps::MensErro(msgPadrao.Msg(QStringLiteral("Emp_Nr")));
  } catch (...) {
    medCdEmpresa->setFocus(Qt::OtherFocusReason);
    throw;
  }
}

void TfrmPrevSaida::medCdEmpresaChange(QObject*) {
  edtNmEmpresa->clear();
  ConfereEscopo();
}

void TfrmPrevSaida::depMesChange(QObject*) {
  ConfereEscopo();
}

// The search button and the month arrows take no focus: the header can change while the
// views show the scope they were read for. A post would then store under the new company
// and a check use the new month, so the views go as if the header were entered, and the
// next exit of the header reads them.
void TfrmPrevSaida::ConfereEscopo() {
  if (!cdsFornForn.Active() && !cdsDataData.Active()) return;
  if (CdEmpresa() == escopoEmpresa_ && PrimDia() == escopoPrimDia_) return;
  panEmpresaEnter(panEmpresa);
}

void TfrmPrevSaida::medCdEmpresaExit(QObject*) {
  vd_Empresa(false);
}

void TfrmPrevSaida::btpEmpresaBeforePesq(QObject*, bool&) {
  qryEmpresa.Close();
  qryEmpresa.ParamByName(QStringLiteral("P_CDEMPRESA")).SetAsString(QString());
  qryEmpresa.ParamByName(QStringLiteral("P_TCDEMPRESA")).SetAsString(QStringLiteral("T"));
  qryEmpresa.Open();
}

void TfrmPrevSaida::btpEmpresaAfterPesq(QObject*) {
  const ps::TClientDataSet& empresa = qryEmpresa.Query();
  medCdEmpresa->SetText(empresa.FieldByName(QStringLiteral("CDEMPRESA")).AsString());
  edtNmEmpresa->SetText(empresa.FieldByName(QStringLiteral("NMEMPRESA")).AsString());
}

void TfrmPrevSaida::depMesExit(QObject*) {
  if (depMes->GetDate() < 0) {
    depMes->setFocus(Qt::OtherFocusReason);
    ps::MensErro(QLatin1Char('\'') + depMes->EditText() + QStringLiteral("' ") +
                 msgPadrao.Msg(QStringLiteral("Data_Inv")));
  }
  depMes->CheckValidDate();
}

void TfrmPrevSaida::panEmpresaEnter(QObject*) {
  for (ps::TClientDataSet* data : {&cdsFornForn, &cdsFornData, &cdsDataData, &cdsDataForn})
    data->Close();
  ParaAlteracoes();
  LimpaTotais();
  Controla_Botoes(cdsFornForn, false);
  tshFolhaDados->setEnabled(true);
  tshFormulario->setEnabled(true);
  mnuFolhaDados->SetEnabled(tshFolhaDados->isEnabled());
  mnuFormulario->SetEnabled(tshFormulario->isEnabled());
}

void TfrmPrevSaida::panEmpresaExit(QObject*) {
  vd_Empresa(true);
  if (ps::EmptyString(depMes->Text())) {
    depMes->setFocus(Qt::OtherFocusReason);
    ps::MensErro(msgPadrao.Msg(QStringLiteral("MES_inf")));
  }
  // A month set without passing through its edit has not been checked yet; an unreadable
  // one would read the lists of a meaningless period.
  depMesExit(depMes);
  ps::TShowAviScope avi(MainForm(), 6);
  escopoEmpresa_ = CdEmpresa();
  escopoPrimDia_ = PrimDia();
  const QJsonArray scope{CdEmpresa(), PrimDia(), UltDia()};
  // Both lists and the month's sums in one round trip, after the version of the month's
  // entries that the colleagues' changes are told from; each is then checked and loaded as a
  // lone read would be, the suppliers first (their first row's detail read included), so a
  // failure shows the same one message as before.
  std::vector<ps::TServerObject::TBatchCall> calls;
  const auto version = VersaoAlteracoes();
  if (version) calls.push_back(*version);
  for (const char* method : {"GetFornForn", "GetDataData", "GetTotaisMes"})
    calls.push_back({QLatin1String(method), scope});
  const std::vector<ps::TReplyText> listas = netPrevSaida.AppServer().CallBatch(calls);
  const size_t at = version ? 1 : 0;
  try {
    CarregaDados(cdsFornForn, listas[at]);
    CarregaDados(cdsDataData, listas[at + 1]);
    CarregaTotais(listas[at + 2]);
  } catch (const ps::ECallCancelled&) {
    // Stopped by the clerk: the views stay as empty as the header left them.
    panEmpresaEnter(panEmpresa);
    throw;
  }
  if (version) IniciaAlteracoes(listas[0]);
}

}  // namespace Cli_tsr01300

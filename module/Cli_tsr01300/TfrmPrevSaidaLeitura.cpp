// The reads into the views' datasets: a list with the month's sums, a master row's lines,
// a failed read emptying what it was to fill.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/StrUtils.h"
#include "net/TNetConnection.h"

#include <QScopeGuard>

namespace Cli_tsr01300 {

using ps::TDataSetState;

void TfrmPrevSaida::Esvazia(ps::TClientDataSet& dataSet) {
  if (&dataSet == &cdsFornForn || &dataSet == &cdsDataData) {
    dataSet.Close();
    (&dataSet == &cdsFornForn ? cdsFornData : cdsDataForn).Close();
  } else if ((&dataSet == &cdsFornData || &dataSet == &cdsDataForn) && dataSet.Active()) {
    // Open and empty: a line can still be started under the master row.
    dataSet.CreateDataSet();
  } else {
    dataSet.Close();
  }
  if (&dataSet == &cdsFornData || &dataSet == &cdsFornForn) linhasForn_.clear();
  if (&dataSet == &cdsDataForn || &dataSet == &cdsDataData) linhasData_.clear();
}

void TfrmPrevSaida::LeDados(ps::TClientDataSet& dataSet, const QString& method,
                            const QJsonArray& args) {
  CarregaDados(dataSet, netPrevSaida.AppServer().CallText(method, args));
}

void TfrmPrevSaida::CarregaDados(ps::TClientDataSet& dataSet, const ps::TReplyText& reply) {
  const ps::TReplyCheck check = ps::CheckReply(reply);
  if (!check.ok) {
    // Cancelled by the clerk: as it was; unless a stored change is being read back.
    if (check.cancelled && !seguimento_) throw ps::ECallCancelled(false);
    Esvazia(dataSet);
    Falha(check.message);
  }
  dataSet.LoadFromJson(ps::CheckResultServ(reply, true, 0));
}

void TfrmPrevSaida::LeLista(ps::TClientDataSet& master, bool closeFirst) {
  const bool suppliers = &master == &cdsFornForn;
  const QJsonArray scope{CdEmpresa(), PrimDia(), UltDia()};
  // A scope the colleagues' changes are not told of yet: its version first.
  const auto version = VersaoAlteracoes();
  std::vector<ps::TServerObject::TBatchCall> calls;
  if (version) calls.push_back(*version);
  calls.push_back(
      {suppliers ? QStringLiteral("GetFornForn") : QStringLiteral("GetDataData"), scope});
  calls.push_back({QStringLiteral("GetTotaisMes"), scope});
  std::vector<ps::TReplyText> replies;
  {
    ps::TShowAviScope avi(MainForm(), 6);
    replies = netPrevSaida.AppServer().CallBatch(calls);
  }
  std::optional<ps::TReplyText> versionReply;
  if (version) {
    versionReply = std::move(replies.front());
    replies.erase(replies.begin());
  }
  const ps::TReplyCheck list = ps::CheckReply(replies[0]);
  if (!list.ok) {
    // No list: no totals of a previous read either, and the list's one message.
    if (!list.cancelled || seguimento_) LimpaTotais();
    CarregaDados(master, replies[0]);
  }
  // The sums first, so that the list's first row shows its own; sums that fail are told
  // (or noted) and left blank, and the list is shown all the same.
  try {
    CarregaTotais(replies[1]);
  } catch (const ps::EAbort&) {
  }
  if (closeFirst) master.Close();
  CarregaDados(master, replies[0]);
  AcertaVisao(master);
  if (versionReply) IniciaAlteracoes(*versionReply);
}

void TfrmPrevSaida::AcertaVisao(ps::TClientDataSet& master) {
  const bool suppliers = &master == &cdsFornForn;
  if (master.IsEmpty()) (suppliers ? cdsFornData : cdsDataForn).Close();
  if (suppliers == FolhaDadosAtiva()) Controla_Botoes(master, true);
}

void TfrmPrevSaida::Atualiza_Grid() {
  if (pgcPadrao->ActivePage() == tshFolhaDados) {
    LeLista(cdsFornForn, true);
    cdsFornForn.Locate(QStringLiteral("CDEMPRESA;CDFORNECED"), {stCdEmpresa, stCdForneced},
                       int(ps::TLocateOption::loCaseInsensitive));
    return;
  }
  LeLista(cdsDataData);
  if (ps::EmptyString(stDtPrevSaida)) return;
  // A remembered text that is not a date matches no row: the cursor stays on the first.
  if (const auto date = ps::ParseDateBR(stDtPrevSaida))
    cdsDataData.Locate(QStringLiteral("CDEMPRESA;DTPREVSAIDA"), {stCdEmpresa, ps::DateToOle(*date)},
                       int(ps::TLocateOption::loCaseInsensitive));
}

void TfrmPrevSaida::LeLinhas(ps::TClientDataSet& detail) {
  const bool dates = &detail == &cdsFornData;
  ps::TClientDataSet& master = dates ? cdsFornForn : cdsDataData;
  const QVariant key =
      master.Active() ? master.FieldByName(dates ? kCdForneced : kDtPrevSaida).Value() : QVariant();
  // The detail's state changes while it is refilled leave the toolbar to the master.
  master.Tag = 99;
  const auto lowered = qScopeGuard([&master] { master.Tag = 0; });
  try {
    if (dates)
      LeDados(cdsFornData, QStringLiteral("GetFornData"),
              {CdEmpresa(), key.toString(), PrimDia(), UltDia()});
    else
      LeDados(cdsDataForn, QStringLiteral("GetDataForn"), {CdEmpresa(), DataAtual()});
  } catch (const ps::ECallCancelled&) {
    VoltaLinhas(master);
    throw;
  }
  (dates ? linhasForn_ : linhasData_) = key;
  DisableColumnGrid();  // the lines just read are stored ones
}

void TfrmPrevSaida::VoltaLinhas(ps::TClientDataSet& master) {
  const bool suppliers = &master == &cdsFornForn;
  const QVariant key = suppliers ? linhasForn_ : linhasData_;
  if (master.State() == TDataSetState::dsBrowse && key.isValid() && !key.isNull()) {
    voltando_ = true;
    const auto done = qScopeGuard([this] { voltando_ = false; });
    if (master.Locate(suppliers ? kCdForneced : kDtPrevSaida, {key})) return;
  }
  Esvazia(suppliers ? cdsFornData : cdsDataForn);
}

void TfrmPrevSaida::OrdenaLinhas(ps::TClientDataSet& detail) {
  const QString key = &detail == &cdsFornData ? kDtPrevSaida : kCdForneced;
  const QVariant added = detail.FieldByName(key).Value();
  // A posted insert stands where it was typed: the lines read again come in the server's
  // order, the cursor back on the new one.
  LeLinhas(detail);
  detail.Locate(key, {added});
}

}  // namespace Cli_tsr01300

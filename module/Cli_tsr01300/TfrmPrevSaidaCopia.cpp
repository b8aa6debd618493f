// The copy of the month shown to another month, by the server in one transaction: every
// entry of the month, or the current supplier's, each to the same day of the target month.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "common/CopyResult.h"
#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "net/TNetConnection.h"

#include <QJsonObject>

namespace Cli_tsr01300 {

void TfrmPrevSaida::CriaCopia() {
  mnuCopiaMes = ps::AddCommand(*this, mnuOperacao, nullptr,
                               {QStringLiteral("Copiar &mês..."), QStringLiteral("mnuCopiaMes"),
                                QString(), QKeySequence(Qt::CTRL | Qt::Key_M)},
                               ps::Method(this, &TfrmPrevSaida::mnuCopiaMesClick))
                    .item;
}

void TfrmPrevSaida::mnuCopiaMesClick(QObject*) {
  if (!cdsFornForn.Active() && !cdsDataData.Active())
    ps::MensErro(QStringLiteral("Informe a empresa e o mês antes de copiar."));
  for (const ps::TClientDataSet* data : {&cdsFornForn, &cdsFornData, &cdsDataData, &cdsDataForn})
    if (data->IsEditing())
      ps::MensErro(QStringLiteral("Confirme ou cancele a alteração antes de copiar o mês."));

  // The current supplier: the supplier row of the first page, the line's on the second.
  const bool supplierFirst = FolhaDadosAtiva();
  const ps::TClientDataSet& holder = supplierFirst ? cdsFornForn : cdsDataForn;
  QString supplier;
  ps::TCopyMonthQuery query;
  if (holder.Active() && !holder.IsEmpty()) {
    supplier = holder.FieldByName(kCdForneced).AsString();
    query.supplier = holder.FieldByName(kNmRazSocForn).AsString();
  }
  const QDate shown = ps::OleToDate(escopoPrimDia_);
  query.month = shown.addMonths(1).toString(QStringLiteral("MM/yyyy"));
  if (!ps::Dialogs().AskCopyMonth(query)) return;
  const auto target = ps::ParseDateBR(QStringLiteral("01/") + query.month.trimmed());
  if (!target)
    ps::MensErro(QStringLiteral("Mês de destino inválido (%1): informe MM/AAAA.").arg(query.month));

  QJsonObject result;
  {
    ps::TShowAviScope avi(MainForm(), 1);
    const QJsonObject reply = netPrevSaida.AppServer().Call(
        QStringLiteral("CopiaMes"),
        {escopoEmpresa_, escopoPrimDia_, ps::DateToOle(*target),
         query.allSuppliers || query.supplier.isEmpty() ? QString() : supplier});
    result = ps::CheckResultServ(reply, true, 0).toObject();
  }
  // The month shown is the source, which the copy leaves as it was: nothing to read again.
  // Every entry is accounted for: copied, already there, or named as falling on the day of
  // another of its supplier.
  const ps::TCopyResult copy = ps::TCopyResult::FromJson(result);
  QString text = ps::CopySummaryText(copy);
  for (const ps::TCopySameDay& e : copy.sameDay) text += u'\n' + ps::CopySameDayText(e);
  ps::Dialogs().MessageDlg(text, ps::TMsgDlgType::mtInformation, ps::mbOK, 0);
}

}  // namespace Cli_tsr01300

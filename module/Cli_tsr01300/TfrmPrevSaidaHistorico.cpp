// The history of the current entry: every insert, change and removal the server recorded
// for its company, supplier and date, shown in a read-only table.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "common/DateUtils.h"
#include "common/Dialogs.h"
#include "common/EntryHistory.h"
#include "net/TNetConnection.h"

#include <QJsonObject>

namespace Cli_tsr01300 {

void TfrmPrevSaida::CriaHistorico() {
  mnuOperacao->addSeparator();
  mnuHistorico =
      ps::AddCommand(*this, mnuOperacao, nullptr,
                     {QStringLiteral("&Histórico da previsão"), QStringLiteral("mnuHistorico"),
                      QString(), QKeySequence(Qt::CTRL | Qt::Key_H)},
                     ps::Method(this, &TfrmPrevSaida::mnuHistoricoClick))
          .item;
}

// Fills entry from the detail list of the active page and returns false when that page has no
// stored line to ask about. The fields may be partly filled on false, so callers must test the
// result first.
bool TfrmPrevSaida::PrevisaoAtual(TPrevisaoAtual& entry) const {
  const bool supplierFirst = FolhaDadosAtiva();
  const ps::TClientDataSet& detail = supplierFirst ? cdsFornData : cdsDataForn;
  // A line not stored yet has no history.
  if (!detail.Active() || detail.IsEmpty() || detail.State() == ps::TDataSetState::dsInsert)
    return false;
  entry.supplier = detail.FieldByName(kCdForneced).AsString();
  entry.date = detail.FieldByName(kDtPrevSaida).AsFloat();
  // The supplier's name sits in the master list when suppliers come first, and in the detail list
  // itself when dates come first.
  entry.name = (supplierFirst ? cdsFornForn : cdsDataForn).FieldByName(kNmRazSocForn).AsString();
  return !entry.supplier.isEmpty() && entry.date > 0;
}

void TfrmPrevSaida::mnuHistoricoClick(QObject*) {
  TPrevisaoAtual entry;
  if (!PrevisaoAtual(entry))
    ps::MensErro(QStringLiteral("Escolha uma previsão gravada para ver o seu histórico."));
  // One page: the table shows what was read, and says when there is more.
  constexpr int kShown = 500;
  QJsonObject packet;
  bool more = false;
  {
    ps::TShowAviScope avi(MainForm(), 6);
    const QJsonObject reply = netPrevSaida.AppServer().Call(
        QStringLiteral("GetHistorico"),
        {escopoEmpresa_, entry.supplier, entry.date, entry.date, 0, kShown});
    packet = ps::CheckResultServ(reply, true, 0).toObject();
    more = !reply.value(QStringLiteral("result"))[QStringLiteral("next")].isNull();
  }
  // The columns by name: the packet says where each one is.
  QHash<QString, int> at;
  const QJsonArray fields = packet.value(QStringLiteral("fields")).toArray();
  for (int i = 0; i < fields.size(); ++i)
    at.insert(fields[i].toObject().value(QStringLiteral("name")).toString(), i);
  const QJsonArray rows = packet.value(QStringLiteral("rows")).toArray();
  if (rows.isEmpty()) {
    ps::Dialogs().MessageDlg(QStringLiteral("Nenhuma alteração registrada para esta previsão."),
                             ps::TMsgDlgType::mtInformation, ps::mbOK, 0);
    return;
  }
  ps::TTableView table;
  table.title =
      QStringLiteral("Histórico da previsão: %1, %2")
          .arg(entry.name.isEmpty() ? entry.supplier : entry.name, ps::FormatDateBR(entry.date));
  if (more) table.title += QStringLiteral(" (as primeiras %1 alterações)").arg(kShown);
  table.headers = {QStringLiteral("Quando"), QStringLiteral("Operador"), QStringLiteral("Operação"),
                   QStringLiteral("Valor anterior"), QStringLiteral("Valor novo")};
  table.rightAligned = {3, 4};
  for (const QJsonValue& v : rows) {
    const QJsonArray r = v.toArray();
    const auto cell = [&](const char* name) { return r.at(at.value(QLatin1String(name), -1)); };
    // A change imported from a spreadsheet names its file.
    const QString file = cell("NMARQUIVO").toString();
    table.rows.append(
        {ps::HistoryTimeText(cell("DTHORA").toString()), cell("NMOPERADOR").toString(),
         ps::HistoryOperationText(cell("IDOPERACAO").toString()) +
             (file.isEmpty() ? QString() : QStringLiteral(" (planilha %1)").arg(file)),
         ps::HistoryAmountText(cell("VRANTERIOR").toVariant()),
         ps::HistoryAmountText(cell("VRNOVO").toVariant())});
  }
  ps::Dialogs().ShowTable(table);
}

}  // namespace Cli_tsr01300

// The totals under the pages and the outflow chart: both from the server's sums of the scope
// (GetTotaisMes), read again whenever the lists are read or the screen stores a change, so
// neither ever shows a figure the server does not hold.

#include "Cli_tsr01300/TfrmPrevSaida.h"
#include "Cli_tsr01300/TfrmPrevSaidaGrafico.h"

#include "common/DateUtils.h"

#include <QHBoxLayout>

namespace Cli_tsr01300 {

void TfrmPrevSaida::CriaTotais() {
  panTotais = new ps::TPanel(this, QStringLiteral("panTotais"));
  panTotais->setFrameShape(QFrame::StyledPanel);
  panTotais->setAccessibleName(QStringLiteral("Totais"));
  auto* row = new QHBoxLayout(panTotais);
  row->setContentsMargins(8, 2, 8, 2);
  const auto add = [&](ps::TLabel*& label, ps::TEdit*& value, const QString& caption,
                       const QString& name) {
    label = new ps::TLabel(caption, panTotais, QStringLiteral("lbl") + name);
    label->SetBold(true);
    value = new ps::TEdit(panTotais, QStringLiteral("edt") + name);
    // A display: read only and out of the typing order, named by its label, whose letter
    // takes the keyboard there so that a screen reader reads the figure.
    value->SetReadOnly(true);
    value->setFocusPolicy(Qt::ClickFocus);
    value->setAlignment(Qt::AlignRight);
    value->setFixedWidth(Px(120));
    label->SetFocusControl(value);
    row->addWidget(label);
    row->addWidget(value);
    row->addSpacing(16);
  };
  add(lblTotalMes, edtTotalMes, QStringLiteral("&Total do mês"), QStringLiteral("TotalMes"));
  add(lblTotalForn, edtTotalForn, QStringLiteral("Total do &fornecedor"),
      QStringLiteral("TotalForn"));
  add(lblTotalData, edtTotalData, QStringLiteral("Total da &data"), QStringLiteral("TotalData"));
  row->addStretch(1);
  ClientLayout()->addWidget(panTotais);

  using T = ps::TFieldType;
  cdsTotais.AddField(kDtPrevSaida, T::ftDateTime);
  cdsTotais.AddField(kCdForneced, T::ftString, 21);
  cdsTotais.AddField(QStringLiteral("VRCENTAVOS"), T::ftFloat);

  mnuOperacao->addSeparator();
  mnuGrafico = ps::AddCommand(*this, mnuOperacao, nullptr,
                              {QStringLiteral("&Gráfico de saídas"), QStringLiteral("mnuGrafico"),
                               QString(), QKeySequence(Qt::CTRL | Qt::Key_G)},
                              ps::Method(this, &TfrmPrevSaida::mnuGraficoClick))
                   .item;
  LimpaTotais();
}

void TfrmPrevSaida::LeTotais() {
  CarregaTotais(netPrevSaida.AppServer().CallText(QStringLiteral("GetTotaisMes"),
                                                  {CdEmpresa(), PrimDia(), UltDia()}));
}

void TfrmPrevSaida::CarregaTotais(const ps::TReplyText& reply) {
  try {
    CarregaDados(cdsTotais, reply);
    totais_.Load(cdsTotais);
  } catch (...) {
    LimpaTotais();
    throw;
  }
  MostraTotais();
  if (grafico_) grafico_->Mostra(totais_, CdEmpresa(), ps::OleToDate(PrimDia()));
}

void TfrmPrevSaida::LimpaTotais() {
  totais_.Clear();
  cdsTotais.Close();
  MostraTotais();
  if (grafico_) grafico_->Limpa();
}

void TfrmPrevSaida::MostraTotais() {
  const bool supplierFirst = FolhaDadosAtiva();
  lblTotalForn->setVisible(supplierFirst);
  edtTotalForn->setVisible(supplierFirst);
  lblTotalData->setVisible(!supplierFirst);
  edtTotalData->setVisible(!supplierFirst);
  if (!totais_.Loaded()) {
    for (ps::TEdit* e : {edtTotalMes, edtTotalForn, edtTotalData}) e->clear();
    return;
  }
  edtTotalMes->SetText(ReaisBR(totais_.Mes()));
  // A new row not yet stored (or an empty list) has nothing of its own yet.
  const bool supplier = cdsFornForn.Active() && !cdsFornForn.IsEmpty();
  edtTotalForn->SetText(
      ReaisBR(supplier ? totais_.Fornecedor(cdsFornForn.FieldByName(kCdForneced).AsString()) : 0));
  const bool date = cdsDataData.Active() && !cdsDataData.IsEmpty();
  edtTotalData->SetText(ReaisBR(
      date ? totais_.Dia(ps::OleToDate(cdsDataData.FieldByName(kDtPrevSaida).AsDateTime())) : 0));
}

TfrmPrevSaidaGrafico* TfrmPrevSaida::Grafico() const {
  return grafico_;
}

void TfrmPrevSaida::mnuGraficoClick(QObject*) {
  if (!grafico_) {
    grafico_ = new TfrmPrevSaidaGrafico(this);
    grafico_->setAttribute(Qt::WA_DeleteOnClose);
  }
  if (totais_.Loaded())
    grafico_->Mostra(totais_, CdEmpresa(), ps::OleToDate(PrimDia()));
  else
    grafico_->Limpa();
  grafico_->show();
  grafico_->raise();
  grafico_->activateWindow();
}

}  // namespace Cli_tsr01300

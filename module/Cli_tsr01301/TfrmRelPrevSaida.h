#pragma once
// The forecast report screen "Previsão de Saída" (TSR01301, report TSR013): the supplier
// choice (all or a picked list) and the date range, checked before each report command,
// and the query parameters of the report.

#include "db/TADOIBQuery.h"
#include "screens/TReportParams.h"
#include "screens/TfrmDadosGerRel.h"
#include "ui/Buttons.h"
#include "ui/StdCtrls.h"
#include "ui/TDateEditPlus.h"

namespace Cli_tsr01301 {

class TfrmRelPrevSaida : public ps::TfrmDadosGerRel {
  Q_OBJECT

 public:
  explicit TfrmRelPrevSaida(QWidget* parent = nullptr);
  ~TfrmRelPrevSaida() override;

  ps::TGroupBox* grbFornecedor;
  ps::TRadioButton* rbtTodos;
  ps::TRadioButton* rbtLista;
  ps::TBtnPesquisa* btpLista;
  ps::TGroupBox* grbData;
  ps::TLabel* lblDtInicial;
  ps::TDateEditPlus* depDtInicial;
  ps::TEdit* edtDia1;
  ps::TLabel* lblDtFinal;
  ps::TDateEditPlus* depDtFinal;
  ps::TEdit* edtDia2;
  ps::TADOIBQuery qryFornecedor{QStringLiteral("qryFornecedor")};
  ps::TDataSource dtsFornecedor{QStringLiteral("dtsFornecedor")};

  void FormCreate(QObject* Sender) override;
  void FormActivate(QObject* Sender) override;
  void FormClose(QObject* Sender, ps::TCloseAction& Action) override;
  void rbtTodosClick(QObject* Sender);
  void rbtListaClick(QObject* Sender);
  void btpListaClick(QObject* Sender);
  void grbFornecedorExit(QObject* Sender);
  void depDtInicialExit(QObject* Sender);
  void depDtFinalExit(QObject* Sender);
  void depDtInicialDateChange(QObject* Sender);
  void depDtFinalDateChange(QObject* Sender);
  void sbtReportEditClick(QObject* Sender) override;
  void sbtPrintClick(QObject* Sender) override;
  void sbtPreviewClick(QObject* Sender) override;
  void sbtSalvarComoClick(QObject* Sender) override;
  void sbtConfigImprClick(QObject* Sender) override;
  void sbtExportarClick(QObject* Sender) override;
  void rpddPadraoBeforeGetQueryParams(ps::TReportParams& Params, bool& Handled);

  void Vd_Fornecedor(bool required);
  void Vd_Data(bool required);
};

}  // namespace Cli_tsr01301

#include "Cli_tsr01301/TfrmRelPrevSaida.h"

#include "Cli_tsr01301/Cli_tsr01301.h"

namespace Cli_tsr01301 {

TfrmRelPrevSaida::TfrmRelPrevSaida(QWidget* parent) : ps::TfrmDadosGerRel(parent) {
  setObjectName(QStringLiteral("frmRelPrevSaida"));
  SetCaption(QStringLiteral("Previsão de Saída"));
  lblCodTela->SetCaption(QStringLiteral("TSR01301"));
  SetReportCode(QStringLiteral("TSR013"));
  msgPadrao.Lines = {
      QStringLiteral("Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' "
                     "não foi encontrado no diretório '%s'."),
      QStringLiteral("NovoCaption|Título do relatório"),
      QStringLiteral("NovoPrompt|Informe o título do relatório:"),
  };
}

TfrmRelPrevSaida::~TfrmRelPrevSaida() = default;

void TfrmRelPrevSaida::FormCreate(QObject* Sender) {
  ps::TfrmDadosGerRel::FormCreate(Sender);
  stForn.clear();
}

void TfrmRelPrevSaida::FormClose(QObject* Sender, ps::TCloseAction& Action) {
  ps::TfrmDadosGerRel::FormClose(Sender, Action);
  boIdCriado = false;
}

}  // namespace Cli_tsr01301

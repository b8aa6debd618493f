#pragma once
// The forecast report screen "Previsão de Saída" (TSR01301, report TSR013).

#include "screens/TfrmDadosGerRel.h"

namespace Cli_tsr01301 {

class TfrmRelPrevSaida : public ps::TfrmDadosGerRel {
  Q_OBJECT

 public:
  explicit TfrmRelPrevSaida(QWidget* parent = nullptr);
  ~TfrmRelPrevSaida() override;

  void FormCreate(QObject* Sender) override;
  void FormClose(QObject* Sender, ps::TCloseAction& Action) override;
};

}  // namespace Cli_tsr01301

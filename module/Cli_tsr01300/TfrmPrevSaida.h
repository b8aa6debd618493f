#pragma once
// The forecast maintenance screen "Previsão de Saída" (TSR01300).

#include "net/TNetConnection.h"
#include "screens/TfrmPadrao.h"

namespace Cli_tsr01300 {

class TfrmPrevSaida : public ps::TfrmPadrao {
  Q_OBJECT

 public:
  explicit TfrmPrevSaida(QWidget* parent = nullptr);
  ~TfrmPrevSaida() override;

  ps::TNetConnection netPrevSaida{QStringLiteral("netPrevSaida")};

  void FormCreate(QObject* Sender) override;
  void FormClose(QObject* Sender, ps::TCloseAction& Action) override;
  void netPrevSaidaBeforeConnect(ps::TNetConnection& Sender);
};

}  // namespace Cli_tsr01300

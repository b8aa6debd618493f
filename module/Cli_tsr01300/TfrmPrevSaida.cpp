#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "net/Session.h"

namespace Cli_tsr01300 {

TfrmPrevSaida::TfrmPrevSaida(QWidget* parent) : ps::TfrmPadrao(parent) {
  setObjectName(QStringLiteral("frmPrevSaida"));
  SetCaption(QStringLiteral("Previsão de Saída"));
  HelpContext = 10201300;
  lblCodTela->SetCaption(QStringLiteral("TSR01300"));
  netPrevSaida.ServerName = QStringLiteral("TSR01300.rdmPrevSaida");
  netPrevSaida.BeforeConnect = ps::Method(this, &TfrmPrevSaida::netPrevSaidaBeforeConnect);
}

TfrmPrevSaida::~TfrmPrevSaida() = default;

void TfrmPrevSaida::FormCreate(QObject* Sender) {
  ps::TfrmPadrao::FormCreate(Sender);
  pgcPadrao->SetActivePage(tshFolhaDados);
  netPrevSaida.SetConnected(true);
}

void TfrmPrevSaida::FormClose(QObject* Sender, ps::TCloseAction& Action) {
  boIdCriado = false;
  netPrevSaida.SetConnected(false);
  ps::TfrmPadrao::FormClose(Sender, Action);
}

void TfrmPrevSaida::netPrevSaidaBeforeConnect(ps::TNetConnection& Sender) {
  Sender.Host = ps::WebURL();
  Sender.Port = ps::WebPort();
}

}  // namespace Cli_tsr01300

// The life of the screen: its opening, activation and closing, with its server connection.

#include "Cli_tsr01300/TfrmPrevSaida.h"

#include "Cli_tsr01300/Cli_tsr01300.h"
#include "common/DateUtils.h"
#include "net/Session.h"
#include "screens/TApplication.h"

namespace Cli_tsr01300 {

QWidget* TfrmPrevSaida::MainForm() const {
  return ps::Application().MainForm();
}

void TfrmPrevSaida::FormCreate(QObject* Sender) {
  ps::TfrmPadrao::FormCreate(Sender);
  pgcPadrao->SetActivePage(tshFolhaDados);
  netPrevSaida.SetConnected(true);
  // The screen opens in the header, with nothing read yet.
  Controla_Botoes(cdsFornForn, false);
  medCdEmpresa->setFocus(Qt::OtherFocusReason);
}

void TfrmPrevSaida::FormActivate(QObject* Sender) {
  ps::TfrmPadrao::FormActivate(Sender);
  repaint();
  cdsDataData.FieldByName(QStringLiteral("DTPREVSAIDA")).EditMask = ps::DateMask();
  cdsFornData.FieldByName(QStringLiteral("DTPREVSAIDA")).EditMask = ps::DateMask();
}

void TfrmPrevSaida::FormClose(QObject* Sender, ps::TCloseAction& Action) {
  boIdCriado = false;
  ParaAlteracoes();
  netPrevSaida.SetConnected(false);
  ps::TfrmPadrao::FormClose(Sender, Action);
}

void TfrmPrevSaida::netPrevSaidaBeforeConnect(ps::TNetConnection& Sender) {
  Sender.Host = ps::WebURL();
  Sender.Port = ps::WebPort();
}

}  // namespace Cli_tsr01300

// The maintenance screen's unit: its variables and entry functions.

#include "Cli_tsr01300/Cli_tsr01300.h"

#include "Cli_tsr01300/TfrmPrevSaida.h"
#include "screens/TApplication.h"
#include "ui/UiUtils.h"

namespace Cli_tsr01300 {

TfrmPrevSaida* frmPrevSaida = nullptr;
bool boIdCriado = false;
QString stCdEmpresa;
QString stCdForneced;
QString stDtPrevSaida;

void CriaPrevSaida() {
  ps::TBusyCursor busy;
  // The flag, not the pointer, decides whether a form is created. It is set after CreateForm
  // returns, so a creation that throws leaves it false and the next call tries again.
  if (!boIdCriado) {
    frmPrevSaida = ps::Application().CreateForm<TfrmPrevSaida>();
    boIdCriado = true;
  }
  ps::ShowForm(*frmPrevSaida);
  ps::SetWindowState(*frmPrevSaida, ps::TWindowState::wsNormal);
}

// frmPrevSaida is left as it was; the false flag is what marks it unusable.
void Initialization() {
  boIdCriado = false;
}

void Finalization() {
  stCdEmpresa.clear();
  stCdForneced.clear();
  stDtPrevSaida.clear();
}

}  // namespace Cli_tsr01300

extern "C" void IniProc() {
  Cli_tsr01300::CriaPrevSaida();
}

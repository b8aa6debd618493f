// The report screen's unit: its variables and entry function.

#include "Cli_tsr01301/Cli_tsr01301.h"

#include "Cli_tsr01301/TfrmRelPrevSaida.h"
#include "screens/TApplication.h"
#include "ui/UiUtils.h"

#include <QPointer>

namespace Cli_tsr01301 {

TfrmRelPrevSaida* frmRelPrevSaida = nullptr;
bool boIdCriado = false;
QString stForn;

void CriaRelPrevSaida() {
  // Held until the screen has been closed; the screen shows the ordinary cursor meanwhile.
  ps::TBusyCursor busy;
  if (!boIdCriado) {
    frmRelPrevSaida = ps::Application().CreateForm<TfrmRelPrevSaida>();
    boIdCriado = true;
  }
  QPointer<TfrmRelPrevSaida> form(frmRelPrevSaida);
  form->ShowModal();
  // A released screen is gone by now or about to be; only an open one is restored.
  if (form && boIdCriado) ps::SetWindowState(*form, ps::TWindowState::wsNormal);
}

void Initialization() {
  boIdCriado = false;
}

void Finalization() {
  stForn.clear();
}

}  // namespace Cli_tsr01301

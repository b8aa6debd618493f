#pragma once
// Unit of the forecast maintenance screen: its module-level variables and entry functions.

#include "tsr01300Export.h"

#include <QString>

namespace Cli_tsr01300 {

class TfrmPrevSaida;

// The maintenance screen; valid only while boIdCriado is true.
extern PS_TSR01300_EXPORT TfrmPrevSaida* frmPrevSaida;
// True from the creation of the maintenance screen until it is closed.
extern PS_TSR01300_EXPORT bool boIdCriado;

// Remembered row keys: they put the cursor back on a row after a master list is read again.
// Kept from one screen to the next, emptied when the module is finalized.
extern QString stCdEmpresa __attribute__((visibility("hidden")));
extern QString stCdForneced __attribute__((visibility("hidden")));
extern QString stDtPrevSaida __attribute__((visibility("hidden")));

// Opens the maintenance screen (one instance) inside the main window and returns at once;
// a second call shows the open screen again at its normal size. Errors go to the caller.
PS_TSR01300_EXPORT void CriaPrevSaida();

void Initialization();
void Finalization();

}  // namespace Cli_tsr01300

// Same as Cli_tsr01300::CriaPrevSaida, under its plain name.
extern "C" PS_TSR01300_EXPORT void IniProc();

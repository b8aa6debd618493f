#pragma once
// Unit of the forecast report screen: its module-level variables and entry function.

#include "tsr01300Export.h"

#include <QString>

namespace Cli_tsr01301 {

class TfrmRelPrevSaida;

// The report screen; valid only while boIdCriado is true.
extern PS_TSR01300_EXPORT TfrmRelPrevSaida* frmRelPrevSaida;
// True from the creation of the report screen until it is closed.
extern PS_TSR01300_EXPORT bool boIdCriado;
// The suppliers picked on the report screen, as the report query receives them.
extern PS_TSR01300_EXPORT QString stForn;

// Opens the report screen modally and returns once it has been closed. Errors go to the
// caller.
PS_TSR01300_EXPORT void CriaRelPrevSaida();

void Initialization();
void Finalization();

}  // namespace Cli_tsr01301

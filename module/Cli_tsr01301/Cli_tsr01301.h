#pragma once
// Unit of the forecast report screen: its module-level variables and entry function.

#include <QString>

namespace Cli_tsr01301 {

class TfrmRelPrevSaida;

// The report screen; valid only while boIdCriado is true.
extern TfrmRelPrevSaida* frmRelPrevSaida;
// True from the creation of the report screen until it is closed.
extern bool boIdCriado;
// The suppliers picked on the report screen, as the report query receives them.
extern QString stForn;

// Opens the report screen modally and returns once it has been closed. Errors go to the
// caller.
void CriaRelPrevSaida();

void Initialization();
void Finalization();

}  // namespace Cli_tsr01301

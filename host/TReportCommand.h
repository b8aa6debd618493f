#pragma once
// prevsaida-host --report CODE --from DD/MM/AAAA --to DD/MM/AAAA [--suppliers CODE,...]
// --pdf FILE (or --xlsx FILE, --csv FILE): opens the report screen, fills it in as a clerk
// would and prints to a PDF file (or exports to a spreadsheet file), through the screen's
// own checks and the report engine. A refused check or a failure is written to the error
// output.

#include "host/THostSettings.h"
#include "host/psHostExport.h"

namespace ps::host {

class TfrmPrincipal;

// Returns the process exit code: 0 when the file was written.
PS_HOST_EXPORT int RunReportCommand(TfrmPrincipal& main, const THostSettings& settings);

}  // namespace ps::host

#pragma once
// prevsaida-host --import FILE --company CC --month MM/AAAA [--replace], and --export FILE
// --company CC --month MM/AAAA: opens the maintenance screen, enters the company and the
// month into its header as a clerk would, and runs its Operação command "Importar
// planilha..." (the preview written to the error output, stored when no line is refused,
// the amounts that differ replaced with --replace) or the export of the file's kind (.xlsx
// or .csv). A refused check, a refused line or a failure is written to the error output.

#include "host/THostSettings.h"
#include "host/psHostExport.h"

namespace ps::host {

class TfrmPrincipal;

// The process exit code: 0 when the file was imported (or held nothing new) or written.
PS_HOST_EXPORT int RunSheetCommand(TfrmPrincipal& main, const THostSettings& settings);

}  // namespace ps::host

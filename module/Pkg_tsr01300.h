#pragma once
// The package unit of the module: the package protocol the host's loader calls.

#include "screens/TPackages.h"
#include "tsr01300Export.h"

extern "C" {
// Runs the initialization of every unit once, the report unit before the maintenance unit.
PS_TSR01300_EXPORT void Initialize();
// Runs the finalizations in the reverse order.
PS_TSR01300_EXPORT void Finalize();
// The unit table with its run counters, the entry functions and the module-level variables.
PS_TSR01300_EXPORT ps::TPackageInfoTable* GetPackageInfoTable();
}

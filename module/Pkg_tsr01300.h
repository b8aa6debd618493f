#pragma once
// The package unit of the module: the package protocol the host's loader calls.

#include "screens/TPackages.h"

extern "C" {
// Runs the initialization of every unit once, the report unit before the maintenance unit.
void Initialize();
// Runs the finalizations in the reverse order.
void Finalize();
// The unit table with its run counters, the entry functions and the module-level variables.
ps::TPackageInfoTable* GetPackageInfoTable();
}

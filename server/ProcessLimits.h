#pragma once
// The process's own limits: the cores it may run on, its open files, the memory its
// allocator keeps.

#include "server/psServerExport.h"

#include <cstddef>

namespace ps::server {

// The cores this process may run on (its CPU affinity, e.g. under taskset).
PS_SERVER_EXPORT int UsableCores();

// Raises the soft limit of open files to wanted, at most to the hard limit. Every open
// connection is a descriptor; the usual soft limit of 1024 would make the connection limit a
// lie.
void RaiseOpenFileLimit(int wanted);

// After a large reply the allocator hands its free pages back (each worker's arena would
// otherwise keep the peak of a burst of large replies), at most once a second.
void ReleaseMemoryAfter(size_t replyBytes);

}  // namespace ps::server

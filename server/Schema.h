#pragma once
// The server's tables, created and upgraded by numbered migrations kept in PS_SCHEMA.

#include "server/DbContext.h"
#include "server/psServerExport.h"

namespace ps::server {

// The version this build writes.
PS_SERVER_EXPORT int LatestSchemaVersion();
// The version stored in the database, 0 when it has no schema yet.
PS_SERVER_EXPORT int StoredSchemaVersion(TDbContext& ctx);
// Applies every missing migration, each in its own transaction; returns the version before.
// Raises EDbError on failure, leaving the last good version in place, and EPsError naming
// the database for a version newer than this build knows (see RequireKnownSchema).
PS_SERVER_EXPORT int MigrateSchema(TDbContext& ctx);
// EPsError naming the database when stored is a version newer than this build writes.
PS_SERVER_EXPORT void RequireKnownSchema(TDbContext& ctx, int stored);
// EPsError naming the database when it takes no write (a read-only file, a role without
// the right, a read-only server), so a server refuses to start instead of failing every
// login.
PS_SERVER_EXPORT void RequireWritable(TDbContext& ctx);

}  // namespace ps::server

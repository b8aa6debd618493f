#pragma once
// The server's tables, created and upgraded by numbered migrations kept in PS_SCHEMA.

#include "DbContext.h"

namespace ps::server {

// The version this build writes.
int LatestSchemaVersion();
// The version stored in the database, 0 when it has no schema yet.
int StoredSchemaVersion(TDbContext& ctx);
// Applies every missing migration, each in its own transaction; returns the version before.
// Raises EDbError on failure, leaving the last good version in place.
int MigrateSchema(TDbContext& ctx);

}  // namespace ps::server

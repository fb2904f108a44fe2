// Brings a database file up to a list of migrations, and keeps the record of those applied.
#pragma once

#include <cstdint>
#include <span>

#include "db/schema.h"
#include "db/sqlite.h"

namespace orbiquill::db {

// Applies the pending migrations, all or none, and returns the version then recorded. A file that is up to date is
// not written to; one that is newer than the last migration is refused.
[[nodiscard]] Result<std::int32_t> migrate(Connection& connection, std::span<const Migration> migrations);

// 0 when none has been applied.
[[nodiscard]] Result<std::int32_t> max_applied_migration(Connection& connection);

}  // namespace orbiquill::db

// Database files, made and examined from outside the backend's own connection. These throw when they fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/files.h"

namespace orbiquill::test {

// Runs the statements on a connection of its own, creating the file and its folders when they are missing. Returns
// the rows as the sqlite3 shell prints them, "1|text|NULL".
std::vector<std::string> run_sql(const fs::path& database, const std::string& sql);

// An empty database as the release with that schema version left it.
void put_database(const fs::path& database, std::int32_t version);

// A database that opens and migrates without an error, yet stays at version 3.
void put_database_stuck_at_version_3(const fs::path& database);

}  // namespace orbiquill::test

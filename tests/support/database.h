// Database files, made and examined from outside the backend's own connection. These throw when they fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/state.h"
#include "support/fake_clock.h"
#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {

// Runs the statements on a connection of its own, creating the file and its folders when they are missing. Returns
// the rows as the sqlite3 shell prints them, "1|text|NULL".
std::vector<std::string> run_sql(const fs::path& database, const std::string& sql);

// An empty database as the release with that schema version left it.
void put_database(const fs::path& database, std::int32_t version);

// A database that opens and migrates without an error, yet stays at version 3.
void put_database_stuck_at_version_3(const fs::path& database);

// The fixture for tests of the tables: a new database, and a clock that stands at 1000 ms.
class DatabaseTest : public testing::Test {
protected:
    std::vector<std::string> sql(const std::string& statements) const { return run_sql(file, statements); }

    FakeClock clock{std::chrono::milliseconds(1000)};
    TempDir directory;
    const fs::path file = directory.path() / "orbiquill.db";
    const std::unique_ptr<db::DbState> state = db::open_database(file).value();
    // Taken out from under its lock, for a test with one thread.
    db::Connection& connection = *state->with_connection([](db::Connection& lent) { return &lent; });
};

inline auto IsDatabaseError(testing::Matcher<const std::string&> detail) {
    return IsError(AppError::Kind::Database, std::move(detail));
}

}  // namespace orbiquill::test

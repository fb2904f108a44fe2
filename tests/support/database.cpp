/*
 * Runs raw SQL through an SQLite connection opened for each call, and builds databases at a chosen
 * schema version. put_database first creates the file in WAL mode, then applies the migrations;
 * the stuck variant puts a trigger on top of that.
 */
#include "support/database.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "db/migrate.h"

namespace orbiquill::test {
namespace {

int collect_row(void* rows, int count, char** values, char**) {
    std::string& row = static_cast<std::vector<std::string>*>(rows)->emplace_back();
    for (int i = 0; i < count; ++i) row.append(i > 0 ? "|" : "").append(values[i] ? values[i] : "NULL");
    return 0;
}

}  // namespace

std::vector<std::string> run_sql(const fs::path& database, const std::string& sql) {
    fs::create_directories(database.parent_path());
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open(database.c_str(), &handle);
    // A failed sqlite3_open can still yield a handle, so it is owned before the check; the throw
    // copies its message before unwinding closes it.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(handle, sqlite3_close);
    std::vector<std::string> rows;
    if (opened != SQLITE_OK || sqlite3_exec(handle, sql.c_str(), collect_row, &rows, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(handle));
    }
    return rows;
}

void put_database(const fs::path& database, std::int32_t version) {
    run_sql(database, "PRAGMA journal_mode = WAL");
    auto connection = db::Connection::open(database).value();
    db::migrate(connection, db::schema_migrations().first(version)).value();
}

void put_database_stuck_at_version_3(const fs::path& database) {
    put_database(database, 3);
    // RAISE(IGNORE) skips the insert without an error, so no later version gets recorded.
    run_sql(database, "CREATE TRIGGER stuck BEFORE INSERT ON schema_migrations BEGIN SELECT RAISE(IGNORE); END");
}

}  // namespace orbiquill::test

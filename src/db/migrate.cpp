/*
 * Compares the highest version recorded in schema_migrations with the last one in the list and
 * runs the steps between them in one transaction. Each step leaves a row with its version, name
 * and time. An early return leaves the transaction uncommitted, so its destructor rolls back both
 * the steps and their rows.
 */
#include "db/migrate.h"

#include <fmt/format.h>

#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::db {
namespace {

constexpr char kMigrationsTable[] = R"sql(
CREATE TABLE IF NOT EXISTS schema_migrations (
    version INTEGER PRIMARY KEY NOT NULL CHECK (version > 0),
    name TEXT NOT NULL,
    applied_at_ms INTEGER NOT NULL CHECK (applied_at_ms > 0),
    CHECK (length(trim(name)) > 0)
))sql";

Result<> apply_pending_migrations(Transaction& transaction, std::int32_t current,
                                  std::span<const Migration> migrations) {
    Connection& connection = transaction.connection();
    const std::int64_t now = current_clock().unix_millis();
    std::int32_t last = current;
    for (const auto& [version, name, sql] : migrations) {
        if (version <= current) continue;
        // With version 2 applied and a list of 1, 2 and 4, the first two are skipped and 4 is
        // refused, since 3 was due.
        if (version != last + 1) {
            return fail(AppError::database(fmt::format("迁移版本不连续：current={}, next={}", last, version)));
        }
        if (const auto applied = connection.execute_batch(sql); !applied) {
            return fail(
                AppError::database(fmt::format("应用迁移 v{} ({}) 失败: {}", version, name, applied.error().detail())));
        }
        const auto recorded = connection.execute(
            "INSERT INTO schema_migrations (version, name, applied_at_ms) VALUES (?1, ?2, ?3)", {version, name, now});
        if (!recorded) {
            return fail(AppError::database(
                fmt::format("记录迁移 v{} ({}) 失败: {}", version, name, recorded.error().detail())));
        }
        last = version;
    }
    return {};
}

}  // namespace

Result<std::int32_t> migrate(Connection& connection, std::span<const Migration> migrations) {
    for (const auto& migration : migrations) {
        if (text::is_blank(migration.name)) {
            return fail(AppError::database(fmt::format("迁移 v{} 缺少 name", migration.version)));
        }
    }
    // The table has to exist before the version can be read from it, even in a new file.
    OQ_TRY(connection.execute_batch(kMigrationsTable));
    OQ_TRY_ASSIGN(const auto current, max_applied_migration(connection));
    // The list has to be non-empty and in ascending order: its last entry is taken as the target.
    const std::int32_t latest = migrations.back().version;
    if (current > latest) {
        return fail(AppError::database(fmt::format("本地数据库 schema 版本过新：db={}, app={}", current, latest)));
    }
    if (current == latest) return current;

    // Another process that opened the same file may have migrated it meanwhile: the version is read again under the
    // write lock.
    OQ_TRY_ASSIGN(auto transaction, Transaction::begin_immediate(connection));
    OQ_TRY_ASSIGN(const auto locked_current, max_applied_migration(connection));
    // If the other process has already reached the last version, the loop skips each entry and the
    // commit holds nothing.
    OQ_TRY(apply_pending_migrations(transaction, locked_current, migrations));
    OQ_TRY(transaction.commit());
    return max_applied_migration(connection);
}

Result<std::int32_t> max_applied_migration(Connection& connection) {
    // MAX over an empty table yields one row holding NULL, which an integer read refuses; COALESCE
    // turns it into 0.
    OQ_TRY_ASSIGN(const auto versions, connection.query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations", {},
                                                        read_value<std::int32_t>));
    return versions.empty() ? 0 : versions.front();
}

}  // namespace orbiquill::db

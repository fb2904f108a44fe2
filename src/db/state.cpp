#include "db/state.h"

#include <optional>

#include "db/migrate.h"
#include "logs/log.h"
#include "platform/folders.h"
#include "runtime/clock.h"
#include "util/files.h"
#include "util/test_hook.h"
#include "util/text.h"

namespace orbiquill::db {
namespace {

constexpr std::string_view kLogTarget = "db";

constexpr auto kBusyTimeout = std::chrono::milliseconds(5000);

// The time-out comes first because the other settings may already meet another connection's lock.
constexpr char kConnectionSettings[] = R"sql(
PRAGMA busy_timeout = 5000;
PRAGMA foreign_keys = ON;
PRAGMA synchronous = NORMAL;
PRAGMA temp_store = MEMORY;
)sql";

// Up to 256 MiB of the file; pages written since the last checkpoint are still read from the write-ahead log.
constexpr char kMappedReads[] = "PRAGMA mmap_size = 268435456";

Result<Connection> open_file(const fs::path& path) {
    if (path.has_parent_path()) {
        if (const auto created = ensure_directory(path.parent_path()); !created) {
            return fail(AppError::database(
                fmt::format("无法创建数据库目录 {}: {}", display(path.parent_path()), created.error().message())));
        }
    }
    return Connection::open(path).map_error([&](const AppError& error) {
        return AppError::database(fmt::format("无法打开数据库 {}: {}", display(path), error.detail()));
    });
}

// The switch needs the file to itself, and SQLite gives up at once, without its busy handler, while another
// connection that opens the same file holds it: the switch is tried again until the file is in the mode or the busy
// time-out has passed.
Result<> use_write_ahead_log(Connection& connection) {
    auto& clock = current_clock();
    const auto deadline = clock.steady_now() + kBusyTimeout;
    while (true) {
        auto switched = connection.execute_batch("PRAGMA journal_mode = WAL");
        if (switched) return {};
        const auto mode = connection.query<std::string>("PRAGMA journal_mode", {}, read_value<std::string>);
        if (mode && mode->size() == 1 && text::to_ascii_lower(mode->front()) == "wal") return {};
        if (clock.steady_now() >= deadline) return switched;
        clock.sleep_for(std::chrono::milliseconds(10), {});
    }
}

// SQLite's own point for a checkpoint after a commit.
constexpr int kLongLogPages = 1000;

TestHook checkpoint_hook;

}  // namespace

void set_checkpoint_hook_for_tests(void (*hook)()) {
    checkpoint_hook.set(hook);
}

void DbState::checkpoint_apart() {
    connection_.watch_log_instead_of_checkpointing([this](int pages) {
        if (pages < kLongLogPages) return;
        {
            const std::lock_guard lock(checkpoint_mutex_);
            log_is_long_ = true;
        }
        checkpoint_wanted_.notify_one();
    });
    checkpointer_ = std::jthread([this](std::stop_token stop) { run_checkpoints(std::move(stop)); });
}

void DbState::run_checkpoints(std::stop_token stop) {
    std::optional<Connection> own;
    while (true) {
        {
            std::unique_lock lock(checkpoint_mutex_);
            if (!checkpoint_wanted_.wait(lock, stop, [this] { return log_is_long_; })) return;
            log_is_long_ = false;
        }
        if (!own) {
            auto opened = Connection::open(path_);
            if (!opened || !opened->execute_batch(kConnectionSettings)) {
                logs::warn(kLogTarget, "无法打开检查点连接: {}", display(path_));
                continue;
            }
            own = std::move(*opened);
        }
        checkpoint_hook.run();
        // Passive: readers and writers go on meanwhile; what they hold back is copied the next time.
        if (const auto done = own->execute_batch("PRAGMA wal_checkpoint(PASSIVE)"); !done) {
            logs::warn(kLogTarget, "检查点失败: {}", done.error().fmt_display());
        }
    }
}

void DbState::warn_if_poisoned() const {
    if (poisoned_) logs::warn(kLogTarget, "数据库连接锁曾被毒化，已恢复内层 Connection");
}

Result<std::unique_ptr<DbState>> init_database() {
    const auto directory = platform::app_data_dir();
    if (!directory) return fail(AppError::database("无法解析应用数据目录 (app_data_dir): " + directory.error()));
    const fs::path path = *directory / "data" / "orbiquill.db";
    logs::info(kLogTarget, "数据库路径: {}", display(path));
    OQ_TRY_ASSIGN(auto state, open_database(path));
    state->checkpoint_apart();
    return state;
}

Result<std::unique_ptr<DbState>> open_database(const fs::path& path, Reads reads) {
    OQ_TRY_ASSIGN(auto connection, open_file(path));
    // Reading works, so start-up goes on; writes will fail.
    if (connection.is_read_only()) logs::warn(kLogTarget, "数据库文件不可写，写入将失败: {}", display(path));
    if (path.has_parent_path() && !platform::is_writable(path.parent_path())) {
        logs::warn(kLogTarget, "数据库目录不可写，写入将失败: {}", display(path.parent_path()));
    }
    OQ_TRY(connection.execute_batch(kConnectionSettings));
    OQ_TRY_ASSIGN(const auto version, migrate(connection, schema_migrations()));
    // The journal mode is written into the file, so it waits until the file is known not to be a newer program's.
    OQ_TRY(use_write_ahead_log(connection));
    if (reads == Reads::Mapped) OQ_TRY(connection.execute_batch(kMappedReads));
    logs::info(kLogTarget, "SQLite 已就绪 path={} schema_version={}", display(path), version);
    return std::make_unique<DbState>(path, std::move(connection));
}

Result<std::int32_t> read_schema_version(DbState& state) {
    return state.with_connection(max_applied_migration);
}

}  // namespace orbiquill::db

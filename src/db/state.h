// The local database: where it lies, how it is opened, and the connection that the features share.
#pragma once

#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "db/sqlite.h"

namespace orbiquill::db {

class DbState {
public:
    DbState(std::filesystem::path path, Connection connection)
        : path_(std::move(path)), connection_(std::move(connection)) {}

    const std::filesystem::path& path() const { return path_; }

    // From now on a commit on the shared connection returns without copying a long write-ahead log into the file: a
    // thread of this state's copies it then, on a connection of its own. A scan's megabytes otherwise held their
    // answer up by the copy and its syncs, about 100 ms.
    void checkpoint_apart();

    // Runs `work` with the connection all to itself and returns its result; `work` must not call this again.
    // An exception passes through. The connection stays in use after one, and every later call logs a warning.
    template <std::invocable<Connection&> Work>
    [[nodiscard]] auto with_connection(Work&& work) {
        const std::lock_guard lock(mutex_);
        warn_if_poisoned();
        try {
            return std::forward<Work>(work)(connection_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

private:
    void warn_if_poisoned() const;
    void run_checkpoints(std::stop_token stop);

    const std::filesystem::path path_;
    std::mutex mutex_;
    Connection connection_;
    bool poisoned_ = false;

    std::mutex checkpoint_mutex_;
    std::condition_variable_any checkpoint_wanted_;
    bool log_is_long_ = false;
    // Last, so that it has ended before the rest goes.
    std::jthread checkpointer_;
};

// Called by the checkpoint thread just before each checkpoint, in test builds.
void set_checkpoint_hook_for_tests(void (*hook)());

// Opens the application's database, data/orbiquill.db in its data directory.
[[nodiscard]] Result<std::unique_ptr<DbState>> init_database();

// How a connection reads the file.
enum class Reads {
    Paged,   // through SQLite's page cache
    Mapped,  // the file mapped into memory: for a connection that reads megabytes, such as the scan cache's
};

// Opens a connection to the file, creating and migrating it as needed. Several may be open on one file.
[[nodiscard]] Result<std::unique_ptr<DbState>> open_database(const std::filesystem::path& path,
                                                             Reads reads = Reads::Paged);

[[nodiscard]] Result<std::int32_t> read_schema_version(DbState& state);

}  // namespace orbiquill::db

/*
 * Decides where the logs live and what they are called, and keeps their number and size in check.
 * rotate_log_file renames a current log that has reached the size limit, adding the Unix time to
 * its name, and then prunes the older ones.
 */
#include "logs/log_files.h"

#include <fmt/format.h>

#include <cstdio>

#include "identity.h"
#include "platform/folders.h"
#include "runtime/clock.h"
#include "util/files.h"

namespace orbiquill::logs {
namespace {

constexpr std::string_view kBaseName = "orbiquill_app";
constexpr std::size_t kRotatedLogsKept = 5;

void prune_rotated_logs() {
    auto files = list_directory(log_dir());
    if (!files) return;
    std::erase_if(*files, [](const fs::path& file) { return !is_app_log_file(file); });
    // Deletes from the front of the list as list_directory returned it and keeps the last five: of
    // seven files, 0 and 1 go. Adding instead of subtracting avoids unsigned wrap-around below
    // five.
    for (std::size_t i = 0; i + kRotatedLogsKept < files->size(); ++i) {
        std::error_code ignored;
        fs::remove((*files)[i], ignored);
    }
}

}  // namespace

fs::path log_dir() {
    return platform::local_data_dir().value_or(".") / kProductName / "logs";
}

fs::path current_log_file() {
    return log_dir() / fmt::format("{}.log", kBaseName);
}

// The underscore excludes the current orbiquill_app.log, so pruning cannot delete it.
bool is_app_log_file(const fs::path& path) {
    const auto name = display(path.filename());
    return name.starts_with(fmt::format("{}_", kBaseName)) && name.ends_with(".log");
}

// An empty error code means success. Permissions are reset on every call, including for an
// existing directory.
std::error_code ensure_private_log_dir() {
    const auto directory = log_dir();
    if (const auto made = ensure_directory(directory); !made) return made.error();
    std::error_code error;
    fs::permissions(directory, fs::perms::owner_all, error);
    return error;
}

void rotate_log_file() {
    const auto current = current_log_file();
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(current, error))) return;
    // On failure file_size returns the largest value, which passes the size test, hence the
    // separate error check.
    if (fs::file_size(current, error) < kRotationSize || error) return;

    const auto rotated = log_dir() / fmt::format("{}_{}.log", kBaseName, current_clock().unix_seconds());
    fs::rename(current, rotated, error);
    if (error) {
        report_to_stderr(fmt::format("轮转失败 {} -> {}: {}", display(current), display(rotated), error.message()));
        return;
    }
    prune_rotated_logs();
}

void report_to_stderr(std::string_view message) {
    // Not fmt::print, which throws when standard error is closed.
    std::fputs(fmt::format("[logs] {}\n", message).c_str(), stderr);
}

}  // namespace orbiquill::logs

// Log records. Each passes the level filter and the secret redaction, then goes to the console, the file and the
// listeners, and is flushed at once. Safe from any thread.
#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/broadcaster.h"

namespace orbiquill::logs {

enum class Level { Trace, Debug, Info, Warn, Error };

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view level_name(Level level);

struct Record {
    Level level;
    std::string target;
    std::string message;
    std::string line;  // as written: [date][time][target][LEVEL] message
};

void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Debug, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args) {
    write(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}

// The outlet to the web view (and to tests). The listener runs on the logging thread and must not log.
[[nodiscard]] Subscription listen(std::function<void(const Record&)> listener);

// Rotates the log file when it is due and opens the console and file outlets. Never fails: problems go to standard
// error, and logging goes on without the file.
void init_file_logging();

}  // namespace orbiquill::logs

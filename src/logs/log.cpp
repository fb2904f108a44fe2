/*
 * Sends each record that passes the level filter through redaction and formatting, then to a
 * distributing sink and last to the listeners. The sinks and listeners live in one process-wide
 * Outlets object. Until init_file_logging installs the console and file sinks, records reach the
 * listeners alone.
 */
#include "logs/log.h"

#include <fmt/chrono.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "logs/log_files.h"
#include "logs/redact.h"
#include "platform/no_follow_file.h"
#include "runtime/clock.h"
#include "util/files.h"

namespace orbiquill::logs {
namespace {

constexpr Level kLevelFilter = Level::Info;

// The logger is built from the sinks member, so sinks must stay declared before it.
struct Outlets {
    Outlets() { logger.flush_on(spdlog::level::trace); }

    std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
    spdlog::logger logger{"orbiquill", sinks};
    Broadcaster<const Record&> listeners;
};

// Never destroyed: threads may still log while the process exits.
Outlets& outlets() {
    static auto* const instance = new Outlets;
    return *instance;
}

// Appends each record to the log file that we opened, so that nothing but that file is ever written.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit FileSink(platform::UniqueFd file) : file_(std::move(file)) {}

protected:
    // Called by base_sink with its mutex held, so lines from different threads do not mix.
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t line;
        formatter_->format(message, line);
        // A record that cannot be written is lost: there is nowhere to report it.
        for (std::size_t written = 0; written < line.size();) {
            // One call may take only part of the line: if 50 of 120 bytes go out, the next round
            // writes the other 70.
            const auto count = ::write(file_.get(), line.data() + written, line.size() - written);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) return;
            written += static_cast<std::size_t>(count);
        }
    }

    // Every record goes to the file as it is written.
    void flush_() override {}

private:
    platform::UniqueFd file_;
};

tl::expected<spdlog::sink_ptr, std::string> open_file_sink(const fs::path& path) {
    if (const auto made = ensure_private_log_dir()) return tl::unexpected(made.message());
    // Rotation must precede opening: an open descriptor follows a renamed file, and new records
    // would land in the rotated log.
    rotate_log_file();
    auto file = platform::open_own_file_for_appending(path);
    if (!file) return tl::unexpected(file.error().message());
    return std::make_shared<FileSink>(std::move(*file));
}

}  // namespace

std::string_view level_name(Level level) {
    constexpr std::array<std::string_view, 5> kNames{"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    // The enum value is the index, so the names must keep the order of Level.
    return kNames[static_cast<std::size_t>(level)];
}

void write(Level level, std::string_view target, std::string_view message) {
    if (level < kLevelFilter) return;

    Record record{level, std::string(target), redact_secrets(std::string(message))};
    // Built from the redacted message, with the time in UTC, as in
    // [1970-01-01][00:00:00][app][WARN] text.
    record.line = fmt::format("{:[%Y-%m-%d][%H:%M:%S]}[{}][{}] {}", fmt::gmtime(current_clock().unix_seconds()), target,
                              level_name(level), record.message);
    // Every level goes out as info, because filtering is done and the line already names its
    // level. Passed as a lone argument, the text is not parsed as a format, so braces in it are
    // harmless.
    outlets().logger.info(record.line);
    outlets().listeners.notify(record);
}

Subscription listen(std::function<void(const Record&)> listener) {
    return outlets().listeners.subscribe(std::move(listener));
}

void init_file_logging() {
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stdout_sink_mt>()};
    const auto path = current_log_file();
    if (const auto file = open_file_sink(path)) {
        report_to_stderr(fmt::format("文件日志已打开: {}", display(path)));
        sinks.push_back(*file);
    } else {
        report_to_stderr(fmt::format("无法打开文件日志 {}: {}（仅保留控制台输出）", display(path), file.error()));
    }
    // The line already carries time, target and level, so the sinks print the bare text. Set
    // before the sinks are installed, so no record gets the default pattern.
    for (const auto& sink : sinks) sink->set_pattern("%v");
    outlets().sinks->set_sinks(std::move(sinks));
}

}  // namespace orbiquill::logs

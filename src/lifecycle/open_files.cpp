/*
 * Turns launch arguments into .oqt paths and keeps them in one mutex-guarded list until
 * take_pending_open_oqt_paths empties it. The first launch only fills the list; a later one also
 * raises the window and sends the newly added paths as an event. Sending does not remove them, so
 * they stay pending until taken.
 */
#include "lifecycle/open_files.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "lifecycle/log.h"
#include "lifecycle/window.h"
#include "platform/file_url.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::lifecycle {
namespace {

constexpr std::string_view kOpenEvent = "orbiquill-open-oqt";

struct {
    std::mutex mutex;
    std::vector<std::string> paths;
} PENDING_OPEN_OQT_PATHS;

// Quotes are stripped after the trim, so a quoted a.OQT passes; letter case does not matter. An
// absolute argument replaces cwd in the join.
std::optional<fs::path> oqt_path_of(std::string_view argument, const fs::path& cwd) {
    argument = text::trim(argument);
    while (argument.starts_with('"')) argument.remove_prefix(1);
    while (argument.ends_with('"')) argument.remove_suffix(1);
    if (argument.empty()) return std::nullopt;

    const auto path =
        argument.starts_with("file:") ? platform::path_of_file_url(std::string(argument)) : cwd / argument;
    return path && text::equals_ignore_ascii_case(display(path->extension()), ".oqt") ? path : std::nullopt;
}

void emit_open_oqt_paths(App& app, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    logs::info(kLogTarget, "派发 {}: {}", kOpenEvent, text::debug_list(paths));
    succeeded_or_warn(app.emit(kOpenEvent, {{"paths", paths}}), fmt::format("派发 {} 失败", kOpenEvent));
}

}  // namespace

std::vector<std::string> collect_oqt_paths(std::span<const std::string> argv, const fs::path& cwd) {
    const std::lock_guard lock(PENDING_OPEN_OQT_PATHS.mutex);
    auto& pending = PENDING_OPEN_OQT_PATHS.paths;
    std::vector<std::string> collected;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        const auto path = oqt_path_of(argv[i], cwd);
        // Duplicates are judged by display text against the pending list, which already holds this
        // call's earlier finds: a.oqt given twice is returned once. After a take, the same path
        // counts as new again.
        if (!path || std::ranges::count(pending, display(*path)) > 0) continue;
        collected.push_back(pending.emplace_back(display(*path)));
    }
    return collected;
}

void queue_startup_open_paths(std::span<const std::string> argv) {
    std::error_code ignored;  // without a current directory, relative paths stay as they are
    const auto paths = collect_oqt_paths(argv, fs::current_path(ignored));
    if (!paths.empty()) logs::info(kLogTarget, "启动 argv 含 .oqt: {}", text::debug_list(paths));
}

void on_second_instance(App& app, std::span<const std::string> argv, const std::string& cwd) {
    logs::warn(kLogTarget, "【单例】检测到第二实例启动请求；cwd={}; argv={}", cwd, text::debug_list(argv));
    show_main_window(app);
    emit_open_oqt_paths(app, collect_oqt_paths(argv, cwd));
}

std::vector<std::string> take_pending_open_oqt_paths() {
    const std::lock_guard lock(PENDING_OPEN_OQT_PATHS.mutex);
    // Reading and clearing under one lock means a path queued by another thread is either in this
    // result or kept for the next.
    return std::exchange(PENDING_OPEN_OQT_PATHS.paths, {});
}

}  // namespace orbiquill::lifecycle

#include "features/environments/staging.h"

#include <charconv>

#include "error/app_error.h"
#include "features/environments/purge.h"
#include "logs/log.h"
#include "platform/process_table.h"
#include "platform/system.h"
#include "sandbox/locations.h"

namespace orbiquill::conda {
namespace {

constexpr std::string_view kStagingPrefix = "dead_sandbox_";
// How far a start time read from the process table may lie after the true one.
constexpr std::chrono::seconds kStartTimeSlack{2};

struct StagingOwner {
    int pid;
    std::chrono::system_clock::time_point named_at;
};

// "<pid>_<nanoseconds since the epoch>", as staging_suffix makes it; names of another form have no owner.
std::optional<StagingOwner> owner_of(std::string_view suffix) {
    const auto separator = suffix.find('_');
    if (separator == std::string_view::npos) return std::nullopt;
    const auto whole_number = [](std::string_view text, auto& number) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        return !text.empty() && error == std::errc() && end == text.data() + text.size();
    };
    int pid = 0;
    std::int64_t nanos = 0;
    if (!whole_number(suffix.substr(0, separator), pid) || !whole_number(suffix.substr(separator + 1), nanos) ||
        pid <= 0) {
        return std::nullopt;
    }
    return StagingOwner{
        pid, std::chrono::system_clock::time_point(
                 std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(nanos)))};
}

// Whether the deletion that made the name may still be running in another process: one of that id runs and had
// started by the time the name was made (a later one merely got the id again). This process's own deletions do not
// run while the caller holds SANDBOX_WRITE_LOCK.
bool owner_still_runs(std::string_view suffix) {
    const auto owner = owner_of(suffix);
    if (!owner || owner->pid == platform::process_id() || !platform::process_exists(owner->pid)) return false;
    const auto started = platform::process_start_time(owner->pid);
    return !started || *started <= owner->named_at + kStartTimeSlack;
}

}  // namespace

fs::path resolve_staging_root(const fs::path& sandbox_root) {
    return sandbox::resolve_tmp_dir(sandbox_root) / "purge";
}

void purge_staging_leftovers(const fs::path& staging_root) {
    for (const auto& entry : list_directory(staging_root).value_or(std::vector<fs::path>())) {
        const auto name = entry.filename().string();
        if (!name.starts_with(kStagingPrefix)) continue;
        if (owner_still_runs(std::string_view(name).substr(kStagingPrefix.size()))) {
            logs::info(kDeleteLogTarget, "保留仍在运行的进程的暂存 {}", display(entry));
            continue;
        }
        const fs::path leftover = extended_length_path(entry);
        std::uint64_t counter = 0;
        const auto purged = purge_dir_with_progress(leftover, nullptr, counter, 0.0, 1.0);
        if (!purged)
            logs::warn(kDeleteLogTarget, "清理僵尸暂存失败 {}: {}", display(leftover), purged.error().fmt_display());
    }
}

}  // namespace orbiquill::conda

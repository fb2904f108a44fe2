#include "sandbox/sandbox_lock.h"

#include <algorithm>

#include "logs/log.h"
#include "platform/process.h"
#include "platform/system.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::sandbox {
namespace {

constexpr std::string_view kLogTarget = "sandbox_lock";
constexpr std::chrono::seconds kProcessSearchLimit{30};

bool micromamba_is_running() {
    const auto found =
        platform::run_process({.program = "pgrep", .args = {"-f", "micromamba"}}, {}, kProcessSearchLimit);
    if (!found || !found->status.success()) return false;

    const auto own_id = std::to_string(platform::process_id());
    return std::ranges::any_of(text::split_lines(found->out), [&own_id](std::string_view line) {
        return !text::is_blank(line) && text::trim(line) != own_id;
    });
}

}  // namespace

Result<> clean_stale_mamba_lock(const fs::path& root) {
    const auto lock_file = resolve_mamba_root(root) / "pkgs" / "pkgs.lock";
    std::error_code error;
    if (!fs::exists(lock_file, error)) return {};

    if (micromamba_is_running()) {
        logs::info(kLogTarget, "检测到存活的 micromamba 进程，保留锁文件 {}", display(lock_file));
        return {};
    }
    logs::warn(kLogTarget, "检测到陈旧的 mamba 锁文件 {}，正在清理", display(lock_file));
    fs::remove(lock_file, error);
    if (!error) return {};
    return fail(AppError::conda(fmt::format("清理陈旧的 mamba 锁失败 {}: {}", display(lock_file), error.message())));
}

}  // namespace orbiquill::sandbox

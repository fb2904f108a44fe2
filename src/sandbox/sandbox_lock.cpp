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

void SandboxWriteGuard::reset() {
    file_.reset();
    process_.reset();
}

SandboxWriteGuard lock_sandbox(const fs::path& root, std::stop_token stop) {
    SandboxWriteGuard guard;
    guard.process_ = SANDBOX_WRITE_LOCK.lock(stop);
    if (!guard.process_) return guard;
    const auto path = root / kSandboxLockFile;
    if (const auto made = ensure_directory(root); !made) {
        logs::warn(kLogTarget, "无法创建沙箱目录 {}，仅持有进程内写锁: {}", display(root), made.error().message());
        return guard;
    }
    auto locked = platform::FileLock::acquire(path, stop);
    // Nobody can hold a lock on a link or a FIFO planted at the name, which is ours: it is replaced by a file. A
    // regular file or a directory there is left alone.
    std::error_code error;
    const auto planted = [&] {
        const auto type = fs::symlink_status(path, error).type();
        return !error && type != fs::file_type::regular && type != fs::file_type::directory;
    };
    if (!locked && locked.error() != std::errc::operation_canceled && planted() && fs::remove(path, error)) {
        locked = platform::FileLock::acquire(path, stop);
    }
    if (locked) {
        guard.file_.emplace(std::move(*locked));
    } else if (locked.error() == std::errc::operation_canceled) {
        guard.reset();
    } else {
        logs::warn(kLogTarget, "无法锁定沙箱锁文件 {}，仅持有进程内写锁: {}", display(path), locked.error().message());
    }
    return guard;
}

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

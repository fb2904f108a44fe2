#include "sandbox/sandbox_layout.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/volumes.h"
#include "sandbox/locations.h"
#include "sandbox/volumes.h"
#include "util/text.h"

namespace orbiquill::sandbox {
namespace {

// "/mnt/data/" and "/mnt/data" are one path; "/" stays itself.
fs::path without_trailing_separator(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

bool same_components(const fs::path& a, const fs::path& b) {
    return std::ranges::equal(without_trailing_separator(a), without_trailing_separator(b));
}

}  // namespace

bool is_system_drive_root(const fs::path& path) {
    if (path.empty()) return false;
    const auto volumes = platform::list_mounted_volumes(sandbox::resolve_data_root());
    if (!volumes) return false;
    return std::ranges::any_of(*volumes, [&](const platform::MountedVolume& volume) {
        return volume.holds_data_root && std::ranges::any_of(volume.mount_paths, [&](const fs::path& mount_path) {
                   return same_components(mount_path, path);
               });
    });
}

Result<fs::path> select_sandbox_root(std::span<const fs::path> mount_paths) {
    if (std::ranges::any_of(mount_paths, [](const fs::path& path) { return is_system_drive_root(path); })) {
        return sandbox::resolve_data_root();
    }
    if (mount_paths.empty()) return fail(AppError::conda("卷当前未挂载可用路径"));
    return mount_paths.front() / kSandboxFolderName;
}

Result<fs::path> volume_sandbox_root(std::string_view volume_name) {
    if (text::is_blank(volume_name)) return fail(AppError::conda("卷名称不能为空"));
    OQ_TRY_ASSIGN(const auto mount_paths, resolve_volume_mount_paths(volume_name));
    return select_sandbox_root(mount_paths);
}

Result<fs::path> ensure_mamba_root(const fs::path& sandbox_root) {
    const fs::path root = sandbox::resolve_mamba_root(sandbox_root);
    if (const auto made = ensure_directory(root); !made) {
        return fail(AppError::io(fmt::format("无法创建 mamba 根目录 {}: {}", display(root), made.error().message())));
    }
    return root;
}

Result<fs::path> resolve_sandbox_micromamba(const fs::path& sandbox_root) {
    if (auto own = sandbox::resolve_micromamba_exe(sandbox_root); is_file(own)) return own;
    if (auto shared = sandbox::resolve_micromamba_exe(sandbox::resolve_data_root()); is_file(shared)) return shared;
    return fail(AppError::conda("内置 micromamba 未就绪，请先完成欢迎页环境安装或在该卷安装工具链"));
}

bool is_private_env_path(const fs::path& path) {
    const fs::path environment = without_trailing_separator(path);
    if (!environment.has_parent_path() || environment == environment.root_path()) return false;
    const fs::path parent = environment.parent_path();
    if (parent.filename() != "envs") return false;

    const fs::path data_envs = sandbox::resolve_data_root() / "envs";
    if (same_components(parent, data_envs)) return true;
    std::error_code parent_error;
    std::error_code data_error;
    const fs::path canonical_parent = fs::canonical(parent, parent_error);
    const fs::path canonical_data = fs::canonical(data_envs, data_error);
    if (!parent_error && !data_error && canonical_parent == canonical_data) return true;

    const fs::path sandbox = parent.parent_path();
    return sandbox != parent && text::equals_ignore_ascii_case(sandbox.filename().string(), kSandboxFolderName);
}

}  // namespace orbiquill::sandbox

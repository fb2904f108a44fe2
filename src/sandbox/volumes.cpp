#include "sandbox/volumes.h"

#include <fmt/format.h>

#include <algorithm>

#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::sandbox {
namespace {

std::vector<fs::path> examinable(const std::vector<fs::path>& paths) {
    std::vector<fs::path> present;
    for (const auto& path : paths) {
        std::error_code error;
        if (fs::status(path, error).type() != fs::file_type::not_found && !error) present.push_back(path);
    }
    return present;
}

}  // namespace

Result<std::vector<platform::MountedVolume>> list_volumes() {
    auto volumes = platform::list_mounted_volumes(resolve_data_root());
    if (!volumes) return fail(AppError::other(fmt::format("读取挂载表失败: {}", volumes.error())));
    return std::move(*volumes);
}

const platform::MountedVolume* find_volume(const std::vector<platform::MountedVolume>& volumes, std::string_view name) {
    const auto found =
        std::ranges::find_if(volumes, [&](const auto& volume) { return display(volume.name()) == name; });
    return found == volumes.end() ? nullptr : &*found;
}

Result<std::vector<fs::path>> mount_paths_of(const platform::MountedVolume& volume, std::string_view name) {
    auto present = examinable(volume.mount_paths);
    if (present.empty()) return fail(AppError::other(fmt::format("卷 {} 当前未挂载可用路径", name)));
    return present;
}

Result<std::vector<fs::path>> resolve_volume_mount_paths(std::string_view volume_name) {
    const std::string name(text::trim(volume_name));
    if (name.empty()) return fail(AppError::other("卷名称不能为空"));
    OQ_TRY_ASSIGN(const auto volumes, list_volumes());
    const auto* volume = find_volume(volumes, name);
    if (volume == nullptr) return fail(AppError::other(fmt::format("未找到名为 {} 的物理卷", name)));
    return mount_paths_of(*volume, name);
}

}  // namespace orbiquill::sandbox

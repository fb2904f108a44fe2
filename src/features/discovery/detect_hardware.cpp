/*
 * Lists the mounted volumes, sorts them into internal and external, and looks volumes up by name,
 * device or path. Each lookup reads the volume list again, and a failure to read it is returned to
 * the caller. scan_disks turns the volumes into DiskInfo entries and leaves sorting, counting and
 * logging to finish_disk_scan. The names it gives out are built the same way as those of
 * volume_name_of_path, so the two can be compared.
 */
#include "features/discovery/detect_hardware.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "json/codec.h"
#include "logs/log.h"
#include "platform/volumes.h"
#include "sandbox/volumes.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

using sandbox::find_volume;
using sandbox::list_volumes;
using sandbox::mount_paths_of;

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::detect_hardware";

DiskInfo disk_of(const platform::MountedVolume& volume) {
    return {.name = display(volume.name()),
            .kind = classify_disk_kind(volume.interface_type, ""),
            .device_id = volume.device_id};
}

}  // namespace

void describe(json::EnumSchema<DiskKind>& schema) {
    schema.named("DiskKind", kModule, " 卷类型：内置或外置。");
    schema.variant("internal", DiskKind::Internal);
    schema.variant("external", DiskKind::External);
}

void describe(json::RecordSchema<DiskInfo>& schema) {
    schema.named("DiskInfo", kModule, " 单个物理卷信息（展示名优先用卷标，否则回落硬件名）。");
    schema.field("name", &DiskInfo::name, " 展示名：Windows 为盘符（`C:` / `E:`），macOS / Linux 为卷标。");
    schema.field("kind", &DiskInfo::kind);
    schema.field("deviceId", &DiskInfo::device_id, " 平台设备标识（如 `disk0`、`nvme0n1`、`C:`）");
}

void describe(json::RecordSchema<DiskScanResult>& schema) {
    schema.named("DiskScanResult", kModule, " 卷扫描结果。");
    schema.field("total", &DiskScanResult::total);
    schema.field("disks", &DiskScanResult::disks);
}

// Any value other than External reads as "Internal".
std::string_view disk_kind_text(DiskKind kind) {
    return kind == DiskKind::External ? "External" : "Internal";
}

Result<DiskScanResult> scan_disks() {
    OQ_TRY_ASSIGN(const auto volumes, list_volumes());
    std::vector<DiskInfo> disks;
    disks.reserve(volumes.size());
    for (const auto& volume : volumes) disks.push_back(disk_of(volume));
    return finish_disk_scan(std::move(disks));
}

Result<std::vector<fs::path>> disk_mount_paths(const DiskInfo& disk) {
    const std::string name(text::trim(disk.name));
    // A name is required even when a device id is given, as the device is only the second way to
    // find the volume.
    if (name.empty()) return fail(AppError::other("卷名称不能为空"));
    OQ_TRY_ASSIGN(const auto volumes, list_volumes());
    const auto* volume = find_volume(volumes, name);
    // A blank id is not tried, since it would match a volume whose own id is empty. The pointer
    // refers into volumes, which must outlive it.
    if (volume == nullptr && !text::is_blank(disk.device_id)) {
        const auto by_device =
            std::ranges::find(volumes, text::trim(disk.device_id), &platform::MountedVolume::device_id);
        if (by_device != volumes.end()) volume = &*by_device;
    }
    if (volume == nullptr) return fail(AppError::other(fmt::format("卷 {} 当前未挂载可用路径", name)));
    return mount_paths_of(*volume, name);
}

Result<std::optional<std::string>> volume_name_of_path(const fs::path& path) {
    OQ_TRY_ASSIGN(const auto volumes, list_volumes());
    std::error_code error;
    // Resolves links in the part of the path that exists, so a link into another volume counts for
    // the volume it leads to. On an error the path is only tidied as text.
    fs::path examined = fs::weakly_canonical(path, error);
    if (error) examined = path.lexically_normal();
    const auto index = platform::volume_holding(examined, volumes);
    // An empty optional means that no listed volume holds the path; it is not a failure.
    if (!index) return std::optional<std::string>();
    return std::optional(display(volumes[*index].name()));
}

DiskKind classify_disk_kind(std::string_view interface_type, std::string_view pnp_device_id) {
    return platform::is_external_drive(interface_type, pnp_device_id) ? DiskKind::External : DiskKind::Internal;
}

Result<DiskScanResult> finish_disk_scan(std::vector<DiskInfo> disks) {
    std::ranges::stable_sort(disks, {}, &DiskInfo::name);
    // Checked before the cast below, which would turn 4,294,967,296 entries into a total of 0.
    if (disks.size() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(AppError::other(fmt::format("硬盘数量超出上限: {}", disks.size())));
    }
    // Braced initializers run in order, so the size is read before the vector is moved away. From
    // here on only result.disks holds the entries.
    DiskScanResult result{.total = static_cast<std::uint32_t>(disks.size()), .disks = std::move(disks)};
    logs::info(kHardwareLogTarget, "卷扫描完成: 共 {} 块", result.total);
    for (const auto& disk : result.disks) {
        logs::info(kHardwareLogTarget, "  - {} ({}, {})", disk.name, disk_kind_text(disk.kind), disk.device_id);
    }
    return result;
}

}  // namespace orbiquill::conda

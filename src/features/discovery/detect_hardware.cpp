#include "features/discovery/detect_hardware.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "json/codec.h"
#include "logs/log.h"
#include "platform/text_encoding.h"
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

bool is_utf16_like(std::string_view bytes) {
    if (bytes.size() < 8 || bytes.size() % 2 != 0) return false;
    std::size_t zeros = 0;
    for (std::size_t at = 1; at < bytes.size(); at += 2) zeros += bytes[at] == '\0' ? 1 : 0;
    return 2 * zeros >= bytes.size() / 2;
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
    if (name.empty()) return fail(AppError::other("卷名称不能为空"));
    OQ_TRY_ASSIGN(const auto volumes, list_volumes());
    const auto* volume = find_volume(volumes, name);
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
    fs::path examined = fs::weakly_canonical(path, error);
    if (error) examined = path.lexically_normal();
    const auto index = platform::volume_holding(examined, volumes);
    if (!index) return std::optional<std::string>();
    return std::optional(display(volumes[*index].name()));
}

DiskKind classify_disk_kind(std::string_view interface_type, std::string_view pnp_device_id) {
    const std::string interface = text::to_ascii_upper(interface_type);
    const std::string device = text::to_ascii_upper(pnp_device_id);
    const bool external =
        text::contains(interface, "USB") || text::contains(device, "USBSTOR") || text::contains(interface, "1394");
    return external ? DiskKind::External : DiskKind::Internal;
}

Result<DiskScanResult> finish_disk_scan(std::vector<DiskInfo> disks) {
    std::ranges::stable_sort(disks, {}, &DiskInfo::name);
    if (disks.size() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(AppError::other(fmt::format("硬盘数量超出上限: {}", disks.size())));
    }
    DiskScanResult result{.total = static_cast<std::uint32_t>(disks.size()), .disks = std::move(disks)};
    logs::info(kHardwareLogTarget, "卷扫描完成: 共 {} 块", result.total);
    for (const auto& disk : result.disks) {
        logs::info(kHardwareLogTarget, "  - {} ({}, {})", disk.name, disk_kind_text(disk.kind), disk.device_id);
    }
    return result;
}

Result<DiskScanResult> parse_cim_disk_output(std::string_view output) {
    const auto trimmed = text::trim(output);
    if (trimmed.empty()) return fail(AppError::other("未检测到物理卷"));
    const auto document = json::parse(trimmed);
    if (!document) return fail(AppError::other(fmt::format("解析硬盘信息失败: {}", document.error())));
    const Json elements = document->is_array() ? *document : Json::array({*document});

    std::vector<DiskInfo> disks;
    std::set<std::string> taken;
    const auto text_of = [](const Json& element, const char* key) {
        const auto found = element.find(key);
        return found != element.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    for (const auto& element : elements) {
        if (!element.is_object()) continue;
        const auto letter_value = element.find("DriveLetter");
        if (letter_value == element.end() || !letter_value->is_string()) continue;
        const auto letter = normalize_drive_letter(letter_value->get<std::string>());
        if (!letter || !taken.insert(*letter).second) continue;
        disks.push_back({.name = *letter,
                         .kind = classify_disk_kind(text_of(element, "InterfaceType"), text_of(element, "PNPDeviceID")),
                         .device_id = *letter});
    }
    return finish_disk_scan(std::move(disks));
}

std::optional<std::string> normalize_drive_letter(std::string_view text) {
    auto rest = text::trim(text);
    while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
    while (!rest.empty() && rest.back() == ':') rest.remove_suffix(1);
    if (rest.size() != 1) return std::nullopt;
    const char letter = rest.front();
    if (!((letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z'))) return std::nullopt;
    return text::to_ascii_upper(rest) + ":";
}

std::string decode_console_output(std::string_view bytes) {
    while (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (bytes.empty()) return {};
    if (bytes.starts_with("\xFF\xFE")) {
        if (auto text = platform::utf16_to_utf8(bytes.substr(2), false)) return std::move(*text);
        return text::to_utf8_lossy(bytes);
    }
    if (bytes.starts_with("\xFE\xFF")) {
        if (auto text = platform::utf16_to_utf8(bytes.substr(2), true)) return std::move(*text);
        return text::to_utf8_lossy(bytes);
    }
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    if (is_utf16_like(bytes)) {
        if (auto text = platform::utf16_to_utf8(bytes, false)) return std::move(*text);
    }
    if (auto text = platform::locale_bytes_to_utf8(bytes); text && !text->empty() && text::is_valid_utf8(*text)) {
        return std::move(*text);
    }
    return text::to_utf8_lossy(bytes);
}

}  // namespace orbiquill::conda

#include "platform/gpus.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "overrides.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::platform {
namespace {

constexpr std::array<std::string_view, 2> kPciIdFiles{"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};

// A number in a sysfs attribute, such as "0x030000\n" or "8589934592\n".
std::optional<std::uint64_t> read_number(const fs::path& file) {
    const auto content = read_file(file, 64);
    if (!content) return std::nullopt;
    std::string_view digits = text::trim(*content);
    int base = 10;
    if (const auto hex = text::strip_prefix(digits, "0x")) {
        digits = *hex;
        base = 16;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return value;
}

std::optional<std::uint16_t> hex_id(std::string_view text) {
    std::uint16_t value = 0;
    if (text.size() != 4) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + 4, value, 16);
    if (error != std::errc() || end != text.data() + 4) return std::nullopt;
    return value;
}

std::string pci_ids_text() {
    if (const auto chosen = overrides::kPciIdsFile.resolve(); !chosen.empty()) return read_file(chosen).value_or("");
    for (const auto file : kPciIdFiles) {
        if (auto content = read_file(file)) return std::move(*content);
    }
    return {};
}

}  // namespace

PciNames look_up_pci_names(std::string_view pci_ids, std::uint16_t vendor, std::uint16_t device) {
    PciNames names;
    bool in_vendor = false;
    for (const auto line : text::split_lines(pci_ids)) {
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("C ")) break;  // the device classes follow the vendors
        if (line.front() != '\t') {
            if (in_vendor) break;
            in_vendor = hex_id(line.substr(0, 4)) == vendor && line.size() > 6;
            if (in_vendor) names.vendor = std::string(text::trim(line.substr(4)));
        } else if (in_vendor && line.size() > 7 && line[1] != '\t' && hex_id(line.substr(1, 4)) == device) {
            names.device = std::string(text::trim(line.substr(5)));
            break;
        }
    }
    return names;
}

std::vector<DisplayAdapter> list_display_adapters() {
    const fs::path devices = fs::path(overrides::kSysfsRoot.resolve()) / "bus" / "pci" / "devices";
    std::vector<DisplayAdapter> adapters;
    std::string pci_ids;
    for (const auto& device : list_directory(devices).value_or(std::vector<fs::path>{})) {
        const auto device_class = read_number(device / "class");
        if (!device_class || (*device_class >> 16) != 0x03) continue;
        const auto vendor_id = read_number(device / "vendor").value_or(0);
        const auto device_id = read_number(device / "device").value_or(0);
        if (pci_ids.empty()) pci_ids = pci_ids_text();
        const auto names =
            look_up_pci_names(pci_ids, static_cast<std::uint16_t>(vendor_id), static_cast<std::uint16_t>(device_id));
        const auto memory = read_number(device / "mem_info_vram_total").value_or(0);
        adapters.push_back({.name = fmt::format("{} {}", names.vendor.value_or(fmt::format("Vendor {:04x}", vendor_id)),
                                                names.device.value_or(fmt::format("Device {:04x}", device_id))),
                            .memory_bytes = std::min<std::uint64_t>(memory, std::numeric_limits<std::uint32_t>::max()),
                            .vendor_id = static_cast<std::uint16_t>(vendor_id)});
    }
    return adapters;
}

}  // namespace orbiquill::platform

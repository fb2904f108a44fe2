// The video adapters on the PCI bus, named from the PCI ID database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbiquill::platform {

struct DisplayAdapter {
    std::string name;                // "<vendor> <device>"
    std::uint64_t memory_bytes = 0;  // where the driver tells it, at most 4,294,967,295; else 0
    std::uint16_t vendor_id = 0;     // the PCI vendor id; 0 when unreadable
};

// Every PCI device of the display class, in the order of their addresses.
std::vector<DisplayAdapter> list_display_adapters();

struct PciNames {
    std::optional<std::string> vendor;
    std::optional<std::string> device;
};

// The names of a vendor and of its device in a text of the pci.ids form.
PciNames look_up_pci_names(std::string_view pci_ids, std::uint16_t vendor, std::uint16_t device);

}  // namespace orbiquill::platform

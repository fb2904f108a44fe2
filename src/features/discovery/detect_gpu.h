// The video adapters: maker, whether each is a discrete card, and whether an NVIDIA adapter has a driver that can run
// CUDA builds, best first. Reads only.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "json/fwd.h"

namespace orbiquill::cuda {

enum class GpuVendor { Nvidia, Amd, Intel, Unknown };

struct GpuInfo {
    std::string name;
    GpuVendor vendor = GpuVendor::Unknown;
    bool discrete = false;
    bool driver_ready = false;
    std::optional<std::string> driver_version;
    bool cuda_capable = false;

    bool operator==(const GpuInfo&) const = default;
};

struct GpuScanResult {
    bool supported = true;
    std::vector<GpuInfo> gpus;

    bool operator==(const GpuScanResult&) const = default;
};

void describe(json::EnumSchema<GpuVendor>& schema);
void describe(json::RecordSchema<GpuInfo>& schema);
void describe(json::RecordSchema<GpuScanResult>& schema);

struct AdapterRecord {
    std::string name;
    std::uint64_t adapter_ram = 0;
    std::uint16_t pci_vendor = 0;  // 0 when not known
};

struct NvidiaDriverRow {
    std::string name;
    std::string driver_version;

    bool operator==(const NvidiaDriverRow&) const = default;
};

// False for software, remote and virtual adapters, and for a blank name.
bool is_listed_adapter(std::string_view name);

GpuVendor classify_gpu_vendor(std::string_view name);
// By the PCI vendor id (NVIDIA 0x10de, AMD 0x1002, Intel 0x8086), which holds without the PCI ID database; by the name
// for other ids.
GpuVendor gpu_vendor_of(std::uint16_t pci_vendor, std::string_view name);
bool is_discrete_gpu(std::string_view name, GpuVendor vendor, std::uint64_t adapter_ram);

// The rows of `nvidia-smi --query-gpu=name,driver_version --format=csv,noheader,nounits`.
std::vector<NvidiaDriverRow> parse_nvidia_smi_output(std::string_view output);

// Classifies the adapters, gives NVIDIA adapters their driver and sorts them best first.
GpuScanResult build_gpu_scan(const std::vector<AdapterRecord>& adapters, const std::vector<NvidiaDriverRow>& drivers);

// Runs nvidia-smi from the search path; none when it is missing, fails or takes longer than ten seconds.
std::vector<NvidiaDriverRow> query_nvidia_drivers(std::stop_token stop);

// The adapters on the PCI bus, and nvidia-smi.
[[nodiscard]] Result<GpuScanResult> detect_gpus(std::stop_token stop);

}  // namespace orbiquill::cuda

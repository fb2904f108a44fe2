/*
 * Finds the display adapters and judges each one's maker, whether it is discrete and whether it
 * can run CUDA. detect_gpus drops the hidden adapters, asks nvidia-smi for driver versions and
 * hands both lists to build_gpu_scan, which classifies and sorts them without asking the system
 * anything more. A failed nvidia-smi run only leaves the driver list empty: the adapters are still
 * reported, with no driver.
 */
#include "features/discovery/detect_gpu.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "json/codec.h"
#include "platform/gpus.h"
#include "platform/process.h"
#include "util/text.h"

namespace orbiquill::cuda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::cuda::detect_gpu";
// Searched for in lower-cased names, so an entry with a capital letter would match nothing.
constexpr std::array<std::string_view, 5> kHiddenAdapterWords{"microsoft basic", "remote desktop", "virtual", "parsec",
                                                              "indirect display"};
constexpr std::uint64_t kOneGiB = 1'073'741'824;
// Compared with >, so exactly 2 GiB (2,147,483,648 bytes) passes and one byte less does not.
constexpr std::uint64_t kTwoGiBLess1 = 2'147'483'647;
constexpr std::chrono::seconds kNvidiaSmiLimit{10};
constexpr std::uint16_t kPciNvidia = 0x10de;
constexpr std::uint16_t kPciAmd = 0x1002;
constexpr std::uint16_t kPciIntel = 0x8086;

bool contains_any_of(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::ranges::any_of(parts, [&](std::string_view part) { return text::contains(text, part); });
}

// Names match when either contains the other, ignoring ASCII case: a row "GeForce RTX 4070" serves
// the adapter "NVIDIA GeForce RTX 4070". The first matching row wins. An empty row name would
// match every adapter; parse_nvidia_smi_output drops such rows.
std::optional<std::string> driver_for(std::string_view adapter_name, const std::vector<NvidiaDriverRow>& drivers) {
    if (drivers.empty()) return std::nullopt;
    const std::string adapter = text::to_ascii_lower(adapter_name);
    for (const auto& row : drivers) {
        const std::string name = text::to_ascii_lower(row.name);
        if (name == adapter || text::contains(adapter, name) || text::contains(name, adapter)) {
            return row.driver_version;
        }
    }
    // With no match by name the first row's version stands in, so the result is empty only when
    // there are no rows.
    return drivers.front().driver_version;
}

}  // namespace

void describe(json::EnumSchema<GpuVendor>& schema) {
    schema.named("GpuVendor", kModule, " GPU 厂商。");
    schema.variant("nvidia", GpuVendor::Nvidia);
    schema.variant("amd", GpuVendor::Amd);
    schema.variant("intel", GpuVendor::Intel);
    schema.variant("unknown", GpuVendor::Unknown);
}

void describe(json::RecordSchema<GpuInfo>& schema) {
    schema.named("GpuInfo", kModule, " 单个 GPU 适配器信息。");
    schema.field("name", &GpuInfo::name);
    schema.field("vendor", &GpuInfo::vendor);
    schema.field("discrete", &GpuInfo::discrete, " 是否为独立显卡（启发式判定）。");
    schema.field("driverReady", &GpuInfo::driver_ready, " NVIDIA 且驱动可用时为 true。");
    schema.field("driverVersion", &GpuInfo::driver_version, " 驱动版本字符串（如 `551.23`）。");
    schema.field("cudaCapable", &GpuInfo::cuda_capable, " 是否可用于 CUDA PyTorch（NVIDIA + 驱动就绪）。");
}

void describe(json::RecordSchema<GpuScanResult>& schema) {
    schema.named("GpuScanResult", kModule, " GPU 扫描结果。");
    schema.field("supported", &GpuScanResult::supported, " 当前平台是否支持 GPU 扫描（Windows 为 true）。");
    schema.field("gpus", &GpuScanResult::gpus);
}

bool is_listed_adapter(std::string_view name) {
    if (text::is_blank(name)) return false;
    const std::string lower = text::to_ascii_lower(name);
    return std::ranges::none_of(kHiddenAdapterWords,
                                [&](std::string_view word) { return text::contains(lower, word); });
}

// The order decides for a name that holds several makers' words: NVIDIA goes before AMD, and AMD
// before Intel.
GpuVendor classify_gpu_vendor(std::string_view name) {
    const std::string lower = text::to_ascii_lower(name);
    if (text::contains(lower, "nvidia")) return GpuVendor::Nvidia;
    if (text::contains(lower, "amd") || text::contains(lower, "radeon")) return GpuVendor::Amd;
    if (text::contains(lower, "intel")) return GpuVendor::Intel;
    return GpuVendor::Unknown;
}

GpuVendor gpu_vendor_of(std::uint16_t pci_vendor, std::string_view name) {
    switch (pci_vendor) {
        case kPciNvidia: return GpuVendor::Nvidia;
        case kPciAmd: return GpuVendor::Amd;
        case kPciIntel: return GpuVendor::Intel;
        default: return classify_gpu_vendor(name);
    }
}

bool is_discrete_gpu(std::string_view name, GpuVendor vendor, std::uint64_t adapter_ram) {
    const std::string lower = text::to_ascii_lower(name);
    // Checked before the maker, so no vendor id or memory size can make such an adapter discrete.
    if (contains_any_of(lower, {"microsoft basic", "virtual"})) return false;
    switch (vendor) {
        // Only names with "nvidia tesla" need 1 GiB; other NVIDIA adapters count as discrete even
        // when their memory is reported as 0.
        case GpuVendor::Nvidia: return !text::contains(lower, "nvidia tesla") || adapter_ram >= kOneGiB;
        // A name mark or the memory is enough: "Radeon RX 580" passes at any size, "AMD Radeon
        // Graphics" only from 2 GiB.
        case GpuVendor::Amd: return contains_any_of(lower, {"rx ", "radeon rx", "pro w"}) || adapter_ram > kTwoGiBLess1;
        case GpuVendor::Intel:
            // These names are ruled out before memory is looked at, however much is reported.
            if (contains_any_of(lower, {"uhd", "iris", "hd graphics"})) return false;
            return !text::contains(lower, "arc") && adapter_ram >= kOneGiB;
        case GpuVendor::Unknown: return adapter_ram > kTwoGiBLess1;
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return false;
}

std::vector<NvidiaDriverRow> parse_nvidia_smi_output(std::string_view output) {
    std::vector<NvidiaDriverRow> rows;
    for (auto line : text::split(output, '\n')) {
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = text::trim(line);
        // Only the first comma splits the line: "NVIDIA GeForce RTX 4070, 551.23" gives that name
        // and "551.23". A line without a comma, such as a message, is skipped.
        const auto comma = line.find(',');
        if (line.empty() || comma == std::string_view::npos) continue;
        const auto name = text::trim(line.substr(0, comma));
        const auto version = text::trim(line.substr(comma + 1));
        if (!name.empty() && !version.empty()) rows.push_back({std::string(name), std::string(version)});
    }
    return rows;
}

GpuScanResult build_gpu_scan(const std::vector<AdapterRecord>& adapters, const std::vector<NvidiaDriverRow>& drivers) {
    GpuScanResult result;
    for (const auto& adapter : adapters) {
        const std::string name(text::trim(adapter.name));
        if (name.empty()) continue;
        GpuInfo gpu{.name = name, .vendor = gpu_vendor_of(adapter.pci_vendor, name)};
        gpu.discrete = is_discrete_gpu(name, gpu.vendor, adapter.adapter_ram);
        // Other makers never get a version, so driver_ready and cuda_capable below stay false for
        // them without a vendor check.
        if (gpu.vendor == GpuVendor::Nvidia) gpu.driver_version = driver_for(name, drivers);
        gpu.driver_ready = gpu.driver_version.has_value();
        gpu.cuda_capable = gpu.driver_ready && gpu.discrete;
        result.gpus.push_back(std::move(gpu));
    }
    // cuda_capable implies discrete, so the second test only separates discrete cards. Adapters
    // equal in all three keep their input order.
    std::ranges::stable_sort(result.gpus, [](const GpuInfo& a, const GpuInfo& b) {
        if (a.discrete != b.discrete) return a.discrete;
        if (a.cuda_capable != b.cuda_capable) return a.cuda_capable;
        return a.name < b.name;
    });
    return result;
}

std::vector<NvidiaDriverRow> query_nvidia_drivers(std::stop_token stop) {
    const platform::ProcessCommand command{
        .program = "nvidia-smi", .args = {"--query-gpu=name,driver_version", "--format=csv,noheader,nounits"}};
    const auto output = platform::run_process(command, stop, kNvidiaSmiLimit);
    // No rows rather than an error, which lets detect_gpus go on without driver data.
    if (!output || !output->status.success()) return {};
    return parse_nvidia_smi_output(text::to_utf8_lossy(output->out));
}

Result<GpuScanResult> detect_gpus(std::stop_token stop) {
    std::vector<AdapterRecord> adapters;
    for (auto& adapter : platform::list_display_adapters()) {
        if (is_listed_adapter(adapter.name)) {
            // The name is moved out only after is_listed_adapter has read it.
            adapters.push_back({std::move(adapter.name), adapter.memory_bytes, adapter.vendor_id});
        }
    }
    return build_gpu_scan(adapters, query_nvidia_drivers(stop));
}

}  // namespace orbiquill::cuda

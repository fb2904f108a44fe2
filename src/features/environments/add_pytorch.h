// PyTorch, installed only as pip wheels from the PyTorch wheel index in a CPU or a CUDA 12.4 build: the variant that
// the user asked for, the pip argument lists, the probe that proves the build, the build already installed, and the
// steps that bring an environment to the wanted state. Nothing here starts a process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "platform/process.h"
#include "util/files.h"

namespace orbiquill::cuda {

inline constexpr std::string_view kAddPytorchLogTarget = "add_pytorch";

enum class PyTorchVariant : std::uint8_t { Cpu = 0, Cuda = 1 };
using InstalledTorchBuild = std::optional<PyTorchVariant>;

// "Cpu" or "Cuda".
std::string_view variant_debug_name(PyTorchVariant variant);

enum class PackageEditStepKind : std::uint8_t {
    MicromambaRemove = 0,
    MicromambaInstall = 1,
    PipUninstall = 2,
    PipInstall = 3,
    VerifyTorch = 4,
};

struct PackageEditStep {
    std::vector<std::string> args;
    platform::EnvironmentPairs env;   // empty: the consumer gives the pip child environment
    std::optional<fs::path> program;  // absent: micromamba, or for pip the consumer looks for the Python again
    PackageEditStepKind kind = PackageEditStepKind::MicromambaInstall;

    bool operator==(const PackageEditStep&) const = default;
};

struct PyTorchPipPlan {
    std::vector<std::string> conda_leftover;
    std::vector<PackageEditStep> steps;
};

[[nodiscard]] Result<PyTorchVariant> parse_pytorch_variant(const std::optional<std::string>& text);

// The wheel host, from ORBIQUILL_TORCH_INDEX_BASE.
[[nodiscard]] Result<std::string> torch_index_base();
// The host followed by /whl/cpu or /whl/cu124.
std::string torch_index_url(PyTorchVariant variant, std::string_view index_base);

std::vector<std::string> pip_install_torch_args(PyTorchVariant variant, std::string_view index_base);
std::vector<std::string> pip_uninstall_torch_args();
// "-c" and the probe of the variant.
std::vector<std::string> verify_torch_build(PyTorchVariant variant);
platform::EnvironmentPairs torch_probe_env();

InstalledTorchBuild classify_torch_build(std::string_view build);
InstalledTorchBuild detect_installed_torch_build(const fs::path& prefix);

// Removes the exact entries "pytorch" from `conda_specs`.
[[nodiscard]] Result<PyTorchPipPlan> add_pytorch(std::vector<std::string>& conda_specs, const fs::path& prefix,
                                                 const std::optional<std::string>& variant, bool wanted,
                                                 std::string_view index_base);

}  // namespace orbiquill::cuda

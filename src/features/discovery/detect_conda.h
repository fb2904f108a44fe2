// The full conda scan of one volume: the data root's sandbox when it lies on the volume, the sandbox Orbiquill at
// each other mount path, and the installation roots that a bounded walk of the mount paths finds, each with the deep
// scan of its environments. Only reads the disk; takes no lock.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "features/discovery/detect_conda_env.h"
#include "features/discovery/detect_conda_records.h"
#include "json/fwd.h"
#include "util/files.h"

namespace orbiquill::conda {

inline constexpr std::string_view kDetectCondaLogTarget = "orbiquill_lib::services::dashboard::conda::detect_conda";

// How deep below a mount path the walk looks for installation roots.
inline constexpr std::uint32_t kRootWalkDepth = 5;

struct ScanCondaArgs {
    std::string volume_name;
};

void describe(json::RecordSchema<ScanCondaArgs>& schema);

// The state of one walk: the roots found, in order and without repeats, and whether a conda executable was seen.
struct CondaRootWalk {
    std::vector<fs::path> roots;  // canonical
    std::set<fs::path> seen;
    bool is_exe = false;
    std::uint64_t device = 0;         // the walk stays on this device
    std::set<fs::path> other_mounts;  // folders where some other mount begins; not entered
};

void find_conda_roots(const fs::path& folder, std::uint32_t depth, CondaRootWalk& walk);
void scan_program_folder(const fs::path& folder, std::uint32_t depth, CondaRootWalk& walk);
void add_conda_root(CondaRootWalk& walk, const fs::path& folder);

bool is_known_conda_root_name(std::string_view name);
bool root_has_conda_executable(const fs::path& root);
bool sandbox_has_conda_executable(const fs::path& sandbox_root);

// The sandbox's `env` as "orbiquill" (base), then the folders of `envs` by path. Fails when none is an environment.
[[nodiscard]] Result<CondaInstallationInfo> scan_sandbox_environments(const fs::path& sandbox_root,
                                                                      const VolumeLayout* layout = nullptr);

// The folders of `folder` that hold conda-meta, in listing order.
std::vector<fs::path> list_env_dirs_with_conda_meta(const fs::path& folder);

bool is_under_any_root(const fs::path& path, std::span<const fs::path> roots);

// Whether the data root lies on the volume of these mount paths, not on another volume mounted inside one of them.
bool data_root_on_volume(const fs::path& data_root, std::span<const fs::path> mount_paths, const VolumeLayout& layout);

void log_conda_installation(const CondaInstallationInfo& installation);

// Deep scans of several prefixes, side by side; the results keep the prefixes' order.
std::vector<Result<CondaEnvironmentInfo>> scan_environments(std::span<const fs::path> prefixes,
                                                            const VolumeLayout* layout);

[[nodiscard]] Result<CondaScanResult> scan_conda_volume(std::string_view volume_name);

}  // namespace orbiquill::conda

// Where a volume's sandbox lies: the folder of its private environments (`envs`), micromamba's root (`mamba`), the
// temporary files (`tmp`) and the activation markers. The volume that holds the data root has the data root as its
// sandbox; any other has the folder Orbiquill at its first mount path. Nothing is kept between calls.
#pragma once

#include <span>
#include <string_view>

#include "error/app_error.h"
#include "util/files.h"

namespace orbiquill::sandbox {

inline constexpr std::string_view kSandboxFolderName = "Orbiquill";

// Whether the path is a mount path of the volume that holds the data root (a trailing separator ignored).
bool is_system_drive_root(const fs::path& path);

// Touches no file.
[[nodiscard]] Result<fs::path> select_sandbox_root(std::span<const fs::path> mount_paths);

// From a fresh volume scan.
[[nodiscard]] Result<fs::path> volume_sandbox_root(std::string_view volume_name);

// Creates `mamba` in the sandbox root, with its parents, and returns it.
[[nodiscard]] Result<fs::path> ensure_mamba_root(const fs::path& sandbox_root);

// The sandbox's own micromamba, else the data root's.
[[nodiscard]] Result<fs::path> resolve_sandbox_micromamba(const fs::path& sandbox_root);

// Whether the path is an environment directly in the `envs` folder of the data root or of some sandbox.
bool is_private_env_path(const fs::path& path);

}  // namespace orbiquill::sandbox

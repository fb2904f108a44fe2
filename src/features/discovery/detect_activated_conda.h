// Which environment of a volume counts as activated: the conda prefix of this process, the environment named in its
// environment, the default-environment setting, or the activation marker in the volume's sandbox, asked in that
// order. Reads only.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/app_error.h"
#include "json/fwd.h"
#include "util/files.h"

namespace orbiquill::conda {

struct DetectActivatedCondaArgs {
    std::string volume_name;
};

struct ActivatedCondaResult {
    std::string volume_name;
    bool is_activated = false;
    std::optional<std::string> env_name;
    std::optional<std::string> prefix;
    std::string source;  // "conda_prefix", "conda_default_env", "settings", "active_env_file" or "none"

    bool operator==(const ActivatedCondaResult&) const = default;
};

void describe(json::RecordSchema<DetectActivatedCondaArgs>& schema);
void describe(json::RecordSchema<ActivatedCondaResult>& schema);

// The variables of the process environment that detection reads, by name.
using ProcessEnvironment = std::map<std::string, std::string, std::less<>>;

// CONDA_PREFIX, CONDA_DEFAULT_ENV and MAMBA_DEFAULT_ENV of this process, as far as they are set.
ProcessEnvironment current_process_environment();

// The value trimmed, when the variable is set, UTF-8 and not blank.
std::optional<std::string> read_env_var_nonempty(const ProcessEnvironment& environment, std::string_view name);

// The folder's name when it lies in a folder named envs, else "base".
std::string env_name_from_prefix(const fs::path& prefix);

// The first candidate that holds a conda-meta folder.
std::optional<fs::path> find_env_dir_with_conda_meta(std::span<const fs::path> candidates);

// The first existing environment of that name on the volume.
std::optional<fs::path> find_named_env_dir(std::string_view name, const fs::path& sandbox_root,
                                           std::span<const fs::path> mount_paths, std::string_view volume_name,
                                           const ProcessEnvironment& environment);

// Blocks for volume scans.
[[nodiscard]] Result<ActivatedCondaResult> detect_activated_conda(std::string_view volume_name,
                                                                  std::string_view default_environment,
                                                                  const ProcessEnvironment& environment);

}  // namespace orbiquill::conda

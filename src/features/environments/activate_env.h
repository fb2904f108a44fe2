// Activating a private environment at the application level: the marker files `.active_env` and `.active_env.json`
// in its sandbox root (and in no other), a terminal with the environment on its PATH, and the default-environment
// setting; deactivating clears the markers and the setting. The user's shell profile is never touched.
#pragma once

#include <optional>
#include <string>

#include "config/state.h"
#include "json/fwd.h"
#include "util/files.h"

namespace orbiquill::conda {

inline constexpr std::string_view kActivateLogTarget = "activate_env";

struct ActivateEnvPayload {
    std::string env_name;
    std::string python_path;
};
struct DeactivateEnvPayload {
    std::string env_name;
    std::string python_path;
};
struct ActivateEnvResult {
    bool success = true;
    std::string env_name;
    std::string prefix;
    std::string python_path;
    bool terminal_opened = false;
    std::optional<std::string> terminal_error;

    bool operator==(const ActivateEnvResult&) const = default;
};
struct DeactivateEnvResult {
    bool success = true;
    std::string env_name;
    bool markers_cleared = false;

    bool operator==(const DeactivateEnvResult&) const = default;
};
void describe(json::RecordSchema<ActivateEnvPayload>& schema);
void describe(json::RecordSchema<DeactivateEnvPayload>& schema);
void describe(json::RecordSchema<ActivateEnvResult>& schema);
void describe(json::RecordSchema<DeactivateEnvResult>& schema);

// The trimmed name; "env", "base" and "orbiquill" are refused.
[[nodiscard]] Result<std::string> validate_activate_name(std::string_view name);

// The canonical environment directory of the interpreter, checked by check_private_env_target.
[[nodiscard]] Result<fs::path> resolve_env_dir_from_python(std::string_view name, const fs::path& python);

// Directly in the `envs` of a present sandbox, not the welcome environment, holding conda-meta.
[[nodiscard]] Result<> check_private_env_target(const fs::path& canonical_dir);

// The interpreter must be the environment's `bin/python*`.
[[nodiscard]] Result<> check_python_in_env(const fs::path& python, const fs::path& canonical_dir);

// The environment directory's grandparent.
[[nodiscard]] Result<fs::path> sandbox_root_of_env(const fs::path& env_dir);

// Removes both markers from the data root and every present volume's sandbox root but this one; errors are ignored.
void clear_other_activation_markers(const fs::path& sandbox_root);

// Removes both markers when `.active_env` names the environment; whether it did.
bool clear_activation_markers(const fs::path& sandbox_root, std::string_view env_name);

void clear_markers_of_deleted_env(const fs::path& env_dir, std::string_view env_name);

// Blocking.
[[nodiscard]] Result<ActivateEnvResult> activate_env(ActivateEnvPayload payload);
[[nodiscard]] Result<DeactivateEnvResult> deactivate_env(DeactivateEnvPayload payload);

// Then the default environment is set (activation), or cleared when it names the environment (deactivation).
[[nodiscard]] Result<ActivateEnvResult> activate_conda_environment_cmd(const ActivateEnvPayload& payload,
                                                                       config::GlobalConfigState& config);
[[nodiscard]] Result<DeactivateEnvResult> deactivate_conda_environment_cmd(const DeactivateEnvPayload& payload,
                                                                           config::GlobalConfigState& config);

}  // namespace orbiquill::conda

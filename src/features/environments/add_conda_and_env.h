// On a volume without any conda executable: installs the application's toolchain into the data root, reporting
// through "welcome-env-progress", and then starts the ordinary creation of an environment on the volume.
#pragma once

#include "features/environments/add_conda.h"
#include "features/toolchain/init.h"

namespace orbiquill::conda {

inline constexpr std::string_view kAddCondaAndEnvLogTarget = "add_conda_and_env";

struct CreateCondaAndEnvPayload {
    bool is_exe = false;
    std::string volume_name;
    std::string env_name;
    std::string python_version;
    std::optional<std::vector<std::string>> channels;
    std::optional<std::vector<std::string>> initial_packages;
    std::optional<std::string> pytorch_variant;
};
void describe(json::RecordSchema<CreateCondaAndEnvPayload>& schema);

// Blocks for the whole installation, which holds SANDBOX_WRITE_LOCK and cannot be stopped.
[[nodiscard]] Result<welcome::WelcomeEnvInitResult> create_conda_and_env_toolchain_blocking(App& app);

// The request is checked before the toolchain is installed, as far as that needs no volume.
[[nodiscard]] Result<executor::StartCliTaskResponse> create_conda_and_env_cmd(App& app,
                                                                              const CreateCondaAndEnvPayload& payload,
                                                                              executor::CliTaskRegistry& registry);

}  // namespace orbiquill::conda

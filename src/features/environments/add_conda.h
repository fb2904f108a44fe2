// Creating a private environment in a volume's sandbox: the request, its checks, the plan of micromamba's command
// line, and the command that registers and starts the create task.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "executor/commands.h"
#include "executor/manager.h"
#include "json/fwd.h"
#include "platform/process.h"

namespace orbiquill::conda {

inline constexpr std::string_view kAddCondaLogTarget = "add_conda";

struct CreateEnvPayload {
    std::string volume_name;
    std::string env_name;
    std::string python_version;
    std::optional<std::vector<std::string>> channels;
    std::optional<std::vector<std::string>> initial_packages;
    std::optional<std::string> pytorch_variant;
};
void describe(json::RecordSchema<CreateEnvPayload>& schema);

// What the checks that need no volume accept.
struct CreateEnvRequest {
    std::string env_name;
    std::string python_version;
    std::vector<std::string> channels;
    std::vector<std::string> conda_packages;
    std::vector<std::string> pip_packages;
    bool install_pytorch = false;
};

struct CreateEnvPlan {
    std::string task_id;
    std::string env_name;
    fs::path data_dir;
    fs::path prefix;
    fs::path program;
    std::vector<std::string> args;
    platform::EnvironmentPairs env;  // MAMBA_ROOT_PREFIX
    std::vector<std::string> pip_packages;
    std::optional<std::string> pytorch_variant;
    bool install_pytorch = false;
    std::string pip_index_url;     // where pip finds the packages
    std::string torch_index_base;  // the PyTorch wheel host
};

// Default ["conda-forge"]; lower-cased, whitelisted, without repeats.
[[nodiscard]] Result<std::vector<std::string>> normalize_channels(
    const std::optional<std::vector<std::string>>& channels);

// Trimmed, checked and lower-cased names; blank entries are skipped, repeats kept.
[[nodiscard]] Result<std::vector<std::string>> validate_package_specs(
    const std::optional<std::vector<std::string>>& packages);

// Pip-only names go to the second list; then "pip" joins the first when the second is not empty.
std::pair<std::vector<std::string>, std::vector<std::string>> split_conda_pip_packages(
    const std::vector<std::string>& names);

// The name, Python version, channels, packages and PyTorch variant, checked in this order. Touches nothing.
[[nodiscard]] Result<CreateEnvRequest> check_create_request(const CreateEnvPayload& payload);

// All checks, then the sandbox's `envs` and micromamba root are created and the plan is made.
[[nodiscard]] Result<CreateEnvPlan> plan_create_env(const CreateEnvPayload& payload);

// Plans, registers the task id and starts the create task; answers with the id.
[[nodiscard]] Result<std::string> add_conda(App& app, executor::CliTaskRegistry& registry,
                                            const CreateEnvPayload& payload);

[[nodiscard]] Result<executor::StartCliTaskResponse> create_conda_environment_cmd(App& app,
                                                                                  const CreateEnvPayload& payload,
                                                                                  executor::CliTaskRegistry& registry);

}  // namespace orbiquill::conda

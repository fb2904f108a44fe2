// Editing an environment's packages by desired state: the request, the stock of what the environment holds, the
// difference, its split between micromamba and pip, the PyTorch steps, and the command that starts the edit task.
// Only the catalogue's packages are ever removed, and never the tooling (pip, python, setuptools, micromamba, conda,
// wheel).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app.h"
#include "executor/commands.h"
#include "executor/engine.h"
#include "executor/manager.h"
#include "features/environments/add_pytorch.h"
#include "features/environments/env_task.h"
#include "json/fwd.h"

namespace orbiquill::conda {

inline constexpr std::string_view kEditPackagesLogTarget = "edit_packages";
inline constexpr std::size_t kMaxEditedPackages = 64;

struct AddPackagesPayload {
    std::string volume_name;
    std::string env_name;
    std::vector<std::string> packages;
    std::optional<std::vector<std::string>> channels;
    std::optional<std::string> pytorch_variant;
};
void describe(json::RecordSchema<AddPackagesPayload>& schema);

struct EditPackagesPlan {
    std::string task_id;
    std::string env_name;
    fs::path sandbox_root;
    fs::path prefix;
    std::vector<std::string> packages;   // installed by the edit
    std::vector<std::string> removed;    // removed by the edit
    std::vector<std::string> requested;  // every name that must be installed afterwards
    fs::path micromamba;
    std::vector<cuda::PackageEditStep> steps;
    platform::EnvironmentPairs env;  // MAMBA_ROOT_PREFIX
};

[[nodiscard]] Result<EditPackagesPlan> edit_packages(const AddPackagesPayload& payload);

// The prefix must exist, lie in the sandbox's `envs` with links resolved, hold conda-meta and be no link itself.
[[nodiscard]] Result<> validate_edit_target(const fs::path& prefix, std::string_view env_name,
                                            const fs::path& sandbox_root);

// The lower-case names of the records in conda-meta.
std::set<std::string> installed_conda_names(const fs::path& conda_meta);
std::set<std::string> manageable_installed_names(const std::set<std::string>& installed);
bool is_protected_package(std::string_view name);

// To install in the requested order, and to remove in byte order.
[[nodiscard]] Result<std::pair<std::vector<std::string>, std::vector<std::string>>> compute_package_diff(
    const std::vector<std::string>& requested, const std::set<std::string>& installed,
    const std::set<std::string>& managed);

// Conda names first, pip-only names second, each in the given order.
std::pair<std::vector<std::string>, std::vector<std::string>> partition_pip_only(const std::vector<std::string>& names);

std::vector<std::string> micromamba_remove_args(const fs::path& prefix, const std::vector<std::string>& names);
std::vector<std::string> micromamba_install_args(const fs::path& prefix, const std::vector<std::string>& channels,
                                                 const std::vector<std::string>& names);

[[nodiscard]] Result<executor::StartCliTaskResponse> add_conda_packages_cmd(App& app, const AddPackagesPayload& payload,
                                                                            executor::CliTaskRegistry& registry);

// The edit task: every outcome is a "conda-install-finished" event; the lock is released after it.
void run_edit_packages_task(App& app, executor::TaskRegistrationGuard registration, EditPackagesPlan plan);

executor::CliCommandSpec edit_step_to_command(const cuda::PackageEditStep& step, const EditPackagesPlan& plan);

// Whether the environment holds the package: pip-only names (and pytorch) by their metadata, others by conda-meta.
bool is_package_installed(const fs::path& prefix, std::string_view name);

[[nodiscard]] Result<CondaInstallResult> verify_env_after_edit(const EditPackagesPlan& plan);

}  // namespace orbiquill::conda

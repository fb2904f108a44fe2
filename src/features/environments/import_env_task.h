// Importing an "environment.yml" as a new private environment in a volume's sandbox: the request, the preparation
// that cleans the file and plans the task, the command that registers the task and writes the cleaned manifest into
// the sandbox's `.import`, and the task that creates the environment from it under SANDBOX_WRITE_LOCK, checks it and
// installs the pip part.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "executor/commands.h"
#include "executor/manager.h"
#include "features/environments/env_manifest.h"
#include "json/fwd.h"
#include "platform/process.h"
#include "util/files.h"

namespace orbiquill::conda {

inline constexpr std::string_view kImportEnvLogTarget = "import_env";

struct ImportEnvPayload {
    std::string volume_name;
    std::optional<std::string> file_path;
    std::optional<std::string> yaml_text;  // wins over file_path
    std::optional<std::string> env_name_override;
};
// Also read from an array of its four values.
void describe(json::RecordSchema<ImportEnvPayload>& schema);

struct ImportEnvPlan {
    std::string task_id;
    std::string env_name;
    fs::path sandbox_root;
    fs::path prefix;
    fs::path manifest_path;
    std::string manifest_text;  // the cleaned manifest without its pip block
    fs::path micromamba;
    std::vector<std::string> args;
    platform::EnvironmentPairs env;  // MAMBA_ROOT_PREFIX
    std::vector<std::string> pip_specs;
};

// Reads, cleans and checks the file, creates the sandbox's `envs`, micromamba root and `.import`, and plans the task.
// Writes no manifest and registers nothing.
[[nodiscard]] Result<ImportEnvPlan> import_conda_environment(const ImportEnvPayload& payload);

// "name==version" or the name alone; the pip-only name "pytorch" is the index's "torch", whose pins carry no local
// label.
std::vector<std::string> import_pip_specs(const std::vector<EnvDependency>& dependencies);

// Writes the plan's manifest, a file of this task's own in `.import`: a new file renamed over the name, so that what
// lies there (a link included) is replaced, never written through.
[[nodiscard]] Result<> write_import_manifest(const ImportEnvPlan& plan);

// Removes the manifests in the sandbox's `.import` whose process no longer runs, and the temporary files of writes
// there that a kill cut short; other names, and links, are left alone. At the start-up (under SANDBOX_WRITE_LOCK)
// `at_start` says that files named for this process's id are a dead one's too.
void remove_import_leftovers(const fs::path& sandbox_root, bool at_start);

// Every outcome is an event ("cli-task-progress", "cli-task-lifecycle", "conda-create-finished"); the lock is released
// when it returns.
void run_import_env_task(App& app, executor::TaskRegistrationGuard registration, ImportEnvPlan plan);

// Prepares, registers, writes the manifest and starts the task; answers with the task id.
[[nodiscard]] Result<executor::StartCliTaskResponse> import_conda_environment_cmd(App& app,
                                                                                  const ImportEnvPayload& payload,
                                                                                  executor::CliTaskRegistry& registry);

}  // namespace orbiquill::conda

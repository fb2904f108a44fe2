// The create task: under SANDBOX_WRITE_LOCK it prepares the sandbox's `envs`, has the task engine run micromamba's
// creation and, where asked, the pip installs and the PyTorch wheel with its probe, checks the result, rolls a
// half-made environment back, and closes with "conda-create-finished".
#pragma once

#include "executor/engine.h"
#include "features/environments/add_conda.h"
#include "features/environments/add_pytorch.h"
#include "features/environments/env_task.h"

namespace orbiquill::conda {

// Every outcome is an event; the lock is released after the finish event.
void run_create_env_task(App& app, executor::TaskRegistrationGuard registration, CreateEnvPlan plan);

// micromamba's creation, then the pip installs, then the PyTorch wheel and its probe when `torch` is given.
std::vector<executor::CliCommandSpec> create_env_steps(const CreateEnvPlan& plan,
                                                       std::optional<cuda::PyTorchVariant> torch);

// The environment's interpreter and conda-meta must both be there.
[[nodiscard]] Result<CondaCreateResult> verify_env_integrity(std::string_view env_name, const fs::path& prefix);

// Removes the prefix with its content, unless it lies outside the sandbox's `envs`; the outcome is only logged.
void rollback_partial_env(const fs::path& prefix, const fs::path& sandbox_root);

}  // namespace orbiquill::conda

// The phases of a deletion, run under SANDBOX_WRITE_LOCK: the directory is checked again, its interpreters are ended,
// it leaves `envs` by one rename into the sandbox's staging folder, and the staging copy is purged with progress,
// retried and verified gone.
#pragma once

#include <string>

#include "error/app_error.h"
#include "features/environments/delete_progress.h"
#include "util/files.h"

namespace orbiquill::conda {

[[nodiscard]] Result<> run_delete_phases(const fs::path& env_dir, DeleteProgressReporter& reporter);

// Asks the processes that run the environment's `bin/python*` to end, and kills those still running 250 ms later;
// never this process. Without any, returns at once.
void kill_env_python_processes(const fs::path& canonical_dir);

// <sandbox root>/tmp/purge, created, with the leftovers of earlier deletions purged.
[[nodiscard]] Result<fs::path> prepare_staging_root(const fs::path& canonical_dir);

// "<pid>_<nanoseconds since the epoch>".
std::string staging_suffix();

}  // namespace orbiquill::conda

// The phases of a deletion, run under SANDBOX_WRITE_LOCK on a directory already checked under it: its interpreters
// are ended, it leaves `envs` by one rename into the sandbox's staging folder (its kind looked at once more just
// before), and the staging copy is purged with progress, retried and verified gone.
#pragma once

#include <string>

#include "error/app_error.h"
#include "features/environments/delete_progress.h"
#include "util/files.h"

namespace orbiquill::conda {

// From "checkDirType" to "cleanupDone". `canonical_dir` is the canonical environment directory, checked by the caller
// while it holds the lock.
[[nodiscard]] Result<> run_delete_phases(const fs::path& canonical_dir, DeleteProgressReporter& reporter);

// Asks the processes that run the environment's `bin/python*` to end, and kills those still running 250 ms later;
// never this process, and only interpreters whose canonical path lies inside the environment (a link to one elsewhere
// is skipped, with a warning). Without any, returns at once.
void kill_env_python_processes(const fs::path& canonical_dir);

// <sandbox root>/tmp/purge, created, with the leftovers of earlier deletions purged.
[[nodiscard]] Result<fs::path> prepare_staging_root(const fs::path& canonical_dir);

// "<pid>_<nanoseconds since the epoch>".
std::string staging_suffix();

}  // namespace orbiquill::conda

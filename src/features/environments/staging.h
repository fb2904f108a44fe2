// The staging directories into which environments are moved in order to be deleted.
#pragma once

#include "util/files.h"

namespace orbiquill::conda {

// The directory that holds the staging directories of a sandbox.
fs::path resolve_staging_root(const fs::path& sandbox_root);

// Purges the entries named dead_sandbox_* that earlier deletions left behind, read-only directories inside included;
// failures are only logged. An entry named for another process that still runs is left: its deletion may still be
// purging it. Call it while holding the sandbox's lock (sandbox::lock_sandbox).
void purge_staging_leftovers(const fs::path& staging_root);

}  // namespace orbiquill::conda

// The locks around a change to a sandbox: ours, and micromamba's.
#pragma once

#include "error/app_error.h"
#include "util/fifo_mutex.h"
#include "util/files.h"

namespace orbiquill::sandbox {

// Held for the whole of every change to a sandbox, on whichever volume.
inline FifoMutex SANDBOX_WRITE_LOCK;

// Removes the package-cache lock below a sandbox root, unless some micromamba is running. Call it while holding
// SANDBOX_WRITE_LOCK.
[[nodiscard]] Result<> clean_stale_mamba_lock(const fs::path& root);

}  // namespace orbiquill::sandbox

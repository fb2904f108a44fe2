// The commands of the CUDA services.
#pragma once

#include "app.h"
#include "features/discovery/detect_gpu.h"

namespace orbiquill::cuda {

[[nodiscard]] Result<GpuScanResult> scan_gpus_cmd(App& app);

}  // namespace orbiquill::cuda

/*
 * Runs detect_gpus as a job, passing it the stop token of the app's runtime.
 */
#include "features/discovery/gpu_commands.h"

#include "commands/job.h"

namespace orbiquill::cuda {

Result<GpuScanResult> scan_gpus_cmd(App& app) {
    return run_job("GPU 扫描任务异常终止", [&app] { return detect_gpus(app.runtime().stop_token()); });
}

}  // namespace orbiquill::cuda

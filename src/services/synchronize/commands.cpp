/*
 * Hands the lab package fetch to run_job, along with the message for an abnormal end.
 */
#include "services/synchronize/commands.h"

#include "commands/job.h"

namespace orbiquill::synchronize {

Result<FetchLabConfigResult> fetch_lab_config_cmd(const FetchLabConfigPayload& payload) {
    return run_job("实验室同步包拉取任务异常终止", [&payload] { return fetch_lab_config(payload); });
}

}  // namespace orbiquill::synchronize

#include "services/changing/commands.h"

#include "commands/job.h"

namespace orbiquill::changing {

Result<ParseDevicesOqnResult> parse_devices_oqn_cmd(const ParseDevicesOqnPayload& payload) {
    return run_job("换机包解析任务异常终止", [&payload] { return parse_devices_oqn(payload); });
}

}  // namespace orbiquill::changing

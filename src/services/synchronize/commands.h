// The commands of lab packages.
#pragma once

#include "services/synchronize/fetch_config.h"

namespace orbiquill::synchronize {

[[nodiscard]] Result<FetchLabConfigResult> fetch_lab_config_cmd(const FetchLabConfigPayload& payload);

}  // namespace orbiquill::synchronize

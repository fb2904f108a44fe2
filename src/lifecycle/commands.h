// What the interface asks for once it has loaded.
#pragma once

#include <string>

#include "app.h"
#include "config/state.h"
#include "json/fwd.h"

namespace orbiquill::lifecycle {

struct InitPayload {
    std::string version;
    std::string theme;
    std::string system_theme;
    std::string resolved_theme;
    std::string language;
    bool welcome_completed = false;
};
void describe(json::RecordSchema<InitPayload>& schema);

[[nodiscard]] Result<InitPayload> get_startup_context(App& app, config::GlobalConfigState& state);

}  // namespace orbiquill::lifecycle

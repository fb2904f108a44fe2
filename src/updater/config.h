// Where the updater looks for releases and which key must have signed them: the configuration's, unless a
// variable replaces them (the address always, the key in test builds only).
#pragma once

#include <string>
#include <vector>

#include "error/app_error.h"
#include "json/fwd.h"

namespace orbiquill::updater {

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // a minisign public-key file, in Base64
};
void describe(json::RecordSchema<UpdaterConfig>& schema);

struct UpdateSource {
    std::string endpoint;
    std::string pubkey;
};

// From app-config/application.json and the overrides.
[[nodiscard]] Result<UpdateSource> configured_update_source();

}  // namespace orbiquill::updater

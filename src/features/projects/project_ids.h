// The rules for Cloud project ids. A new project's id (also the one a status or registration query names) knows
// Google's reserved words; the deletion and the listings of members and Earth Engine tasks name the rule they break.
#pragma once

#include <string>

#include "error/app_error.h"

namespace orbiquill::gee {

// The trimmed id; the messages quote the id as given.
[[nodiscard]] Result<std::string> validate_new_project_id(const std::string& id);
// For the deletion.
[[nodiscard]] Result<std::string> validate_project_id(const std::string& id);
// For the member and Earth Engine task listings.
[[nodiscard]] Result<std::string> validate_listed_project_id(const std::string& id);

}  // namespace orbiquill::gee

#pragma once

#include <string>

#include "app.h"

namespace orbiquill {

// Shows the trimmed texts as a desktop notification; a blank title shows nothing.
[[nodiscard]] Result<> show_system_notification(App& app, const std::string& title, const std::string& body);

}  // namespace orbiquill

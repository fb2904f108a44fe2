// The commands that hand the logs to the user.
#pragma once

#include <string>

#include "app.h"

namespace orbiquill::logs {

std::string get_log_dir();

// Opens the log directory in the file manager and returns its path.
[[nodiscard]] Result<std::string> open_log_dir(App& app);

// Packs the log directory's files into a ZIP archive in Downloads, reveals it and returns its path.
[[nodiscard]] Result<std::string> export_logs(App& app);

}  // namespace orbiquill::logs

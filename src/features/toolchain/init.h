// Installs the private toolchain into the data root: micromamba, the Python sandbox and the Google Cloud CLI.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "error/app_error.h"
#include "json/fwd.h"

namespace orbiquill::welcome {

inline constexpr std::chrono::minutes kSandboxCreationLimit{30};

struct WelcomeEnvInitResult {
    bool is_env_exists = false;
    bool already_installed = false;
    double progress = 0;
    std::string message;
    std::string data_dir;
    std::optional<std::string> gcloud_path;
    std::optional<std::string> python_path;
};

void describe(json::RecordSchema<WelcomeEnvInitResult>& schema);

using WelcomeProgress = std::function<void(double fraction, std::string_view message, bool is_env_exists)>;

// Installs the pieces that are missing and checks the result, holding SANDBOX_WRITE_LOCK throughout. Pieces installed
// before a failure stay. `on_progress` may be empty.
[[nodiscard]] Result<WelcomeEnvInitResult> init_welcome_environment(const WelcomeProgress& on_progress,
                                                                    std::stop_token stop);

}  // namespace orbiquill::welcome

// The commands of the toolchain: its tools as tasks, and the welcome flow's check and installation of it.
#pragma once

#include "app.h"
#include "commands/registry.h"
#include "features/toolchain/init.h"

namespace orbiquill::welcome {

// Installs nothing and takes no lock. A toolchain that is missing or broken is an answer, not an error.
[[nodiscard]] Result<WelcomeEnvInitResult> check_welcome_environment(App& app);

// Installs what is missing, with progress through "welcome-env-progress".
[[nodiscard]] Result<WelcomeEnvInitResult> ensure_welcome_environment_cmd(App& app);

// The same for other features' own jobs; exceptions are theirs to report.
[[nodiscard]] Result<WelcomeEnvInitResult> ensure_welcome_environment_blocking(App& app);

}  // namespace orbiquill::welcome

namespace orbiquill::features::toolchain {

// The private toolchain: whether it is there, and its installation.
void register_commands(CommandRegistry& table);

}  // namespace orbiquill::features::toolchain

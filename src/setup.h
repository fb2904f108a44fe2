// The start-up and the end that all hosts share.
#pragma once

#include <span>
#include <string>

#include "app.h"

namespace orbiquill {

// A host's very first step: from here on a fatal failure leaves a crash log.
void prepare_process();

// Loads the settings, opens the database, registers the shared states, takes the files named in `argv` and arranges
// the main window, which the host has set.
[[nodiscard]] Result<> setup_app(App& app, std::span<const std::string> argv);

// Runs setup_app; a failure ends the process with a crash log and status 101.
void setup_app_or_exit(App& app, std::span<const std::string> argv);

// Stops the background work and takes `last_step`. When some of the work has not ended in time, the process then ends
// here with `exit_status`.
void shut_down(App& app, int exit_status = 0, const std::function<void()>& last_step = {});

}  // namespace orbiquill

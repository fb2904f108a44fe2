// Template files named on the command line of this launch or of a later one. They wait in a process-wide list until
// the interface takes them.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app.h"

namespace orbiquill::lifecycle {

// Finds the .oqt paths and file URLs after the program name, makes them pending and returns those that were not yet.
// Relative paths are taken from `cwd`.
std::vector<std::string> collect_oqt_paths(std::span<const std::string> argv, const std::filesystem::path& cwd);

void queue_startup_open_paths(std::span<const std::string> argv);

// A second launch has handed over: shows the main window and announces the launch's files.
void on_second_instance(App& app, std::span<const std::string> argv, const std::string& cwd);

std::vector<std::string> take_pending_open_oqt_paths();

}  // namespace orbiquill::lifecycle

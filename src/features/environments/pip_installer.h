// Installing with an environment's own pip: the child environment that keeps the user's site-packages and
// PYTHONPATH out, the private pip cache in the sandbox's micromamba root, the interpreter of a prefix, the argument
// lists, a blocking installer, and the installed version of one distribution.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "platform/process.h"
#include "util/files.h"

namespace orbiquill::conda {

// PYTHONNOUSERSITE, PIP_USER, PIP_CACHE_DIR and an empty PYTHONPATH, in this order.
platform::EnvironmentPairs pip_child_env(const fs::path& sandbox_root);

fs::path pip_cache_dir(const fs::path& sandbox_root);
// Created with its parents.
[[nodiscard]] Result<fs::path> ensure_pip_cache_dir(const fs::path& sandbox_root);

// <prefix>/bin/python, when it is a file.
[[nodiscard]] Result<fs::path> find_env_python(const fs::path& prefix);

// The package index's simple API: ORBIQUILL_PYPI_INDEX_URL (or the public index) followed by /simple.
[[nodiscard]] Result<std::string> pypi_index_url();

std::vector<std::string> pip_install_args(const std::vector<std::string>& specs, std::string_view index_url);
std::vector<std::string> pip_uninstall_args(const std::vector<std::string>& names);

// Blocks until pip ends, or is killed when `limit` has passed. No specs: nothing happens. pip holds `held_lock`
// (ProcessCommand::held_lock) while it runs.
[[nodiscard]] Result<> install_pip_packages(const fs::path& prefix, const fs::path& sandbox_root,
                                            const std::vector<std::string>& specs,
                                            std::optional<std::chrono::seconds> limit = std::nullopt,
                                            const platform::FileLock* held_lock = nullptr);

// The version of the first installed distribution whose normalised name is that of a candidate.
std::optional<std::string> find_pip_package_version(const fs::path& prefix, const std::vector<std::string>& candidates);

}  // namespace orbiquill::conda

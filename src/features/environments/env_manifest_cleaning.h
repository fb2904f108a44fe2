// Turns an incoming manifest into one that is safe to hand to micromamba and can be solved on this machine: trusted
// channels, name=version pins, whitelisted pip packages, a supported Python and a name that fits a sandbox.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "features/environments/env_manifest.h"
#include "features/environments/env_manifest_reader.h"

namespace orbiquill::conda {

struct CleanedEnvManifest {
    EnvManifest manifest;
    std::vector<std::string> warnings;  // one per change
    std::string original_name;
    std::optional<std::string> source_platform_hint;
    bool name_valid_for_sandbox = false;  // false when the manifest's name is only a proposal
    bool pip_section_dropped = false;
    bool builds_stripped = false;  // a build string or a version constraint was removed
};

// A blank override counts as none.
[[nodiscard]] Result<CleanedEnvManifest> clean_env_manifest(const ParsedEnvManifest& parsed,
                                                            const std::optional<std::string>& env_name_override);

// Parses, then cleans.
[[nodiscard]] Result<CleanedEnvManifest> read_env_manifest(std::string_view yaml,
                                                           const std::optional<std::string>& env_name_override);

// Whether the entry may go unquoted into the file that micromamba reads, which installs a package file from outside the
// channels when a line ends like one: the version holds only the characters of a pin, and neither names such a file.
bool is_safe_conda_entry(std::string_view name, std::string_view version);

// At most 64 bytes of ASCII letters, digits and "+-._"; the empty version passes.
bool is_safe_pip_version(std::string_view version);

// Whether the package is tied to one operating system or processor, and so has no place in a portable manifest.
bool is_platform_only_package(std::string_view name);

}  // namespace orbiquill::conda

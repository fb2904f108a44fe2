// Reads an "environment.yml" that this program has exported. A line reader for that small subset of YAML: lines that
// do not fit are skipped, and entries are left for the cleaning to interpret.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"

namespace orbiquill::conda {

struct ManifestDependency {
    enum class Kind { Conda, Pip };

    Kind kind;
    std::string text;

    bool operator==(const ManifestDependency&) const = default;
};

struct ParsedEnvManifest {
    std::string name;
    std::vector<std::string> channels;             // normalised, without repeats
    std::vector<ManifestDependency> dependencies;  // in file order
    std::optional<std::string> source_platform_hint;
    bool pip_section_seen = false;
    bool prefix_seen = false;
};

// Refuses a text without the recognition comment, in an unknown format or without any dependency.
[[nodiscard]] Result<ParsedEnvManifest> parse_env_manifest(std::string_view yaml);

}  // namespace orbiquill::conda

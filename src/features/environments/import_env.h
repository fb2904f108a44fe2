// Takes in an "environment.yml", given as text or as a file, and previews what importing it would create.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "features/environments/env_manifest.h"
#include "json/fwd.h"

namespace orbiquill::conda {

// Of a file or a text; as large as a package may be.
inline constexpr std::size_t kMaxEnvYmlFileBytes = std::size_t{32} << 20;

struct ParseEnvYmlPayload {
    std::optional<std::string> file_path;
    std::optional<std::string> yaml_text;
    std::optional<std::string> env_name_override;
};
void describe(json::RecordSchema<ParseEnvYmlPayload>& schema);

using ImportDepInfo = EnvDependency;
void describe(json::RecordSchema<ImportDepInfo>& schema);

struct ParseEnvYmlResult {
    std::string env_name;
    std::string original_name;
    std::string python_version;
    std::vector<std::string> channels;
    std::vector<ImportDepInfo> dependencies;
    std::uint32_t package_count = 0;
    std::string cleaned_yaml;
    std::vector<std::string> warnings;
    std::optional<std::string> source_platform_hint;
    bool name_valid_for_sandbox = false;
    bool pip_section_dropped = false;
    bool builds_stripped = false;
};
void describe(json::RecordSchema<ParseEnvYmlResult>& schema);

// The text when it is not blank, else the content of the file; either at most kMaxEnvYmlFileBytes.
[[nodiscard]] Result<std::string> read_env_yml_input(const std::optional<std::string>& yaml_text,
                                                     const std::optional<std::string>& file_path);

// Creates and writes nothing.
[[nodiscard]] Result<ParseEnvYmlResult> parse_conda_environment_yml(const ParseEnvYmlPayload& payload);

}  // namespace orbiquill::conda

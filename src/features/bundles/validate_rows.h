// The checks of a package's entries and task rows that a later import relies on, each list turned into the compact
// rows that the preview lists. Each validator appends its warnings and stops at the first entry that breaks a rule.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "features/bundles/bundle_document.h"
#include "json/fwd.h"

namespace orbiquill::changing {

inline constexpr const char* kImportDevicesModule = "orbiquill_lib::services::changing::import_devices";

struct ParsedEnvironmentPreview {
    std::string env_name;
    std::string python_version;
    std::uint32_t package_count = 0;
    std::vector<std::string> channels;
    std::string source_platform;
    bool requested_only = false;
    bool name_valid_for_sandbox = false;

    bool operator==(const ParsedEnvironmentPreview&) const = default;
};
void describe(json::RecordSchema<ParsedEnvironmentPreview>& schema);

struct ParsedTemplatePreview {
    std::string template_id;
    std::string template_name;
    std::string python_version;
    std::uint32_t package_count = 0;
    bool is_custom = true;

    bool operator==(const ParsedTemplatePreview&) const = default;
};
void describe(json::RecordSchema<ParsedTemplatePreview>& schema);

struct ParsedGeeTaskPreview {
    std::string project_id;
    std::string operation_id;
    std::string state;
    bool done = false;
    double progress = 0;
    bool archived = false;

    bool operator==(const ParsedGeeTaskPreview&) const = default;
};
void describe(json::RecordSchema<ParsedGeeTaskPreview>& schema);

[[nodiscard]] Result<std::vector<ParsedEnvironmentPreview>> validate_oqn_environments(
    const std::vector<OqnEnvironmentEntry>& entries, std::vector<std::string>& warnings);
[[nodiscard]] Result<std::vector<ParsedTemplatePreview>> validate_oqn_templates(
    const std::vector<OqnTemplateEntry>& entries, std::vector<std::string>& warnings);
[[nodiscard]] Result<std::vector<ParsedGeeTaskPreview>> validate_oqn_gee_tasks(
    const std::vector<db::GeeTaskMigrationRow>& rows, std::vector<std::string>& warnings);

// The shortest decimal that reads back to the value, never with an exponent: 2, 1.5, -0.25.
std::string plain_decimal(double value);

}  // namespace orbiquill::changing

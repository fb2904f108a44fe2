// The preview of a machine-change package, from its text or its file: every test that a later import relies on,
// then a summary, one row per entry and task, and the warnings. It writes and changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error/app_error.h"
#include "features/bundles/validate_rows.h"
#include "json/fwd.h"

namespace orbiquill::changing {

inline constexpr std::size_t kMaxBundleEnvironments = 64;
inline constexpr std::size_t kMaxBundleTemplates = 128;
inline constexpr std::size_t kMaxBundleGeeTasks = 10000;

struct ParseDevicesOqnPayload {
    std::optional<std::string> file_path;
    std::optional<std::string> oqn_text;  // wins over file_path when not blank
};
void describe(json::RecordSchema<ParseDevicesOqnPayload>& schema);

struct ParseDevicesOqnResult {
    std::string generated_by;
    std::string kind;
    std::uint32_t export_format = 0;
    std::string exported_at;
    std::optional<std::string> source_machine_id;
    std::uint32_t environment_count = 0;
    std::uint32_t template_count = 0;
    std::uint32_t gee_task_count = 0;
    std::vector<ParsedEnvironmentPreview> environments;
    std::vector<ParsedTemplatePreview> templates;
    std::vector<ParsedGeeTaskPreview> gee_tasks;
    std::vector<std::string> warnings;
    bool ready_to_import = true;
    std::uint64_t source_bytes = 0;
};
void describe(json::RecordSchema<ParseDevicesOqnResult>& schema);

// The limits on the three lists, with the preview's texts.
[[nodiscard]] Result<> check_bundle_list_sizes(const OqnDocument& document);

// A package read from its text or file, within the size limits, and its document parsed.
struct DevicesPackage {
    OqnDocument document;
    std::uint64_t source_bytes = 0;
};
[[nodiscard]] Result<DevicesPackage> read_devices_package(const ParseDevicesOqnPayload& payload);
// The preview's checks and rows; the document is left as it is, for an import that follows.
[[nodiscard]] Result<ParseDevicesOqnResult> preview_devices_package(const DevicesPackage& package);

[[nodiscard]] Result<ParseDevicesOqnResult> parse_devices_oqn(const ParseDevicesOqnPayload& payload);

}  // namespace orbiquill::changing

// The package document shared by machine-change packages (.oqn) and lab packages (.oqs): a comment header that
// identifies the file, then one JSON object. Written, read and checked only here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "features/ee_tasks/task_migration_row.h"
#include "json/fwd.h"

namespace orbiquill::changing {

inline constexpr std::string_view kBundleProduct = "Orbiquill";
inline constexpr std::uint32_t kBundleFormat = 1;
inline constexpr std::string_view kMigrationKind = "device-migration";
inline constexpr std::string_view kLabKind = "lab-bundle";
// Wherever a package text is read: from a file, pasted, or from a URL. Exactly this many bytes pass.
inline constexpr std::size_t kBundleTextLimit = 33554432;

struct OqnEnvironmentEntry {
    std::string env_name;
    std::string yaml;
    std::string source_platform;
    std::uint32_t package_count = 0;
    std::vector<std::string> channels;
    bool requested_only = false;

    bool operator==(const OqnEnvironmentEntry&) const = default;
};
void describe(json::RecordSchema<OqnEnvironmentEntry>& schema);

struct OqnTemplateEntry {
    std::string template_id;
    std::string template_name;
    std::string content;  // a whole .oqt document
    std::uint32_t package_count = 0;
    std::string python_version;
    bool is_custom = true;

    bool operator==(const OqnTemplateEntry&) const = default;
};
void describe(json::RecordSchema<OqnTemplateEntry>& schema);

struct OqnDocument {
    std::string generated_by{kBundleProduct};
    std::uint32_t export_format = kBundleFormat;
    std::string kind;
    std::string exported_at;
    std::optional<std::string> source_machine_id;
    std::vector<OqnEnvironmentEntry> environments;
    std::vector<OqnTemplateEntry> templates;
    std::vector<db::GeeTaskMigrationRow> gee_tasks;

    bool operator==(const OqnDocument&) const = default;
};
void describe(json::RecordSchema<OqnDocument>& schema);

// The product, the format, the kind, and no task rows in a lab package.
[[nodiscard]] Result<> check_bundle_header(const OqnDocument& document);

// LF line ends only, ending in "}\n"; bytes that are not UTF-8 are replaced.
[[nodiscard]] Result<std::string> write_bundle_document(const OqnDocument& document);

// Reads the text as it stands: a byte-order mark or CR LF line ends are the caller's to remove.
[[nodiscard]] Result<OqnDocument> parse_bundle_document(std::string_view text);

// Whole seconds since 1970 on the current clock, in decimal.
std::string format_export_timestamp();

}  // namespace orbiquill::changing

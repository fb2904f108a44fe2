// Applying a lab package to this computer: fetch it conditionally, store the templates it holds that are missing
// here, and start one background import per environment that the target volume lacks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "db/sqlite.h"
#include "error/app_error.h"
#include "executor/manager.h"
#include "features/bundles/bundle_document.h"
#include "json/fwd.h"

namespace orbiquill::synchronize {

inline constexpr const char* kImportConfigModule = "orbiquill_lib::services::synchronize::import_config";

struct SyncLabConfigPayload {
    std::string url;
    std::optional<std::string> volume_name;  // blank: the first internal volume
    std::optional<std::string> if_none_match;
    std::optional<std::string> if_modified_since;
    std::optional<std::string> language;
};
void describe(json::RecordSchema<SyncLabConfigPayload>& schema);

struct SyncLabConfigResult {
    std::string source_url;
    bool not_modified = false;
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> content_sha256;
    std::uint32_t templates_imported = 0;
    std::uint32_t templates_skipped = 0;
    std::uint32_t environments_started = 0;
    std::uint32_t environments_skipped = 0;
    std::vector<std::string> environment_task_ids;
    std::vector<std::string> warnings;
};
void describe(json::RecordSchema<SyncLabConfigResult>& schema);

struct LabTemplateImportOutcome {
    std::uint32_t templates_imported = 0;
    std::uint32_t templates_skipped = 0;
    std::vector<std::string> warnings;
};

// Stores each template whose name, trimmed and with ASCII letters in lower case, no custom template bears yet.
[[nodiscard]] Result<LabTemplateImportOutcome> import_lab_templates(db::Connection& connection,
                                                                    const changing::OqnDocument& document,
                                                                    const std::optional<std::string>& language);

// The requested volume, trimmed, untested; else the first internal volume of a fresh scan, else the first one.
[[nodiscard]] Result<std::string> resolve_import_volume(const std::optional<std::string>& requested);

// Whether <sandbox>/envs/<name>/conda-meta is a directory; false when the volume has no sandbox root.
bool env_exists_on_volume(const std::string& volume_name, const std::string& env_name);

struct EnvironmentStarts {
    std::uint32_t started = 0;
    std::uint32_t skipped = 0;
    std::vector<std::string> task_ids;
    std::vector<std::string> warnings;
};

// One background import per entry whose environment `volume` lacks, made under the entry's `envName` whatever its
// file's `name:` says; a name against the sandbox rule, a bad manifest or a refused start is a warning.
EnvironmentStarts start_environment_imports(App& app, executor::CliTaskRegistry& registry, const std::string& volume,
                                            const std::vector<changing::OqnEnvironmentEntry>& environments);

struct LabBundleImport {
    LabTemplateImportOutcome outcome;
    std::vector<changing::OqnEnvironmentEntry> environments;
};

// Reads the fetched text again and stores its templates, holding the database throughout; Database "数据库未就绪"
// without one. A package over the list limits stores nothing.
[[nodiscard]] Result<LabBundleImport> import_lab_bundle(App& app, const std::string& text,
                                                        const std::optional<std::string>& language);

// Fetch, templates, then one started import per missing environment; answers without waiting for them.
[[nodiscard]] Result<SyncLabConfigResult> sync_lab_config(App& app, executor::CliTaskRegistry& registry,
                                                          const SyncLabConfigPayload& payload);

// Adds one to a counter that stops at its largest value.
void count_up(std::uint32_t& counter);

}  // namespace orbiquill::synchronize

/*
 * Runs the machine-change export from collection to the summary. Environments, templates and task
 * rows are gathered into one document, which is turned into text before write_bundle_output
 * touches the disk. The file name is built from the same machine identifier that the document
 * carries, cut and cleaned for use in a path. Problems with single environments or templates
 * travel along as warnings, while a failed template listing, task query, serialisation or write
 * ends the export.
 */
#include "features/bundles/export_devices.h"

#include <fmt/format.h>

#include <algorithm>

#include "features/bundles/bundle_output.h"
#include "features/bundles/collect_entries.h"
#include "features/bundles/machine_id.h"
#include "features/ee_tasks/task_store.h"
#include "json/codec.h"
#include "logs/log.h"
#include "util/text.h"

namespace orbiquill::changing {
namespace {

// Counted in characters, not bytes, so the cut never splits a UTF-8 sequence.
constexpr std::size_t kIdCharsInFileName = 24;

// Stops at the largest 32-bit value instead of wrapping round to a small count.
std::uint32_t count_of(std::size_t size) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
}

}  // namespace

void describe(json::RecordSchema<ExportDevicesPayload>& schema) {
    using T = ExportDevicesPayload;
    schema.named("ExportDevicesPayload", kExportDevicesModule, " 前端导出入参。");
    schema.field("outputPath", &T::output_path, " 可选：写入路径。优先于 `save_to_downloads`。");
    schema.field("saveToDownloads", &T::save_to_downloads,
                 " 为 true 且未指定 `output_path` 时，写入用户「下载」目录并在文件管理器中定位。");
    schema.field("language", &T::language, " 界面语言：用于模版展示名（可选）。");
    schema.also_read_from_array(0);
}

// These keys are read by the front end, so they must keep their spelling even if the members are
// renamed.
void describe(json::RecordSchema<ExportDevicesResult>& schema) {
    using T = ExportDevicesResult;
    schema.named("ExportDevicesResult", kExportDevicesModule, " 导出结果摘要。");
    schema.field("outputPath", &T::output_path, " `.oqn` 绝对路径。");
    schema.field("suggestedFilename", &T::suggested_filename);
    schema.field("environmentCount", &T::environment_count);
    schema.field("templateCount", &T::template_count);
    schema.field("geeTaskCount", &T::gee_task_count);
    schema.field("warnings", &T::warnings, " 非致命项失败说明（环境损坏、单模版失败等）。");
}

// Looks at one byte only. Multi-byte characters have to be dealt with by the caller, as
// migration_file_name does, or each of their bytes would give its own '_'.
char sanitize_file_name_char(char c) {
    return text::is_ascii_alphanumeric(c) || c == '-' ? c : '_';
}

// With the id " ab:c/1 " and the seconds "1700000000" the result is
// "orbiquill-migrate-ab_c_1-1700000000.oqn". A missing id and a blank one both give
// "orbiquill-migrate-1700000000.oqn".
std::string migration_file_name(const std::optional<std::string>& machine_id, const std::string& seconds) {
    // `id` is a view into this string, so the copy must stay alive until the name is built.
    const std::string written = machine_id.value_or("");
    const auto id = text::trim(written);
    if (id.empty()) return fmt::format("orbiquill-migrate-{}.{}", seconds, "oqn");
    std::string shown(text::take_chars(id, kIdCharsInFileName));
    std::string sanitized;
    // Steps by whole characters: a two-byte "é" adds one '_' and moves `at` on by 2, so the
    // sanitised part has one output character for each decoded one.
    for (std::size_t at = 0; at < shown.size();) {
        const auto decoded = text::decode_first(std::string_view(shown).substr(at));
        sanitized += decoded.size == 1 ? sanitize_file_name_char(shown[at]) : '_';
        at += decoded.size;
    }
    return fmt::format("orbiquill-migrate-{}-{}.{}", sanitized, seconds, "oqn");
}

Result<ExportDevicesResult> export_devices(db::Connection& connection, const ExportDevicesPayload& payload,
                                           platform::Opener& opener) {
    const auto machine_id = compute_machine_id();
    std::vector<std::string> warnings;
    auto environments = collect_bundle_environments();
    std::ranges::move(environments.warnings, std::back_inserter(warnings));
    OQ_TRY_ASSIGN(auto templates, collect_bundle_templates(connection, payload.language));
    std::ranges::move(templates.warnings, std::back_inserter(warnings));
    // Unlike a broken environment, unreadable task rows stop the export, so no package is written
    // without them.
    OQ_TRY_ASSIGN(auto rows, db::list_all_gee_task_rows(connection));

    // The collected vectors are moved in here and must not be read afterwards. Without a machine
    // identifier the field stays empty, and the file name below then leaves it out too.
    const OqnDocument document{
        .kind = std::string(kMigrationKind),
        .exported_at = format_export_timestamp(),
        .source_machine_id = machine_id ? std::optional(*machine_id) : std::nullopt,
        .environments = std::move(environments.entries),
        .templates = std::move(templates.entries),
        .gee_tasks = std::move(rows),
    };
    OQ_TRY_ASSIGN(const auto text, write_bundle_document(document));
    // The time is taken afresh for the name, so it can be slightly later than exported_at in the
    // document.
    auto file_name = migration_file_name(document.source_machine_id, format_export_timestamp());
    OQ_TRY_ASSIGN(auto written, write_bundle_output(text, file_name, payload.output_path,
                                                    payload.save_to_downloads.value_or(true), "oqn", opener));
    // Counts come from `document`, which now owns the entries and rows.
    ExportDevicesResult result{
        .output_path = std::move(written),
        .suggested_filename = std::move(file_name),
        .environment_count = count_of(document.environments.size()),
        .template_count = count_of(document.templates.size()),
        .gee_task_count = count_of(document.gee_tasks.size()),
        .warnings = std::move(warnings),
    };
    logs::info("export_devices", "换机包已写入 path={} envs={} templates={} gee_tasks={} warnings={}",
               result.output_path, result.environment_count, result.template_count, result.gee_task_count,
               result.warnings.size());
    return result;
}

// The lambda captures by reference, which holds because with_connection must have run it before it
// can return its result.
Result<ExportDevicesResult> export_devices_in_db(db::DbState& db, const ExportDevicesPayload& payload,
                                                 platform::Opener& opener) {
    return db.with_connection([&](db::Connection& connection) { return export_devices(connection, payload, opener); });
}

}  // namespace orbiquill::changing

/*
 * Assembles the lab package in memory and writes it as the last step. Environments and templates
 * are collected first, their warnings merged into one list, then the document is turned into text
 * and handed to write_bundle_output. Any failure up to that point returns before a file is
 * touched. The summary that goes back to the caller is counted from the finished document.
 */
#include "features/bundles/export_config.h"

#include <algorithm>

#include "features/bundles/bundle_output.h"
#include "features/bundles/collect_entries.h"
#include "features/bundles/machine_id.h"
#include "json/codec.h"
#include "logs/log.h"

namespace orbiquill::synchronize {
namespace {

// Clamps instead of wrapping: a size of 4294967296 gives 4294967295, where a bare cast would give
// 0.
std::uint32_t count_of(std::size_t size) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
}

}  // namespace

// The quoted names are the JSON keys the front end sends. A member can be renamed freely, but a
// changed key breaks the callers.
void describe(json::RecordSchema<ExportLabConfigPayload>& schema) {
    using T = ExportLabConfigPayload;
    schema.named("ExportLabConfigPayload", kExportConfigModule, " 前端导出入参。");
    schema.field("outputPath", &T::output_path, " 可选：写入路径。优先于 `save_to_downloads`。");
    schema.field("saveToDownloads", &T::save_to_downloads,
                 " 为 true 且未指定 `output_path` 时，写入用户「下载」目录并在文件管理器中定位。");
    schema.field("language", &T::language, " 界面语言：用于模版展示名（可选）。");
    schema.also_read_from_array(0);
}

void describe(json::RecordSchema<ExportLabConfigResult>& schema) {
    using T = ExportLabConfigResult;
    schema.named("ExportLabConfigResult", kExportConfigModule, " 导出结果摘要。");
    schema.field("outputPath", &T::output_path, " `.oqs` 绝对路径。");
    schema.field("suggestedFilename", &T::suggested_filename);
    schema.field("environmentCount", &T::environment_count);
    schema.field("templateCount", &T::template_count);
    schema.field("warnings", &T::warnings, " 非致命项失败说明（环境损坏、单模版失败等）。");
}

// Environment warnings come before template warnings in the result, as the two lists are appended
// in the order of collection.
Result<ExportLabConfigResult> export_lab_config(db::Connection& connection, const ExportLabConfigPayload& payload,
                                                platform::Opener& opener) {
    // The package can do without this identifier: when it cannot be computed, the field is left
    // empty and the export goes on.
    const auto machine_id = changing::compute_machine_id();
    std::vector<std::string> warnings;
    auto environments = changing::collect_bundle_environments();
    std::ranges::move(environments.warnings, std::back_inserter(warnings));
    OQ_TRY_ASSIGN(auto templates, changing::collect_bundle_templates(connection, payload.language));
    std::ranges::move(templates.warnings, std::back_inserter(warnings));

    // The kind must be kLabKind, since fetch_lab_config refuses any other. gee_tasks is not set,
    // so the document carries no task rows.
    const changing::OqnDocument document{
        .kind = std::string(changing::kLabKind),
        .exported_at = changing::format_export_timestamp(),
        .source_machine_id = machine_id ? std::optional(*machine_id) : std::nullopt,
        .environments = std::move(environments.entries),
        .templates = std::move(templates.entries),
    };
    OQ_TRY_ASSIGN(const auto text, changing::write_bundle_document(document));
    const std::string file_name(kLabFileName);
    // An absent saveToDownloads counts as true here, so a payload with no fields at all still has
    // a destination.
    OQ_TRY_ASSIGN(auto written, changing::write_bundle_output(text, file_name, payload.output_path,
                                                              payload.save_to_downloads.value_or(true), "oqs", opener));
    // The entries were moved into `document`, so the counts have to be read from there; the
    // collected vectors no longer hold them. The suggested name is the fixed one even when the
    // user chose another path.
    ExportLabConfigResult result{
        .output_path = std::move(written),
        .suggested_filename = file_name,
        .environment_count = count_of(document.environments.size()),
        .template_count = count_of(document.templates.size()),
        .warnings = std::move(warnings),
    };
    logs::info("export_config", "实验室同步包已写入 path={} envs={} templates={} warnings={}", result.output_path,
               result.environment_count, result.template_count, result.warnings.size());
    return result;
}

}  // namespace orbiquill::synchronize

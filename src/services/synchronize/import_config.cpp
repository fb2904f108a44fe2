/*
 * Holds the steps that bring a lab package into this installation: importing its templates,
 * choosing the volume for its environments and testing whether an environment is already there. A
 * template that fails to import does not stop the others, but a failure to list the existing
 * templates or to scan the disks ends that step with an error.
 */
#include "services/synchronize/import_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "json/codec.h"
#include "services/dashboard/conda/conda_template.h"
#include "services/dashboard/conda/detect_hardware.h"
#include "services/dashboard/conda/import_conda_template.h"
#include "services/dashboard/conda/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::synchronize {
namespace {

// " Lab A" and "lab a" share the key "lab a". Only ASCII letters are folded.
std::string name_key(std::string_view name) {
    return text::to_ascii_lower(text::trim(name));
}

}  // namespace

void describe(json::RecordSchema<SyncLabConfigPayload>& schema) {
    using T = SyncLabConfigPayload;
    schema.named("SyncLabConfigPayload", kImportConfigModule, " 从 URL 拉取并自动导入。");
    schema.field("url", &T::url, " 实验室托管的 `.oqs` URL。");
    schema.field("volumeName", &T::volume_name, " 环境创建目标卷（与 `scan_disks` 名称一致）；缺省取内置盘。");
    schema.field("ifNoneMatch", &T::if_none_match, " 上次 ETag（条件请求）。");
    schema.field("ifModifiedSince", &T::if_modified_since, " 上次 Last-Modified。");
    schema.field("language", &T::language, " 模版展示语言。");
    schema.also_read_from_array(1);
}

void describe(json::RecordSchema<SyncLabConfigResult>& schema) {
    using T = SyncLabConfigResult;
    schema.named("SyncLabConfigResult", kImportConfigModule, " 同步结果摘要。");
    schema.field("sourceUrl", &T::source_url);
    schema.field("notModified", &T::not_modified);
    schema.field("etag", &T::etag);
    schema.field("lastModified", &T::last_modified);
    schema.field("contentSha256", &T::content_sha256);
    schema.field("templatesImported", &T::templates_imported);
    schema.field("templatesSkipped", &T::templates_skipped);
    schema.field("environmentsStarted", &T::environments_started);
    schema.field("environmentsSkipped", &T::environments_skipped);
    schema.field("environmentTaskIds", &T::environment_task_ids, " 已启动的环境导入 `taskId`（后台继续）。");
    schema.field("warnings", &T::warnings);
}

// Stays at the maximum instead of wrapping round to zero.
void count_up(std::uint32_t& counter) {
    if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

Result<LabTemplateImportOutcome> import_lab_templates(db::Connection& connection, const changing::OqnDocument& document,
                                                      const std::optional<std::string>& language) {
    OQ_TRY_ASSIGN(const auto listing, conda::list_conda_templates(connection, language));
    std::set<std::string> existing;
    for (const auto& summary : listing.templates) {
        // Only named custom templates block an import; a built-in one with the same name does not.
        if (summary.is_custom && summary.name) existing.insert(name_key(*summary.name));
    }
    LabTemplateImportOutcome outcome;
    for (const auto& entry : document.templates) {
        const std::string shown(text::trim(entry.template_name));
        if (existing.contains(name_key(entry.template_name))) {
            count_up(outcome.templates_skipped);
            outcome.warnings.push_back(fmt::format("跳过已存在模版: {}", shown));
            continue;
        }
        conda::ImportOqtPayload payload;
        payload.oqt_text = entry.content;
        payload.language = language;
        if (const auto imported = conda::import_conda_template(connection, payload); !imported) {
            // A failed import shares its counter with the templates that exist already; only the
            // warning tells the two apart.
            count_up(outcome.templates_skipped);
            outcome.warnings.push_back(fmt::format("导入模版 `{}` 失败: {}", shown, imported.error().fmt_display()));
            continue;
        }
        count_up(outcome.templates_imported);
    }
    return outcome;
}

// The order is the requested name, the first internal disk, the first disk of any kind, then an
// error. A blank request such as "  " counts as missing. A requested name is returned trimmed but
// is not compared with the scan, so a caller may get a volume that is not mounted.
Result<std::string> resolve_import_volume(const std::optional<std::string>& requested) {
    if (const std::string trimmed(text::trim(requested.value_or(""))); !trimmed.empty()) return trimmed;
    OQ_TRY_ASSIGN(const auto scan, conda::scan_disks());
    const auto internal = std::ranges::find(scan.disks, conda::DiskKind::Internal, &conda::DiskInfo::kind);
    if (internal != scan.disks.end()) return internal->name;
    if (!scan.disks.empty()) return scan.disks.front().name;
    return fail(AppError::other("未检测到可用磁盘，无法确定环境导入卷"));
}

// An environment counts as present only when it has the conda-meta folder, where conda records the
// installed packages; a bare directory of that name does not count. A volume without a sandbox
// root gives false, and so does a file system error, because the error_code overload does not
// throw.
bool env_exists_on_volume(const std::string& volume_name, const std::string& env_name) {
    const auto root = conda::volume_sandbox_root(volume_name);
    if (!root) return false;
    std::error_code error;
    return fs::is_directory(*root / "envs" / std::string(text::trim(env_name)) / "conda-meta", error);
}

}  // namespace orbiquill::synchronize

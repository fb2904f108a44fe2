/*
 * Runs a lab sync in fixed order: a conditional fetch, storing the templates, choosing a volume,
 * then starting the environment imports. The fetch and the template step each go through run_job,
 * and the fetched text passes from one to the other. A template or environment that cannot be
 * taken over becomes a warning and a skip count, while a failed fetch, parse, template listing or
 * volume choice ends the sync with an error. The imports started last go on by themselves, and
 * only their task ids are returned.
 */
#include "features/bundles/import_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "commands/job.h"
#include "db/state.h"
#include "features/bundles/fetch_config.h"
#include "features/bundles/import_devices.h"
#include "features/discovery/detect_hardware.h"
#include "features/environments/import_env.h"
#include "features/environments/import_env_task.h"
#include "features/templates/conda_template.h"
#include "features/templates/import_conda_template.h"
#include "json/codec.h"
#include "logs/log.h"
#include "sandbox/env_name.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::synchronize {
namespace {

// Both sides of the template comparison must go through this key: " My Env " and "my env" then
// match, while "É" and "é" stay different.
std::string name_key(std::string_view name) {
    return text::to_ascii_lower(text::trim(name));
}

}  // namespace

void describe(json::RecordSchema<SyncLabConfigPayload>& schema) {
    using T = SyncLabConfigPayload;
    // The quoted names are the JSON keys; changing one changes what callers must send, whatever
    // the C++ member is called.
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
    // When true, the counts stay 0 and contentSha256 is absent, since the sync returns before it
    // fills them.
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

void count_up(std::uint32_t& counter) {
    // Without this test an unsigned counter at 4294967295 would wrap round to 0.
    if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// Each entry ends as either started or skipped, and each skip adds one warning, so one bad entry
// does not stop the ones after it.
EnvironmentStarts start_environment_imports(App& app, executor::CliTaskRegistry& registry, const std::string& volume,
                                            const std::vector<changing::OqnEnvironmentEntry>& environments) {
    EnvironmentStarts starts;
    std::set<std::string> met;
    for (const auto& entry : environments) {
        // The environment takes the entry's name, which the package's preview shows, in place of its file's own; a
        // name that the sandbox refuses stops the entry and is never turned into another one.
        const auto preview = sandbox::validate_import_env_name(entry.env_name).and_then([&entry](std::string name) {
            return conda::parse_conda_environment_yml({.yaml_text = entry.yaml, .env_name_override = std::move(name)});
        });
        if (!preview) {
            count_up(starts.skipped);
            starts.warnings.push_back(
                fmt::format("跳过环境 `{}`（清单无效）: {}", entry.env_name, preview.error().fmt_display()));
            continue;
        }
        // The preview serves only to test the manifest and to get the final name; the import below
        // is given the entry's text again, with this name as its override.
        const auto& name = preview->env_name;
        // A second entry of a name whose import this call started would replace the first one's manifest: it is
        // refused as its task would be, also when that task has already finished and made the environment.
        const bool repeated = met.contains(name);
        // With two entries named "gis", the first is looked up on the volume and started; the
        // second leaves out the lookup and gets the refusal for "import-conda-env-gis".
        if (!repeated && env_exists_on_volume(volume, name)) {
            count_up(starts.skipped);
            starts.warnings.push_back(fmt::format("跳过已存在环境: {}", name));
            continue;
        }
        // The name enters before its import is tried, so a later entry of that name counts as
        // repeated even if this start is refused.
        met.insert(name);
        // A repeated entry gets a failure made here, without a call to the import, so that both
        // kinds of refusal share the count and warning below.
        auto started =
            repeated ? Result<executor::StartCliTaskResponse>(
                           fail(AppError::task_already_running("import-conda-env-" + name)))
                     : conda::import_conda_environment_cmd(
                           app, {.volume_name = volume, .yaml_text = entry.yaml, .env_name_override = name}, registry);
        if (!started) {
            count_up(starts.skipped);
            starts.warnings.push_back(fmt::format("启动环境 `{}` 导入失败: {}", name, started.error().fmt_display()));
            continue;
        }
        count_up(starts.started);
        starts.task_ids.push_back(std::move(started->task_id));
    }
    return starts;
}

Result<LabTemplateImportOutcome> import_lab_templates(db::Connection& connection, const changing::OqnDocument& document,
                                                      const std::optional<std::string>& language) {
    // Without the listing nothing could be compared, so its failure ends the step before any
    // template is stored.
    OQ_TRY_ASSIGN(const auto listing, conda::list_conda_templates(connection, language));
    std::set<std::string> existing;
    for (const auto& summary : listing.templates) {
        // Only custom templates with a name block an import; a package may bring a template that
        // is named like a built-in one.
        if (summary.is_custom && summary.name) existing.insert(name_key(*summary.name));
    }
    LabTemplateImportOutcome outcome;
    for (const auto& entry : document.templates) {
        // Warnings show the name in its own letter case; the lower-case key is used for comparing
        // only.
        const std::string shown(text::trim(entry.template_name));
        if (existing.contains(name_key(entry.template_name))) {
            count_up(outcome.templates_skipped);
            outcome.warnings.push_back(fmt::format("跳过已存在模版: {}", shown));
            continue;
        }
        conda::ImportOqtPayload payload;
        payload.oqt_text = entry.content;
        payload.language = language;
        // A refused template counts as skipped and the loop goes on, so the templates after it
        // still get their turn.
        if (const auto imported = conda::import_conda_template(connection, payload); !imported) {
            count_up(outcome.templates_skipped);
            outcome.warnings.push_back(fmt::format("导入模版 `{}` 失败: {}", shown, imported.error().fmt_display()));
            continue;
        }
        count_up(outcome.templates_imported);
    }
    return outcome;
}

Result<std::string> resolve_import_volume(const std::optional<std::string>& requested) {
    // An absent name and a blank one are treated alike; any other name is returned before the
    // scan, so it costs no look at the disks.
    if (const std::string trimmed(text::trim(requested.value_or(""))); !trimmed.empty()) return trimmed;
    OQ_TRY_ASSIGN(const auto scan, conda::scan_disks());
    // For a scan of "USB" (not internal) followed by "Main" (internal) the answer is "Main"; for
    // "USB" alone it is "USB", through the fallback below.
    const auto internal = std::ranges::find(scan.disks, conda::DiskKind::Internal, &conda::DiskInfo::kind);
    if (internal != scan.disks.end()) return internal->name;
    if (!scan.disks.empty()) return scan.disks.front().name;
    return fail(AppError::other("未检测到可用磁盘，无法确定环境导入卷"));
}

Result<LabBundleImport> import_lab_bundle(App& app, const std::string& text,
                                          const std::optional<std::string>& language) {
    auto* db = app.try_state<db::DbState>();
    if (!db) return fail(AppError::database("数据库未就绪"));
    OQ_TRY_ASSIGN(auto document, changing::parse_bundle_document(text));
    // This also counts the GEE tasks, which the lab import does not use: a package with 10001 of
    // them is refused. It has to come before the connection is used, as the templates are written
    // there.
    OQ_TRY(changing::check_bundle_list_sizes(document));
    OQ_TRY_ASSIGN(auto outcome, db->with_connection([&](db::Connection& connection) {
        return import_lab_templates(connection, document, language);
    }));
    // The lambda has finished reading the document here, so its environments can be moved out
    // instead of copied.
    return LabBundleImport{std::move(outcome), std::move(document.environments)};
}

Result<SyncLabConfigResult> sync_lab_config(App& app, executor::CliTaskRegistry& registry,
                                            const SyncLabConfigPayload& payload) {
    // The job borrows the payload by reference, so the payload must outlive it.
    OQ_TRY_ASSIGN(auto fetched, run_job("实验室同步拉取任务异常终止", [&payload] {
                      return fetch_lab_config({.url = payload.url,
                                               .if_none_match = payload.if_none_match,
                                               .if_modified_since = payload.if_modified_since});
                  }));
    // The address and the validators are filled in first, because the unchanged answer below
    // returns them too.
    SyncLabConfigResult result{.source_url = fetched.source_url,
                               .not_modified = fetched.not_modified,
                               .etag = fetched.etag,
                               .last_modified = fetched.last_modified};
    // Returns before any template or volume is looked at, so something deleted on this computer
    // since the last sync is not restored on this path.
    if (fetched.not_modified) {
        result.warnings = {"远程同步包未变更（304）"};
        return result;
    }
    // Guards the dereference of oqs_text in the job below.
    if (!fetched.oqs_text) return fail(AppError::other("拉取成功但正文为空"));
    OQ_TRY_ASSIGN(auto imported, run_job("实验室同步模版导入任务异常终止",
                                         [&] { return import_lab_bundle(app, *fetched.oqs_text, payload.language); }));
    result.content_sha256 = fetched.content_sha256;
    result.templates_imported = imported.outcome.templates_imported;
    result.templates_skipped = imported.outcome.templates_skipped;
    // Warnings keep the order of the steps: fetch, templates, environments.
    result.warnings = std::move(fetched.warnings);
    std::ranges::move(imported.outcome.warnings, std::back_inserter(result.warnings));

    // The templates are stored by now; a failure here returns the error without undoing them and
    // without their counts.
    OQ_TRY_ASSIGN(const auto volume, resolve_import_volume(payload.volume_name));
    auto starts = start_environment_imports(app, registry, volume, imported.environments);
    result.environments_started = starts.started;
    result.environments_skipped = starts.skipped;
    result.environment_task_ids = std::move(starts.task_ids);
    std::ranges::move(starts.warnings, std::back_inserter(result.warnings));
    logs::info("import_config", "实验室同步完成 url={} templates=+{}/skip={} envs=+{}/skip={} tasks={}",
               result.source_url, result.templates_imported, result.templates_skipped, result.environments_started,
               result.environments_skipped, result.environment_task_ids.size());
    return result;
}

bool env_exists_on_volume(const std::string& volume_name, const std::string& env_name) {
    const auto root = sandbox::volume_sandbox_root(volume_name);
    if (!root) return false;
    // With an error code the test does not throw; a path that cannot be examined counts as a
    // missing environment. So does an environment folder without conda-meta.
    std::error_code error;
    return fs::is_directory(*root / "envs" / std::string(text::trim(env_name)) / "conda-meta", error);
}

}  // namespace orbiquill::synchronize

/*
 * Checks the three lists of a machine-change package and condenses them into preview rows. The
 * public validators differ in the types and the check function they give to each, which walks a
 * list in order with one set of seen keys and ends at the first refusal. A check trims the keys,
 * refuses entries that break a rule, and parses the text embedded in the entry. Claims that merely
 * disagree with the parsed content add a warning instead. Warnings added before a refusal stay in
 * the caller's vector.
 */
#include "features/bundles/validate_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "features/environments/import_env.h"
#include "features/packages/geo_catalog.h"
#include "features/templates/oqt_document.h"
#include "json/codec.h"
#include "util/text.h"

namespace orbiquill::changing {
namespace {

// Compared exactly after trimming, so " RUNNING " passes and "running" is refused.
constexpr std::array<std::string_view, 7> kTaskStates{"PENDING", "RUNNING",   "CANCELLING", "SUCCEEDED",
                                                      "FAILED",  "CANCELLED", "UNKNOWN"};
// A subset of kTaskStates. A task marked done in one of these states contradicts itself, which
// check_task answers with a warning and not a refusal.
constexpr std::array<std::string_view, 3> kUnfinishedStates{"PENDING", "RUNNING", "CANCELLING"};

tl::unexpected<AppError> refuse(std::string text) {
    return fail(AppError::other(std::move(text)));
}

bool is_preset_template_id(std::string_view id) {
    return std::ranges::any_of(conda::geo_catalog().presets,
                               [id](const conda::CatalogPresetJson& preset) { return preset.id == id; });
}

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

// Trimming comes first, so " base " is refused like "base", and "a" followed by "a " is a
// duplicate. The cheap checks come before the embedded yml is parsed. A name enters `seen` once it
// has passed the name and blank-yaml checks.
Result<ParsedEnvironmentPreview> check_environment(std::size_t index, const OqnEnvironmentEntry& entry,
                                                   std::set<std::string>& seen, std::vector<std::string>& warnings) {
    const std::string name(text::trim(entry.env_name));
    if (name == "base" || name == "orbiquill") {
        return refuse(fmt::format("environments[{}] 拒绝导入内置/base 环境名 `{}`", index, name));
    }
    if (name.empty()) return refuse(fmt::format("environments[{}].envName 为空", index));
    if (text::is_blank(entry.yaml)) return refuse(fmt::format("environments[{}] (`{}`) yaml 为空", index, name));
    if (!seen.insert(name).second) return refuse(fmt::format("environments 含有重复环境名 `{}`", name));

    const auto parsed = conda::parse_conda_environment_yml({.yaml_text = entry.yaml, .env_name_override = name});
    if (!parsed) {
        return refuse(
            fmt::format("environments[{}] (`{}`) 内嵌 yml 校验失败: {}", index, name, parsed.error().fmt_display()));
    }
    if (parsed->env_name != name)
        warnings.push_back(fmt::format("环境 `{}` 清洗后名称为 `{}`", name, parsed->env_name));
    // A wrong count does not stop the import preview: an entry that declares 12 packages where the
    // yml yields 10 gets a warning, and the row shows 10.
    if (entry.package_count != parsed->package_count) {
        warnings.push_back(fmt::format("环境 `{}` 声明 packageCount={} 与清洗结果 {} 不一致", name, entry.package_count,
                                       parsed->package_count));
    }
    for (const auto& warning : parsed->warnings) warnings.push_back(fmt::format("环境 `{}`: {}", name, warning));
    // Name, version, count and channels come from the parsed yml; source_platform and
    // requested_only are the entry's own claims, passed on unchecked against the yml.
    return ParsedEnvironmentPreview{
        .env_name = parsed->env_name,
        .python_version = parsed->python_version,
        .package_count = parsed->package_count,
        .channels = parsed->channels,
        .source_platform = entry.source_platform,
        .requested_only = entry.requested_only,
        .name_valid_for_sandbox = parsed->name_valid_for_sandbox,
    };
}

// The preset check stands before the is_custom check, so an entry that takes a preset's id is
// refused even when it calls itself custom. As with environments, the embedded document is parsed
// after the cheap checks.
Result<ParsedTemplatePreview> check_template(std::size_t index, const OqnTemplateEntry& entry,
                                             std::set<std::string>& seen, std::vector<std::string>& warnings) {
    const std::string id(text::trim(entry.template_id));
    if (id.empty()) return refuse(fmt::format("templates[{}].templateId 为空", index));
    if (is_preset_template_id(id)) {
        return refuse(fmt::format("templates[{}] 拒绝软件预设模版 id `{}`（换机仅接受用户自建）", index, id));
    }
    if (!entry.is_custom) return refuse(fmt::format("templates[{}] (`{}`) isCustom 必须为 true", index, id));
    if (text::is_blank(entry.content)) return refuse(fmt::format("templates[{}] (`{}`) content 为空", index, id));
    if (!seen.insert(id).second) return refuse(fmt::format("templates 含有重复 templateId `{}`", id));

    const auto document = conda::parse_oqt_document(entry.content);
    if (!document) {
        return refuse(
            fmt::format("templates[{}] (`{}`) 内嵌 .oqt 校验失败: {}", index, id, document.error().fmt_display()));
    }
    const auto& body = document->body;
    // The embedded id may equal the entry's id with or without its outer blanks: for " t1 " both
    // "t1" and " t1 " pass quietly, while "t2" warns. The row keeps the entry's trimmed id in
    // either case.
    if (body.id != id && body.id != entry.template_id) {
        warnings.push_back(fmt::format("模版 `{}` 内嵌 id 为 `{}`，与条目不一致", id, body.id));
    }
    if (entry.package_count != body.package_names.size()) {
        warnings.push_back(fmt::format("模版 `{}` 声明 packageCount={} 与内嵌包数 {} 不一致", id, entry.package_count,
                                       body.package_names.size()));
    }
    // The constant is_custom holds because other entries were refused above. The count is that of
    // the embedded package list, not the declared one.
    return ParsedTemplatePreview{
        .template_id = id,
        .template_name = std::string(text::trim(entry.template_name)),
        .python_version = body.python_version,
        .package_count = static_cast<std::uint32_t>(body.package_names.size()),
        .is_custom = true,
    };
}

// Exactly one JSON value; its fault's description otherwise.
tl::expected<Json, std::string> one_value(std::string_view text) {
    return json::parse(text);
}

// The key is the trimmed pair of project and operation, so one operation id may occur under two
// projects. Both halves are known to be non-empty before the pair enters `seen`.
Result<ParsedGeeTaskPreview> check_task(std::size_t index, const db::GeeTaskMigrationRow& row,
                                        std::set<std::pair<std::string, std::string>>& seen,
                                        std::vector<std::string>& warnings) {
    const std::string project(text::trim(row.project_id));
    const std::string operation(text::trim(row.operation_id));
    if (project.empty()) return refuse(fmt::format("geeTasks[{}].projectId 为空", index));
    if (operation.empty()) return refuse(fmt::format("geeTasks[{}].operationId 为空", index));
    if (text::is_blank(row.name)) return refuse(fmt::format("geeTasks[{}].name 为空", index));
    if (!seen.emplace(project, operation).second) {
        return refuse(fmt::format("geeTasks 含有重复键 ({}, {})", project, operation));
    }
    const std::string state(text::trim(row.state));
    if (!is_one_of(kTaskStates, state)) return refuse(fmt::format("geeTasks[{}] 非法 state `{}`", index, state));
    if (text::is_blank(row.state_raw)) return refuse(fmt::format("geeTasks[{}].stateRaw 为空", index));
    // NaN is false in both comparisons, so it takes isfinite to keep it out. The bounds
    // themselves, 0 and 1, are accepted.
    if (!std::isfinite(row.progress) || row.progress < 0 || row.progress > 1) {
        return refuse(fmt::format("geeTasks[{}].progress 必须在 [0,1]（收到 {}）", index, plain_decimal(row.progress)));
    }
    // Equal times pass here and below: with a first sighting at 1000, a last one at 1000 is
    // accepted and one at 999 refused.
    if (row.last_seen_at_ms < row.first_seen_at_ms) {
        return refuse(fmt::format("geeTasks[{}] lastSeenAtMs < firstSeenAtMs", index));
    }
    if (row.last_synced_at_ms < row.first_seen_at_ms) {
        return refuse(fmt::format("geeTasks[{}] lastSyncedAtMs < firstSeenAtMs", index));
    }
    // A missing usage is accepted, and so is zero.
    if (const auto usage = row.batch_eecu_usage_seconds; usage && (!std::isfinite(*usage) || *usage < 0)) {
        return refuse(fmt::format("geeTasks[{}].batchEecuUsageSeconds 非法", index));
    }
    const auto destinations = one_value(row.destination_uris_json);
    if (!destinations) {
        return refuse(fmt::format("geeTasks[{}].destinationUrisJson 不是合法 JSON: {}", index, destinations.error()));
    }
    if (!destinations->is_array())
        return refuse(fmt::format("geeTasks[{}].destinationUrisJson 必须是 JSON 数组", index));
    // Unlike the destinations, the raw payload is optional: absent and blank text both pass
    // without being parsed. Text that is present must be one JSON object.
    if (row.raw_payload_json && !text::is_blank(*row.raw_payload_json)) {
        const auto payload = one_value(text::trim(*row.raw_payload_json));
        if (!payload) {
            return refuse(fmt::format("geeTasks[{}].rawPayloadJson 不是合法 JSON: {}", index, payload.error()));
        }
        if (!payload->is_object()) return refuse(fmt::format("geeTasks[{}].rawPayloadJson 必须是 JSON 对象", index));
    }
    // The remaining states, UNKNOWN included, raise no warning together with done=true.
    if (row.done && is_one_of(kUnfinishedStates, state)) {
        warnings.push_back(fmt::format("geeTasks[{}] ({}) done=true 但 state={}", index, operation, state));
    }
    return ParsedGeeTaskPreview{.project_id = project,
                                .operation_id = operation,
                                .state = state,
                                .done = row.done,
                                .progress = row.progress,
                                .archived = row.archived_at_ms.has_value()};
}

// The loop shared by the three validators. Row and Seen cannot be deduced from the arguments, so
// callers name them. `seen` lives for one call, which makes keys unique within a list and not
// across lists. A failing check discards the rows built so far; an empty list gives an empty
// vector.
template <class Row, class Entry, class Seen, class Check>
Result<std::vector<Row>> each(const std::vector<Entry>& entries, std::vector<std::string>& warnings, Check check) {
    Seen seen;
    std::vector<Row> rows;
    rows.reserve(entries.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        OQ_TRY_ASSIGN(auto row, check(index, entries[index], seen, warnings));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

// Ties the struct's fields to their JSON names. A field added to the struct has to be listed here
// as well to be part of this schema; the same goes for the two below.
void describe(json::RecordSchema<ParsedEnvironmentPreview>& schema) {
    using T = ParsedEnvironmentPreview;
    schema.named("ParsedEnvironmentPreview", kImportDevicesModule, " 环境条目预览。");
    schema.field("envName", &T::env_name);
    schema.field("pythonVersion", &T::python_version);
    schema.field("packageCount", &T::package_count);
    schema.field("channels", &T::channels);
    schema.field("sourcePlatform", &T::source_platform);
    schema.field("requestedOnly", &T::requested_only);
    schema.field("nameValidForSandbox", &T::name_valid_for_sandbox);
}

void describe(json::RecordSchema<ParsedTemplatePreview>& schema) {
    using T = ParsedTemplatePreview;
    schema.named("ParsedTemplatePreview", kImportDevicesModule, " 模版条目预览。");
    schema.field("templateId", &T::template_id);
    schema.field("templateName", &T::template_name);
    schema.field("pythonVersion", &T::python_version);
    schema.field("packageCount", &T::package_count);
    schema.field("isCustom", &T::is_custom);
}

void describe(json::RecordSchema<ParsedGeeTaskPreview>& schema) {
    using T = ParsedGeeTaskPreview;
    schema.named("ParsedGeeTaskPreview", kImportDevicesModule, " GEE 任务条目预览（列表用精简字段）。");
    schema.field("projectId", &T::project_id);
    schema.field("operationId", &T::operation_id);
    schema.field("state", &T::state);
    schema.field("done", &T::done);
    schema.field("progress", &T::progress);
    schema.field("archived", &T::archived);
}

// Fixed notation writes 1e-7 as 0.0000001, where the general form would use an exponent.
std::string plain_decimal(double value) {
    // Large enough for any finite double: the longest shortest-form fixed texts, those of values
    // near 1e-308, take about 330 characters.
    std::array<char, 512> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (written.ec != std::errc{}) return fmt::format("{}", value);
    // to_chars writes no terminating NUL, so the length comes from the end pointer it returns.
    return std::string(buffer.data(), written.ptr);
}

Result<std::vector<ParsedEnvironmentPreview>> validate_oqn_environments(const std::vector<OqnEnvironmentEntry>& entries,
                                                                        std::vector<std::string>& warnings) {
    return each<ParsedEnvironmentPreview, OqnEnvironmentEntry, std::set<std::string>>(entries, warnings,
                                                                                      check_environment);
}

Result<std::vector<ParsedTemplatePreview>> validate_oqn_templates(const std::vector<OqnTemplateEntry>& entries,
                                                                  std::vector<std::string>& warnings) {
    return each<ParsedTemplatePreview, OqnTemplateEntry, std::set<std::string>>(entries, warnings, check_template);
}

Result<std::vector<ParsedGeeTaskPreview>> validate_oqn_gee_tasks(const std::vector<db::GeeTaskMigrationRow>& rows,
                                                                 std::vector<std::string>& warnings) {
    // The pair as set element is what lets check_task treat project and operation together as the
    // key.
    return each<ParsedGeeTaskPreview, db::GeeTaskMigrationRow, std::set<std::pair<std::string, std::string>>>(
        rows, warnings, check_task);
}

}  // namespace orbiquill::changing

#include "features/bundles/bundle_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "json/codec.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::changing {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::changing::export_devices";
constexpr std::string_view kMarkerText = "generated-by: Orbiquill migration-format=";
constexpr std::string_view kMarkerLower = "generated-by: orbiquill migration-format=";
constexpr std::string_view kVersionKey = "migration-format=";
constexpr std::size_t kShortestMarkerComment = 13;
constexpr std::string_view kMigrationLead =
    "# This file is a Orbiquill device migration bundle (.oqn).\n"
    "# It is UTF-8 JSON with a short comment header for recognition.\n";
constexpr std::string_view kLabLead =
    "# This file is a Orbiquill lab sync bundle (.oqs).\n"
    "# Host it on your server for lab members to download.\n"
    "# It does not include personal GEE tasks.\n";
constexpr std::string_view kMissingMarker =
    "仅支持由 Orbiquill 导出的换机包（缺少 generated-by: Orbiquill migration-format 标识）";

// Split at LF, a CR before an LF dropped with it; a final LF starts no further line.
std::vector<std::string_view> bundle_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_comment(std::string_view line) {
    return text::trim_start(line).starts_with('#');
}

// The marker's version: an optional "+", then decimal digits within 32 bits.
std::optional<std::uint32_t> read_version(std::string_view version) {
    if (version.starts_with('+')) version.remove_prefix(1);
    if (version.empty() || !std::ranges::all_of(version, text::is_ascii_digit)) return std::nullopt;
    std::uint64_t value = 0;
    for (const char digit : version) {
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

Result<> check_version(std::string_view version_text) {
    const auto version = read_version(version_text);
    if (!version) return fail(AppError::other(std::string(kMissingMarker)));
    if (*version != kBundleFormat) {
        return fail(AppError::other(fmt::format("不支持的 .oqn 格式版本 {}（当前支持 {}）", *version, kBundleFormat)));
    }
    return {};
}

Result<> find_marker(const std::vector<std::string_view>& lines) {
    for (const auto line : lines) {
        if (text::is_blank(line)) continue;
        if (!is_comment(line)) break;
        const auto comment = text::to_ascii_lower(text::trim(text::trim_start(line).substr(1)));
        if (comment.size() < kShortestMarkerComment) continue;
        if (comment.starts_with(kMarkerLower))
            return check_version(text::trim(std::string_view(comment).substr(kMarkerLower.size())));
        if (comment.starts_with("generated-by:") && text::contains(comment, "orbiquill")) {
            const auto at = comment.find(kVersionKey);
            if (at == std::string::npos) return {};
            return check_version(text::trim(std::string_view(comment).substr(at + kVersionKey.size())));
        }
    }
    return fail(AppError::other(std::string(kMissingMarker)));
}

std::string body_of(const std::vector<std::string_view>& lines) {
    std::size_t first = 0;
    while (first < lines.size() && (text::is_blank(lines[first]) || is_comment(lines[first]))) ++first;
    std::string body;
    for (std::size_t at = first; at < lines.size(); ++at) {
        if (at > first) body += '\n';
        body += lines[at];
    }
    return body;
}

}  // namespace

void describe(json::RecordSchema<OqnEnvironmentEntry>& schema) {
    using T = OqnEnvironmentEntry;
    schema.named("OqnEnvironmentEntry", kModule);
    schema.field("envName", &T::env_name);
    schema.field("yaml", &T::yaml);
    schema.field("sourcePlatform", &T::source_platform);
    schema.field("packageCount", &T::package_count);
    schema.field("channels", &T::channels);
    schema.field("requestedOnly", &T::requested_only);
    schema.also_read_from_array();
}

void describe(json::RecordSchema<OqnTemplateEntry>& schema) {
    using T = OqnTemplateEntry;
    schema.named("OqnTemplateEntry", kModule);
    schema.field("templateId", &T::template_id);
    schema.field("templateName", &T::template_name);
    schema.field("content", &T::content);
    schema.field("packageCount", &T::package_count);
    schema.field("pythonVersion", &T::python_version);
    schema.field("isCustom", &T::is_custom);
    schema.also_read_from_array();
}

void describe(json::RecordSchema<OqnDocument>& schema) {
    using T = OqnDocument;
    schema.named("OqnDocument", kModule);
    schema.field("generatedBy", &T::generated_by);
    schema.field("exportFormat", &T::export_format);
    schema.field("kind", &T::kind);
    schema.field("exportedAt", &T::exported_at);
    schema.field("sourceMachineId", &T::source_machine_id);
    schema.field("environments", &T::environments);
    schema.field("templates", &T::templates);
    schema.field("geeTasks", &T::gee_tasks);
    schema.also_read_from_array();
}

Result<> check_bundle_header(const OqnDocument& document) {
    if (document.generated_by != kBundleProduct) {
        return fail(AppError::other(fmt::format("无效的 generatedBy（期望 {}）", kBundleProduct)));
    }
    if (document.export_format != kBundleFormat) {
        return fail(AppError::other(
            fmt::format("不支持的 exportFormat {}（当前支持 {}）", document.export_format, kBundleFormat)));
    }
    if (document.kind == kLabKind) {
        if (!document.gee_tasks.empty()) {
            return fail(AppError::other("实验室同步包不得包含 geeTasks（个人任务不可公开分发）"));
        }
        return {};
    }
    if (document.kind != kMigrationKind) {
        return fail(AppError::other(
            fmt::format("无效的 kind（期望 {} 或 {}，收到 {}）", kMigrationKind, kLabKind, document.kind)));
    }
    return {};
}

Result<std::string> write_bundle_document(const OqnDocument& document) {
    OQ_TRY(check_bundle_header(document));
    std::string out(document.kind == kLabKind ? kLabLead : kMigrationLead);
    out += fmt::format("#\n# {}{}\n# kind: {}\n#\n", kMarkerText, kBundleFormat, document.kind);
    try {
        out += json::to_pretty(json::encode(document));
    } catch (const std::exception& error) {
        return fail(AppError::other(fmt::format("序列化 .oqn JSON 失败: {}", error.what())));
    }
    if (!out.ends_with('\n')) out += '\n';
    return out;
}

Result<OqnDocument> parse_bundle_document(std::string_view text) {
    const auto lines = bundle_lines(text);
    OQ_TRY(find_marker(lines));
    auto document = json::decode_text<OqnDocument>(body_of(lines));
    if (!document) return fail(AppError::other(fmt::format(".oqn JSON 解析失败: {}", document.error())));
    OQ_TRY(check_bundle_header(*document));
    return std::move(*document);
}

std::string format_export_timestamp() {
    return std::to_string(current_clock().unix_seconds());
}

}  // namespace orbiquill::changing

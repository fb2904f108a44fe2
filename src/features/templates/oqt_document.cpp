/*
 * Defines the .oqt text in both directions: a short comment header followed by a JSON document.
 * Writing fills a fixed layout. Reading splits the text at the first line that is neither blank
 * nor a comment, looks for the generator's mark above it, decodes the rest, and then checks the
 * header fields and the body in that order. The exporter runs the same header check before it
 * writes, and the helpers at the end keep both sides to one idea of versions, language maps and
 * control characters.
 */
#include "features/templates/oqt_document.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <span>

#include "features/discovery/python_version.h"
#include "features/templates/comment_header.h"
#include "json/codec.h"
#include "runtime/clock.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::export_conda_template";

// Takes the format number, the kind and the JSON, in that order. The JSON goes in as an argument,
// so its braces are not read as placeholders. check_marker looks for "template-format=" in the
// generated-by line, so the two must change together.
constexpr std::string_view kLayout = R"(# This file is a Orbiquill Conda template (.oqt).
# It is UTF-8 JSON with a short comment header for recognition.
#
# generated-by: Orbiquill template-format={}
# kind: {}
#
{}
)";

bool is_header_line(std::string_view line) {
    return text::is_blank(line) || comment_text(line);
}

// from_chars accepts no plus sign, so one is removed first: "+1" reads as 1. Empty text, "-1",
// "1x" and numbers beyond 32 bits give none, the third because the whole text has to be used up.
std::optional<std::uint32_t> parse_format_number(std::string_view digits) {
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint32_t number = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

// The first generated-by line decides, and later ones are not looked at.
Result<> check_marker(std::span<const std::string_view> header) {
    for (const auto line : header) {
        const auto comment = comment_text(line);
        if (!comment || !is_generated_by_marker(*comment)) continue;

        const auto written = marker_value(*comment, "template-format=");
        // A mark without a format number counts as the current format. One whose number cannot be
        // read leaves the loop and gets the same error as a missing mark.
        const auto format = written ? parse_format_number(*written) : kOqtFormat;
        if (!format) break;
        if (*format == kOqtFormat) return {};
        return fail(AppError::other(fmt::format("不支持的 .oqt 格式版本 {}（当前支持 {}）", *format, kOqtFormat)));
    }
    return fail(
        AppError::other("仅支持由 Orbiquill 导出的模版文件（缺少 generated-by: Orbiquill template-format 标识）"));
}

// An absent map is fine, but one that is present may not hold a blank code or value. The caller
// passes the limit, as names and descriptions differ in length.
Result<> check_language_map(const std::optional<config::LanguageTexts>& texts, std::string_view field,
                            std::size_t max_chars) {
    if (!texts) return {};
    for (const auto& [code, value] : *texts) {
        if (text::is_blank(code) || text::is_blank(value)) {
            return fail(AppError::other(fmt::format(".oqt {} 含有空键或空值", field)));
        }
        if (text::char_count(value) > max_chars) return fail(AppError::other(fmt::format("{}[{}] 过长", field, code)));
    }
    return {};
}

// A first sieve against paths and pins; the import narrows the names further in
// check_package_name.
Result<> check_package_names(const std::vector<std::string>& names) {
    if (names.empty()) return fail(AppError::other(".oqt 的 packageNames 不能为空"));
    for (const auto& name : names) {
        if (text::is_blank(name)) return fail(AppError::other(".oqt 含有空包名"));
        if (text::contains_any(name, "/\\=")) {
            return fail(AppError::other(fmt::format("包名不合法（禁止路径或版本钉死）: {}", text::trim(name))));
        }
    }
    return {};
}

Result<> check_body(const OqtTemplateBody& body) {
    if (text::is_blank(body.id)) return fail(AppError::other(".oqt 缺少 template.id"));
    if (text::is_blank(body.name)) return fail(AppError::other(".oqt 缺少 template.name"));
    if (text::is_blank(body.description)) return fail(AppError::other(".oqt 缺少 template.description"));
    if (text::char_count(body.name) > kMaxTemplateNameChars ||
        text::char_count(body.description) > kMaxTemplateDescriptionChars) {
        return fail(AppError::other("模版标题或简介超出长度限制"));
    }
    OQ_TRY(check_language_map(body.names, "names", kMaxTemplateNameChars));
    OQ_TRY(check_language_map(body.descriptions, "descriptions", kMaxTemplateDescriptionChars));
    // Used only as a test. The body keeps the version as written, and the importer cleans it again
    // for itself.
    OQ_TRY(normalize_template_python_version(body.python_version));
    return check_package_names(body.package_names);
}

}  // namespace

// Static in this namespace, where argument-dependent lookup finds it through the schema's type
// argument; that lookup would not reach into an unnamed namespace.
static void describe(json::RecordSchema<OqtTemplateBody>& schema) {
    using T = OqtTemplateBody;
    schema.named("OqtTemplateBody", kModule);
    schema.field("id", &T::id);
    schema.field("name", &T::name);
    schema.field("description", &T::description);
    schema.field("names", &T::names).omitted_when_null();
    schema.field("descriptions", &T::descriptions).omitted_when_null();
    schema.field("pythonVersion", &T::python_version);
    schema.field("isCustom", &T::is_custom);
    schema.field("packageNames", &T::package_names);
}

static void describe(json::RecordSchema<OqtDocument>& schema) {
    schema.named("OqtDocument", kModule);
    schema.field("generatedBy", &OqtDocument::generated_by);
    schema.field("exportFormat", &OqtDocument::export_format);
    schema.field("kind", &OqtDocument::kind);
    schema.field("exportedAt", &OqtDocument::exported_at);
    schema.field("template", &OqtDocument::body);
}

// The comment header states the constants, while the JSON carries the document's own fields. The
// two agree only if check_oqt_header has passed before, as the exporter sees to.
std::string write_oqt_text(const OqtDocument& document) {
    return fmt::format(kLayout, kOqtFormat, kOqtKind, json::to_pretty(json::encode(document)));
}

Result<OqtDocument> parse_oqt_document(std::string_view oqt_text) {
    const auto lines = text::split_lines(oqt_text);
    // Only leading lines count as header; a '#' line after the JSON has begun goes to the decoder.
    // If the text is all header, the decoder gets empty text.
    const auto json_start = std::ranges::find_if_not(lines, is_header_line);
    // Comes before decoding, so that a foreign file is refused for lacking the mark and not for
    // its JSON.
    OQ_TRY(check_marker({lines.begin(), json_start}));

    auto document = json::decode_text<OqtDocument>(fmt::to_string(fmt::join(json_start, lines.end(), "\n")));
    if (!document) return fail(AppError::other(".oqt JSON 解析失败: " + document.error()));
    OQ_TRY(check_oqt_header(*document));
    OQ_TRY(check_body(document->body));
    return std::move(*document);
}

// Compares exactly, without trimming or ignoring case.
Result<> check_oqt_header(const OqtDocument& document) {
    if (document.generated_by != kProductName) {
        return fail(AppError::other(fmt::format("无效的 generatedBy（期望 {}）", kProductName)));
    }
    if (document.export_format != kOqtFormat) {
        return fail(AppError::other(
            fmt::format("不支持的 exportFormat {}（当前支持 {}）", document.export_format, kOqtFormat)));
    }
    if (document.kind != kOqtKind) return fail(AppError::other(fmt::format("无效的 kind（期望 {}）", kOqtKind)));
    return {};
}

// The cleaned version is what gets tested and returned, while the message quotes the one received.
Result<std::string> normalize_template_python_version(std::string_view version) {
    auto major_minor = clean_python_version(version);
    if (is_supported_python_version(major_minor)) return major_minor;
    return fail(AppError::other(fmt::format("Python 版本仅支持 {}（收到 {}）",
                                            fmt::join(kSupportedPythonVersions, " / "), text::trim(version))));
}

// Drops unusable entries instead of failing, and never returns an empty map: if nothing is left,
// the fallback is entered under three codes. A map with one good entry keeps just that one.
config::LanguageTexts clean_template_language_map(const std::optional<config::LanguageTexts>& texts,
                                                  const std::string& fallback) {
    config::LanguageTexts cleaned;
    for (const auto& [written_code, written_value] : texts.value_or(config::LanguageTexts())) {
        const auto code = text::trim(written_code);
        const auto value = text::trim(written_value);
        if (!code.empty() && !value.empty() && !has_control_chars(value)) cleaned[std::string(code)] = value;
    }
    if (cleaned.empty()) return {{"zh-CN", fallback}, {"en-US", fallback}, {"zh-HK", fallback}};
    return cleaned;
}

// Seconds since the Unix epoch as decimal digits.
std::string format_template_export_timestamp() {
    return std::to_string(current_clock().unix_seconds());
}

// Works on decoded characters, so the inner bytes of a multi-byte character are not judged by
// themselves. Tab, line feed and carriage return are let through.
bool has_control_chars(std::string_view value) {
    while (!value.empty()) {
        const auto c = text::decode_first(value);
        if (text::is_control(c.value) && c.value != '\t' && c.value != '\n' && c.value != '\r') return true;
        value.remove_prefix(c.size);
    }
    return false;
}

}  // namespace orbiquill::conda

/*
 * Turns the text of an .oqt document into a cleaned preview, which the import then stores.
 * parse_oqt_document settles that the document is well formed; the helpers here apply the stricter
 * import rules to its id, texts, export time and package names, and pick the name and description
 * for the requested language. The first broken rule ends the work with an error, while lesser
 * oddities are added to one warnings list that is handed from step to step. The language maps are
 * cleaned before a text is picked from them and completed only afterwards.
 */
#include "features/templates/import_conda_template.h"

#include <fmt/format.h>

#include <set>

#include "features/discovery/python_version.h"
#include "features/packages/geo_catalog.h"
#include "features/packages/package_name.h"
#include "features/templates/oqt_document.h"
#include "features/templates/oqt_input.h"
#include "json/codec.h"
#include "logs/log.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::import_conda_template";

constexpr std::size_t kMaxSourceIdChars = 80;
constexpr std::size_t kMaxExportedAtChars = 64;
// Counts the entries as written, before duplicates are dropped.
constexpr std::size_t kMaxPackages = 128;

using Warnings = std::vector<std::string>;

// The tests run from the particular to the general, so that the message fits the fault: "../x" is
// told about path fragments, while "a b" gets as far as the last test and is told which characters
// are allowed.
Result<std::string> clean_source_id(std::string_view id) {
    id = text::trim(id);
    if (text::char_count(id) > kMaxSourceIdChars) return fail(AppError::other("template.id 过长"));
    if (has_control_chars(id) || text::contains_any(id, "/\\") || text::contains(id, "..")) {
        return fail(AppError::other("template.id 含有非法字符或路径片段"));
    }
    if (!text::is_alphanumeric_or(id, "-_")) {
        return fail(AppError::other("template.id 仅允许 ASCII 字母数字、连字符与下划线"));
    }
    return std::string(id);
}

// One value with a control character fails the whole import, whereas clean_template_language_map
// merely drops such an entry on export. Blank codes and values were already refused by
// check_language_map, and an absent map gives an empty one.
Result<config::LanguageTexts> clean_oqt_text_map(const std::optional<config::LanguageTexts>& texts,
                                                 std::string_view field) {
    config::LanguageTexts cleaned;
    for (const auto& [written_code, written_value] : texts.value_or(config::LanguageTexts())) {
        const auto code = text::trim(written_code);
        const auto value = text::trim(written_value);
        if (has_control_chars(value))
            return fail(AppError::other(fmt::format(".oqt {}[{}] 含有控制字符", field, code)));
        // Codes that differ only in surrounding blanks, such as "en-US" and " en-US", fall
        // together here, and the one visited later wins.
        cleaned[std::string(code)] = value;
    }
    return cleaned;
}

// The value is never read as a time. The exporter writes Unix seconds, but other text of up to 64
// characters without control characters passes too.
Result<std::string> clean_exported_at(std::string_view exported_at) {
    exported_at = text::trim(exported_at);
    if (exported_at.empty()) return fail(AppError::other(".oqt 缺少 exportedAt"));
    if (text::char_count(exported_at) > kMaxExportedAtChars || has_control_chars(exported_at)) {
        return fail(AppError::other(".oqt 的 exportedAt 非法"));
    }
    return std::string(exported_at);
}

// Expects a trimmed name. The message quotes the name, so that one bad entry can be found in a
// long list.
Result<> check_package_name(std::string_view name) {
    const auto refuse = [name](std::string_view why) {
        return fail(AppError::other(fmt::format("{}: {}", why, name)));
    };
    if (has_control_chars(name)) return refuse("包名含有控制字符");
    // Stops pins such as "numpy=1.26" and channel prefixes such as "conda-forge::numpy". The tab
    // has to be listed because has_control_chars lets it pass.
    if (text::contains_any(name, "/\\=:@ \t")) return refuse("包名不合法（禁止路径 / 版本钉 / 通道前缀）");
    // Only the first character matters here: "-c" fails, while the hyphen in "scikit-learn" does
    // no harm.
    if (name.starts_with('-') || name.starts_with('.')) return refuse("包名不合法");
    if (name.size() > kMaxPackageNameBytes) return refuse("包名过长");
    if (!is_valid_package_name(name)) return refuse("包名非法（仅允许字母数字与 ._-）");
    return {};
}

// The result holds each canonical name once, in order of first appearance. If neither spelling is
// in the catalog, "MyLib" and "mylib" give the single entry "mylib", one warning that it is not in
// the catalog and one about the duplicate. A name that breaks a rule fails the list instead of
// being skipped.
Result<std::vector<std::string>> clean_oqt_package_names(const std::vector<std::string>& names, Warnings& warnings) {
    if (names.size() > kMaxPackages) {
        return fail(AppError::other(fmt::format("包数量过多（{}，上限 {}）", names.size(), kMaxPackages)));
    }
    std::vector<std::string> cleaned;
    std::set<std::string> seen;
    for (const auto& written : names) {
        const auto name = text::trim(written);
        OQ_TRY(check_package_name(name));

        const auto* known = find_catalog_package(name);
        // The catalog's own spelling wins over the written one, and duplicates are judged on this
        // form.
        auto canonical = known ? known->name : text::to_ascii_lower(name);
        // The set takes a copy, so the name can still be moved into the result below.
        if (!seen.insert(canonical).second) {
            warnings.push_back(fmt::format("重复包已去重: {}", canonical));
            continue;
        }
        // Comes after the duplicate test, so an unknown package is reported once however often it
        // is listed.
        if (!known) warnings.push_back(fmt::format("未在精选目录中: {}（将按 conda-forge 包名保留）", canonical));
        cleaned.push_back(std::move(canonical));
    }
    return cleaned;
}

// Unlike localized_text, prefers the plain text to a Spanish or French one that was not asked for.
std::string_view pick_template_text(const config::LanguageTexts& texts, config::UiLanguage language,
                                    std::string_view fallback) {
    using enum config::UiLanguage::Value;
    // The requested language may turn up twice in this list, which costs no more than a second
    // lookup. The result is a view, so the texts behind it must outlive it and stay unchanged
    // while it is in use.
    for (const auto candidate : std::initializer_list<config::UiLanguage>{language, ZhCn, EnUs, ZhHk}) {
        if (const auto found = config::text_in(texts, candidate); !found.empty()) return found;
    }
    return fallback;
}

// Neither source can be empty here: a blank override is passed over, and the document check
// refuses blank names. That is why only the upper limit is tested, although the message gives a
// range.
Result<std::string> clean_import_name(std::string_view name_override, std::string_view from_file,
                                      std::string_view source_id, Warnings& warnings) {
    const bool overridden = !text::is_blank(name_override);
    const auto name = overridden ? text::trim(name_override) : from_file;
    if (text::char_count(name) > kMaxTemplateNameChars) {
        return fail(AppError::other(fmt::format("模版名称无效（1–{} 个字符）", kMaxTemplateNameChars)));
    }
    // A plain name from the file, used when no map entry fits, meets this test for the first time
    // here; map entries met it in clean_oqt_text_map.
    if (has_control_chars(name)) return fail(AppError::other("模版名称含有控制字符"));
    // An override equal to the id draws no warning, since the caller chose it.
    if (!overridden && name == source_id) {
        warnings.push_back(fmt::format("导入名称与源 id「{}」相同，建议用 nameOverride 改为可读名称", source_id));
    }
    return std::string(name);
}

// Follows the rules of clean_import_name, but with the description limit and without warnings. The
// text from the file arrives trimmed, so only the override is trimmed here.
Result<std::string> clean_import_description(std::string_view description_override, std::string_view from_file) {
    const auto description = text::is_blank(description_override) ? from_file : text::trim(description_override);
    if (text::char_count(description) > kMaxTemplateDescriptionChars) {
        return fail(AppError::other(fmt::format("简介无效（1–{} 个字符）", kMaxTemplateDescriptionChars)));
    }
    if (has_control_chars(description)) return fail(AppError::other("模版简介含有控制字符"));
    return std::string(description);
}

// An override replaces the file's entry for the language, which the listing would otherwise show instead.
void complete_text_map(config::LanguageTexts& texts, config::UiLanguage language, const std::string& value,
                       bool overridden) {
    if (overridden) {
        texts[language.code()] = value;
    } else {
        // Fills a gap only. If en-US was asked for and the file has just zh-CN, the Chinese text
        // is entered under en-US too; an entry that already exists is left as it stands.
        texts.try_emplace(language.code(), value);
    }
}

}  // namespace

void describe(json::RecordSchema<ParseOqtPayload>& schema) {
    using T = ParseOqtPayload;
    schema.named("ParseOqtPayload", kModule, "仅解析预览的入参（不落盘）。");
    schema.also_read_from_array();
    schema.field("filePath", &T::file_path, "`.oqt` 文件的绝对路径；仅在 `oqtText` 缺省或为空白时使用。");
    schema.field("oqtText", &T::oqt_text, "`.oqt` 全文（注释头与 JSON）；优先于 `filePath`。");
    schema.field("nameOverride", &T::name_override, "覆盖模版名称（1–64 个字符，不含控制字符）。");
    schema.field("descriptionOverride", &T::description_override, "覆盖简介（1–500 个字符，不含控制字符）。");
    schema.field("language", &T::language, "界面语言，决定名称、简介与包文案；缺省为 `zh-CN`。");
}

void describe(json::RecordSchema<ParseOqtResult>& schema) {
    using T = ParseOqtResult;
    schema.named("ParseOqtResult", kModule, "解析并清洗后的预览结果。");
    schema.field("sourceTemplateId", &T::source_template_id, "源文件的 `template.id`；仅供溯源，不会保存。");
    schema.field("sourceIsCustom", &T::source_is_custom, "源文件是否标为自定义；导入后一律为自定义模版。");
    schema.field("name", &T::name, "导入时将保存的名称。");
    schema.field("originalName", &T::original_name, "源文件中的名称。");
    schema.field("description", &T::description, "导入时将保存的简介。");
    schema.field("originalDescription", &T::original_description, "源文件中的简介。");
    schema.field("names", &T::names, "各语言名称（已补全请求语言）。");
    schema.field("descriptions", &T::descriptions, "各语言简介（已补全请求语言）。");
    schema.field("pythonVersion", &T::python_version, "规范化后的 Python 版本（major.minor）。");
    schema.field("packageNames", &T::package_names, "清洗并去重后的包名。");
    schema.field("packages", &T::packages, "与 `packageNames` 一一对应的包信息。");
    schema.field("packageCount", &T::package_count, "包数量。");
    schema.field("totalSizeMb", &T::total_size_mb, "各包估算体积之和（MB）。");
    schema.field("generatedBy", &T::generated_by, "文档的软件标记。");
    schema.field("kind", &T::kind, "文档类型。");
    schema.field("exportFormat", &T::export_format, "文档格式版本。");
    schema.field("exportedAt", &T::exported_at, "文档记录的导出时间（不作解释）。");
    schema.field("warnings", &T::warnings, "清洗产生的可读警告，按产生顺序排列。");
    schema.field("readyToImport", &T::ready_to_import, "名称与简介是否符合创建规则；成功的预览恒为 true。");
}

// Package warnings come before the one about the name, because the steps share one list and run in
// this order.
Result<ParseOqtResult> parse_and_clean_oqt(std::string_view oqt_text, const std::optional<std::string>& name_override,
                                           const std::optional<std::string>& description_override,
                                           const std::optional<std::string>& language_code) {
    OQ_TRY_ASSIGN(const auto document, parse_oqt_document(oqt_text));
    const auto& body = document.body;
    const auto language = config::UiLanguage::from_code(language_code.value_or("zh-CN"));

    // The steps that can fail fill in the other fields below. ready_to_import can be set at once,
    // since a failure returns an error and no result. The Python version needs no further check,
    // because parse_oqt_document has already refused unsupported ones.
    ParseOqtResult result{
        .source_is_custom = body.is_custom,
        .original_name = std::string(text::trim(body.name)),
        .original_description = std::string(text::trim(body.description)),
        .python_version = clean_python_version(body.python_version),
        .generated_by = document.generated_by,
        .kind = document.kind,
        .export_format = document.export_format,
        .ready_to_import = true,
    };
    OQ_TRY_ASSIGN(result.source_template_id, clean_source_id(body.id));
    OQ_TRY_ASSIGN(result.names, clean_oqt_text_map(body.names, "names"));
    OQ_TRY_ASSIGN(result.descriptions, clean_oqt_text_map(body.descriptions, "descriptions"));
    OQ_TRY_ASSIGN(result.exported_at, clean_exported_at(document.exported_at));

    OQ_TRY_ASSIGN(result.package_names, clean_oqt_package_names(body.package_names, result.warnings));
    result.packages = package_infos_for_names(result.package_names, language.code());
    // The limit on package names keeps this count far below what 32 bits hold.
    result.package_count = static_cast<std::uint32_t>(result.packages.size());
    result.total_size_mb = total_size_mb(result.packages);

    // Both picks are views into `result`. They are copied by the two clean_import calls before
    // complete_text_map alters the maps.
    const auto name = pick_template_text(result.names, language, result.original_name);
    const auto description = pick_template_text(result.descriptions, language, result.original_description);
    OQ_TRY_ASSIGN(result.name,
                  clean_import_name(name_override.value_or(""), name, result.source_template_id, result.warnings));
    OQ_TRY_ASSIGN(result.description, clean_import_description(description_override.value_or(""), description));
    // Whether there was an override is judged by the same blank test as in clean_import_name, so
    // the map and the chosen name agree.
    complete_text_map(result.names, language, result.name, !text::is_blank(name_override.value_or("")));
    complete_text_map(result.descriptions, language, result.description,
                      !text::is_blank(description_override.value_or("")));
    return result;
}

// Text and file go through the same cleaning. The import calls this as well, so preview and import
// apply the same rules to a payload.
Result<ParseOqtResult> parse_conda_template_oqt(const ParseOqtPayload& payload) {
    OQ_TRY_ASSIGN(const auto oqt_text, read_oqt_input(payload.oqt_text, payload.file_path));
    return parse_and_clean_oqt(oqt_text, payload.name_override, payload.description_override, payload.language);
}

}  // namespace orbiquill::conda

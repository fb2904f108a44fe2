/*
 * Builds an .oqt document from one listed template and saves it if asked. The exporter looks the
 * template up in the listing, checks its texts, Python version and package names, assembles an
 * OqtDocument and renders it. Only then does it touch the disk, so a template that fails a check
 * leaves no file behind. The target is an explicit path or a name in the downloads folder; with
 * neither, the text goes back to the caller together with a suggested file name.
 */
#include "features/templates/export_conda_template.h"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <limits>

#include "features/discovery/python_version.h"
#include "features/templates/conda_template.h"
#include "features/templates/oqt_document.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/folders.h"
#include "platform/no_follow_file.h"
#include "util/download_target.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::export_conda_template";
// Limits the stem alone. The extension is added after the cut, so a full name can reach 44
// characters.
constexpr std::size_t kMaxFileStemChars = 40;
constexpr std::string_view kDefaultStem = "template";
// Has no dot, because suggest_template_file_name puts one in. output_target spells out the dotted
// form itself, so a change here has to be made there too.
constexpr std::string_view kExtension = "oqt";

struct TemplateTexts {
    std::string id;
    std::string title;
    std::string description;
};

// Trims first and checks the trimmed copies, so a title of blanks fails just as an absent one
// does. The length limits are those that check_body applies when a document is read back.
Result<TemplateTexts> check_texts(const CondaTemplateSummary& summary) {
    TemplateTexts texts{std::string(text::trim(summary.id)), std::string(text::trim(summary.name.value_or(""))),
                        std::string(text::trim(summary.description.value_or("")))};
    if (texts.id.empty()) return fail(AppError::other("模版 id 无效"));
    if (texts.title.empty()) return fail(AppError::other("模版标题为空，无法导出"));
    if (texts.description.empty()) return fail(AppError::other("模版简介为空，无法导出"));
    if (text::char_count(texts.title) > kMaxTemplateNameChars) return fail(AppError::other("模版名称过长，无法导出"));
    if (text::char_count(texts.description) > kMaxTemplateDescriptionChars) {
        return fail(AppError::other("模版简介过长，无法导出"));
    }
    // has_control_chars lets tabs and line breaks through, so a description of several lines can
    // be exported.
    if (has_control_chars(texts.title) || has_control_chars(texts.description)) {
        return fail(AppError::other("模版标题或简介含有控制字符"));
    }
    return texts;
}

// Gives lower-case names without duplicates, in the order of the template: "NumPy", " numpy ", ""
// and "scipy" become "numpy" and "scipy". Blank names are skipped, but a single name such as
// "numpy=1.26" fails the whole export.
Result<std::vector<std::string>> exported_package_names(const std::vector<GeoPackageInfo>& packages) {
    std::vector<std::string> names;
    for (const auto& package : packages) {
        auto name = text::to_ascii_lower(text::trim(package.name));
        if (name.empty()) continue;
        if (text::contains_any(name, "/\\=")) {
            return fail(AppError::other(fmt::format("包名不合法（禁止路径或版本钉死）: {}", name)));
        }
        if (std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    }
    // Tested after the loop, because a list of nothing but blank names ends up empty as well, and
    // check_package_names would refuse such a document on reading.
    if (names.empty()) return fail(AppError::other("模版没有任何可导出的包"));
    return names;
}

// Letters and digits of every script and the hyphen stay; every other character becomes '_'.
std::string sanitize_template_file_chars(std::string_view title) {
    std::string sanitized;
    for (std::size_t at = 0; at < title.size();) {
        const auto decoded = text::decode_first(title.substr(at));
        // Validity is tested first, so a broken byte sequence turns into '_' whatever value was
        // decoded for it.
        const bool keep = decoded.valid && (decoded.value == U'-' || g_unichar_isalnum(decoded.value));
        sanitized += keep ? title.substr(at, decoded.size) : "_";
        // The loop needs a size of at least one here, for invalid input too, or it would not end.
        at += decoded.size;
    }
    return sanitized;
}

// Where the document goes; none when nothing is to be written.
std::optional<fs::path> output_target(const ExportCondaTemplatePayload& payload, const std::string& file_name) {
    if (const std::string written(text::trim(payload.output_path.value_or(""))); !written.empty()) {
        fs::path path(written);
        const auto extension = path.extension().string();
        // "stack" and "stack.txt" both become "stack.oqt", while "stack.OQT" keeps its spelling.
        if (!text::equals_ignore_ascii_case(extension, ".oqt")) path.replace_extension(".oqt");
        return path;
    }
    if (payload.save_to_downloads.value_or(false)) {
        return unused_download_path(platform::downloads_dir(), file_name, kDefaultStem, kExtension);
    }
    return std::nullopt;
}

Result<> write_document(const fs::path& path, const std::string& content) {
    const auto failed = [&path](const std::string& reason) {
        return fail(AppError::io(fmt::format("写入 .oqt 失败 {}: {}", display(path), reason)));
    };
    // Asked before the folders are made, so that a refused path leaves no new directories behind.
    if (const auto refusal = platform::refusal_to_write_at(path)) return failed(*refusal);
    // A bare file name such as "stack.oqt" has an empty parent, and then there is no folder to
    // make.
    if (const auto folder = path.parent_path(); !folder.empty()) {
        std::error_code error;
        // The error code decides, not the return value, which is also false when the folder
        // already exists.
        if (fs::create_directories(folder, error); error) {
            return fail(AppError::io(fmt::format("无法创建导出目录 {}: {}", display(folder), error.message())));
        }
    }
    if (auto written = platform::write_file_no_follow(path, content); !written)
        return failed(written.error().code.message());
    return {};
}

}  // namespace

void describe(json::RecordSchema<ExportCondaTemplatePayload>& schema) {
    using T = ExportCondaTemplatePayload;
    // The last of the four fields is defaulted, so an array needs only three values. A new
    // required field raises this number.
    constexpr std::size_t kRequiredValues = 3;
    schema.named("ExportCondaTemplatePayload", kModule, " 前端导出入参。");
    schema.also_read_from_array(kRequiredValues);
    schema.field("templateId", &T::template_id, " 要导出的模版 id：预设 id 或 `custom-…`。");
    schema.field("language", &T::language, " 界面语言，用于确定显示名称。");
    schema.field("outputPath", &T::output_path, " 要写入的文件路径；优先于 `saveToDownloads`。");
    schema.field("saveToDownloads", &T::save_to_downloads, " 未给出 `outputPath` 时写入下载目录并在文件管理器中定位。")
        .defaulted();
}

void describe(json::RecordSchema<ExportCondaTemplateResult>& schema) {
    using T = ExportCondaTemplateResult;
    schema.named("ExportCondaTemplateResult", kModule, " 导出结果摘要。");
    schema.field("content", &T::content, " `.oqt` 全文：注释头与 JSON 文档。");
    schema.field("templateId", &T::template_id, " 导出的模版 id。");
    schema.field("templateName", &T::template_name, " 导出时使用的显示名称。");
    schema.field("packageCount", &T::package_count, " 包数量。");
    schema.field("pythonVersion", &T::python_version, " Python 版本（major.minor）。");
    schema.field("outputPath", &T::output_path, " 写入文件的路径；未写文件时为 null。");
    schema.field("suggestedFilename", &T::suggested_filename, " 建议的文件名，例如 `my_stack.oqt`。");
}

// For "My Stack! (v2)" the sanitizer gives "My_Stack___v2_", the runs shrink to "My_Stack_v2_",
// and trimming leaves "My_Stack_v2.oqt". A title made only of symbols leaves nothing and gives
// "template.oqt".
std::string suggest_template_file_name(std::string_view title) {
    auto stem = sanitize_template_file_chars(title);
    // Each pass drops one underscore of the first pair found, so a run of three takes two passes.
    for (auto run = stem.find("__"); run != std::string::npos; run = stem.find("__")) stem.erase(run, 1);
    const auto first = stem.find_first_not_of('_');
    // A stem of underscores alone has no first character to keep, and substr would throw if given
    // npos.
    stem = first == std::string::npos ? std::string() : stem.substr(first, stem.find_last_not_of('_') - first + 1);
    // Cut after trimming, so that leading underscores do not use up the limit.
    stem = std::string(text::take_chars(stem, kMaxFileStemChars));
    return fmt::format("{}.{}", stem.empty() ? kDefaultStem : std::string_view(stem), kExtension);
}

Result<ExportCondaTemplateResult> export_conda_template(db::Connection& connection,
                                                        const ExportCondaTemplatePayload& payload,
                                                        platform::Opener& opener) {
    const auto id = text::trim(payload.template_id);
    if (id.empty()) return fail(AppError::other("模版 id 无效"));
    OQ_TRY_ASSIGN(const auto listing, list_conda_templates(connection, payload.language));
    const auto found = std::ranges::find(listing.templates, id, &CondaTemplateSummary::id);
    if (found == listing.templates.end()) return fail(AppError::other(fmt::format("未找到模版: {}", id)));
    // Refers into `listing`, which therefore has to stay alive until the document is built.
    const auto& summary = *found;

    OQ_TRY_ASSIGN(auto texts, check_texts(summary));
    // A template without a version is exported with the default one, which passes through the same
    // check.
    OQ_TRY_ASSIGN(auto python_version, normalize_template_python_version(
                                           summary.python_version.value_or(std::string(kDefaultPythonVersion))));
    OQ_TRY_ASSIGN(auto package_names, exported_package_names(summary.packages));

    // The texts are copied, not moved, because the file name, the log line and the result use them
    // again. The generator, kind and format are not set here and keep what OqtDocument gives them,
    // which the header check below compares with what a reader demands.
    const OqtDocument document{
        .exported_at = format_template_export_timestamp(),
        .body =
            {
                .id = texts.id,
                .name = texts.title,
                .description = texts.description,
                .names = clean_template_language_map(summary.names, texts.title),
                .descriptions = clean_template_language_map(summary.descriptions, texts.description),
                .python_version = python_version,
                .is_custom = summary.is_custom,
                .package_names = package_names,
            },
    };
    OQ_TRY(check_oqt_header(document));
    auto content = write_oqt_text(document);
    // The clamp keeps the narrowing cast from wrapping round.
    const auto package_count = static_cast<std::uint32_t>(
        std::min<std::size_t>(package_names.size(), std::numeric_limits<std::uint32_t>::max()));
    // Worked out even when nothing is written, since the result suggests it to the caller.
    auto file_name = suggest_template_file_name(texts.title.empty() ? texts.id : texts.title);

    std::optional<std::string> written;
    if (const auto target = output_target(payload, file_name)) {
        OQ_TRY(write_document(*target, content));
        // The document is already on disk by now, so a failure to show it must not turn the export
        // into an error.
        std::ignore = opener.reveal(*target);
        written = display(*target);
    }
    // Logged before the result is built, because that moves the id, title and path away.
    logs::info("export_conda_template", "已导出模版 id={} name={} packages={} out={}", texts.id, texts.title,
               package_count, written ? fmt::format("Some({})", text::debug_quote(*written)) : "None");
    return ExportCondaTemplateResult{
        .content = std::move(content),
        .template_id = std::move(texts.id),
        .template_name = std::move(texts.title),
        .package_count = package_count,
        .python_version = std::move(python_version),
        .output_path = std::move(written),
        .suggested_filename = std::move(file_name),
    };
}

}  // namespace orbiquill::conda

/*
 * Loads a conda manifest into memory, has it cleaned and flattens the outcome into one record for
 * display. parse_conda_environment_yml leads: read_env_yml_input picks the source and applies the
 * size limit, read_env_manifest cleans, and render_env_yaml turns the cleaned manifest back into
 * text. The real import starts with the same two reading steps, so a change to input handling here
 * changes both. The describe overloads tie JSON keys to struct fields. No mutable state is shared,
 * and failures return early as an AppError.
 */
#include "features/environments/import_env.h"

#include <fmt/format.h>

#include "features/environments/env_manifest_cleaning.h"
#include "json/codec.h"
#include "logs/redact.h"
#include "platform/outside_file.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::import_env";

Result<std::string> read_env_yml_file(const fs::path& path) {
    if (!path.is_absolute()) return fail(AppError::conda("filePath 必须是绝对路径"));
    // Looking before opening gives a wrong kind of path its own message. If the look itself fails,
    // control falls through and the read below reports the error. A missing entry that is a link
    // goes to the second message, which describes what was found.
    if (const auto entry = platform::look_at(path); entry && entry->kind != platform::EntryKind::Regular) {
        const auto shown = logs::echo_input(display(path));
        if (!entry->link && entry->kind == platform::EntryKind::Missing) {
            return fail(AppError::conda(fmt::format("yml 文件不存在: {}", shown)));
        }
        return fail(AppError::conda(fmt::format("yml 路径不是普通文件（{}）: {}", platform::describe(*entry), shown)));
    }
    // Only the last suffix counts, in either case: "ENV.YML" passes, "env.yml.txt" does not.
    const auto extension = text::to_ascii_lower(path.extension().string());
    if (extension != ".yml" && extension != ".yaml") return fail(AppError::conda("仅支持 .yml / .yaml 环境清单"));

    auto content = platform::read_outside_file(path, kMaxEnvYmlFileBytes);
    // Bad UTF-8 is turned into an error code so that the mapping below words it like a failed
    // read.
    if (content && !text::is_valid_utf8(*content)) {
        content = tl::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    }
    return std::move(content).map_error([&path](std::error_code error) {
        // The generic text for this code would not tell the user the limit, which is 32 << 20 =
        // 33554432 bytes.
        const auto cause = error == std::errc::file_too_large
                               ? fmt::format("文件过大（上限 {} 字节）", kMaxEnvYmlFileBytes)
                               : error.message();
        return AppError::io(fmt::format("读取 environment.yml 失败 {}: {}", logs::echo_input(display(path)), cause));
    });
}

}  // namespace

void describe(json::RecordSchema<ParseEnvYmlPayload>& schema) {
    using T = ParseEnvYmlPayload;
    schema.named("ParseEnvYmlPayload", kModule, "仅解析 / 预览的入参（不创建环境）。");
    schema.also_read_from_array();
    schema.field("filePath", &T::file_path, "yml 文件的绝对路径；与 `yamlText` 二选一，`yamlText` 优先。");
    schema.field("yamlText", &T::yaml_text, "yml 全文。");
    schema.field("envNameOverride", &T::env_name_override, "覆盖清单中的环境名；须符合沙箱命名规则。");
}

void describe(json::RecordSchema<ImportDepInfo>& schema) {
    schema.named("ImportDepInfo", kModule, "预览中的单个依赖。");
    schema.field("name", &ImportDepInfo::name);
    schema.field("version", &ImportDepInfo::version, "未指定版本时为空。");
}

void describe(json::RecordSchema<ParseEnvYmlResult>& schema) {
    using T = ParseEnvYmlResult;
    schema.named("ParseEnvYmlResult", kModule, "解析、清洗与预览的结果。");
    schema.field("envName", &T::env_name, "创建时将使用的环境名（已清洗或已覆盖）。");
    schema.field("originalName", &T::original_name, "清单中的原名；可能为空或不符合命名规则。");
    schema.field("pythonVersion", &T::python_version, "Python 版本（major.minor）。");
    schema.field("channels", &T::channels, "清洗后的通道。");
    schema.field("dependencies", &T::dependencies, "conda 依赖（python 在最前），其后为 pip 依赖。");
    schema.field("packageCount", &T::package_count, "`dependencies` 的条目数。");
    schema.field("cleanedYaml", &T::cleaned_yaml, "清洗后的 yml 全文（conda 工具可读的标准格式）。");
    schema.field("warnings", &T::warnings, "清洗产生的可读警告，按产生顺序排列。");
    schema.field("sourcePlatformHint", &T::source_platform_hint, "清单注释中的导出平台（若有）。");
    schema.field("nameValidForSandbox", &T::name_valid_for_sandbox,
                 "环境名是否已符合沙箱命名规则；为 false 时须先让用户另选名称再导入。");
    schema.field("pipSectionDropped", &T::pip_section_dropped, "是否丢弃了 pip 依赖段。");
    schema.field("buildsStripped", &T::builds_stripped, "是否剥离了 build 串或版本约束。");
}

Result<std::string> read_env_yml_input(const std::optional<std::string>& yaml_text,
                                       const std::optional<std::string>& file_path) {
    // Blank text counts as absent, so a request with "" or spaces in yamlText still falls back to
    // its filePath.
    if (yaml_text && !text::is_blank(*yaml_text)) {
        // Measured before trimming, so surrounding whitespace counts too; a text of exactly the
        // limit passes.
        if (yaml_text->size() > kMaxEnvYmlFileBytes) {
            return fail(AppError::conda(
                fmt::format("environment.yml 内容过大（{} 字节，上限 {}）", yaml_text->size(), kMaxEnvYmlFileBytes)));
        }
        return std::string(text::trim(*yaml_text));
    }
    if (file_path && !text::is_blank(*file_path)) return read_env_yml_file(text::trim(*file_path));
    return fail(AppError::conda("请提供 yamlText 或 filePath"));
}

// A name that breaks the sandbox rules is no error here: it is reported through
// name_valid_for_sandbox, while import_conda_environment refuses it.
Result<ParseEnvYmlResult> parse_conda_environment_yml(const ParseEnvYmlPayload& payload) {
    OQ_TRY_ASSIGN(const auto yaml, read_env_yml_input(payload.yaml_text, payload.file_path));
    OQ_TRY_ASSIGN(auto cleaned, read_env_manifest(yaml, payload.env_name_override));
    const auto& manifest = cleaned.manifest;

    // Copied, because render_env_yaml still needs the manifest's own lists below.
    auto dependencies = manifest.conda_dependencies;
    dependencies.insert(dependencies.end(), manifest.pip_dependencies.begin(), manifest.pip_dependencies.end());
    // Clamped so that the cast to 32 bits cannot wrap round to a small number.
    const auto count = std::min<std::size_t>(dependencies.size(), std::numeric_limits<std::uint32_t>::max());

    // The moves take only members of `cleaned` outside `manifest`, which is still read here. The
    // preview's text keeps the pip block (true); the import renders with false and hands pip its
    // packages separately.
    return ParseEnvYmlResult{
        .env_name = manifest.name,
        .original_name = std::move(cleaned.original_name),
        .python_version = manifest.python_version,
        .channels = manifest.channels,
        .dependencies = std::move(dependencies),
        .package_count = static_cast<std::uint32_t>(count),
        .cleaned_yaml = render_env_yaml(manifest, true),
        .warnings = std::move(cleaned.warnings),
        .source_platform_hint = std::move(cleaned.source_platform_hint),
        .name_valid_for_sandbox = cleaned.name_valid_for_sandbox,
        .pip_section_dropped = cleaned.pip_section_dropped,
        .builds_stripped = cleaned.builds_stripped,
    };
}

}  // namespace orbiquill::conda

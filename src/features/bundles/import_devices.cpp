/*
 * Turns a package given as text or as a file path into a parsed document, then checks and sums it
 * up for the preview. package_text chooses the source, read_devices_package parses what it
 * returns, and preview_devices_package works on that result without changing it. Broken input ends
 * the path with an error at the first failed test, while mere oddities gather in one list of
 * warnings. The test of the list sizes stands apart, so that the lab import can use it as well.
 */
#include "features/bundles/import_devices.h"

#include <fmt/format.h>

#include <algorithm>

#include "features/bundles/machine_id.h"
#include "features/bundles/oqn_text.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/outside_file.h"
#include "util/files.h"
#include "util/text.h"

namespace orbiquill::changing {
namespace {

struct PackageText {
    std::string text;
    // Kept apart from text.size(), because a file is measured before its text is normalised.
    std::uint64_t source_bytes = 0;
};

// For input that breaks a rule of the package; failures of the file system itself are reported as
// AppError::io instead.
tl::unexpected<AppError> refuse(std::string text) {
    return fail(AppError::other(std::move(text)));
}

std::uint32_t count_of(std::size_t size) {
    // A bare cast would keep only the low 32 bits, so that 4294967296 would become 0; the minimum
    // holds it at 4294967295.
    return static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
}

// Only the part after the last dot counts: "a.b.OQN" passes, "a.oqn.txt" does not. A name whose
// only dot comes first, such as ".oqn", has no extension.
bool has_oqn_extension(const fs::path& path) {
    const auto name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const auto extension = std::string_view(name).substr(dot + 1);
    return text::is_valid_utf8(extension) && text::to_ascii_lower(extension) == "oqn";
}

Result<PackageText> read_package_file(const std::string& written) {
    const fs::path path(written);
    const auto shown = display(path);
    if (!path.is_absolute()) return refuse("filePath 必须是绝对路径");
    std::error_code error;
    // symlink_status reports a link at the end of the path as a link; a plain status call would
    // describe its target, and the test below would never find one.
    const auto status = fs::symlink_status(path, error);
    if (error) return fail(AppError::io(fmt::format("无法读取 .oqn 元数据 {}: {}", shown, error.message())));
    if (fs::is_symlink(status)) return refuse("拒绝通过符号链接读取换机包（安全策略）");
    if (fs::is_directory(status)) return refuse(fmt::format("filePath 指向目录而非文件: {}", shown));
    if (!has_oqn_extension(path)) return refuse(fmt::format("仅支持 .{} 换机包（收到 {}）", "oqn", shown));

    // The path can change between the tests above and this call, so the open refuses a final link
    // again, and its errors are turned into the same texts.
    auto file = platform::OutsideFile::open(path, platform::LastLink::Refuse);
    if (!file && file.error() == std::errc::too_many_symbolic_link_levels) {
        return refuse("拒绝通过符号链接读取换机包（安全策略）");
    }
    if (!file && file.error() == std::errc::is_a_directory) {
        return refuse(fmt::format("filePath 指向目录而非文件: {}", shown));
    }
    // A FIFO or a device has no size to read: empty, as its metadata says.
    if (!file && file.error() == platform::FileRefusal::NotRegularFile) return refuse(".oqn 文件为空");
    if (!file) return fail(AppError::io(fmt::format("无法读取 .oqn 大小 {}: {}", shown, file.error().message())));
    // Testing the size before reading refuses a large file without loading it and lets the message
    // give its real size.
    if (file->size() == 0) return refuse(".oqn 文件为空");
    if (file->size() > kBundleTextLimit) {
        return refuse(fmt::format(".oqn 文件过大（{} 字节，上限 {}）", file->size(), kBundleTextLimit));
    }
    // The file can grow after its size was taken, so the read has the limit too. The full size is
    // then unknown, and the message gives the limit plus one.
    const auto bytes = file->read(kBundleTextLimit);
    if (!bytes && bytes.error() == platform::FileRefusal::TooLarge) {
        return refuse(fmt::format(".oqn 内容过大（{} 字节，上限 {}）", kBundleTextLimit + 1, kBundleTextLimit));
    }
    if (!bytes) return fail(AppError::io(fmt::format("读取 .oqn 失败 {}: {}", shown, bytes.error().message())));
    // The file can also have shrunk to nothing since its size was tested.
    if (bytes->empty()) return refuse(".oqn 文件为空");
    // Needs its own test, since a zero byte is valid UTF-8 and would pass the next one.
    if (bytes->find('\0') != std::string::npos) return refuse(".oqn 含有非法空字节，不是有效文本");
    if (!text::is_valid_utf8(*bytes)) return refuse(".oqn 必须为 UTF-8 编码（跨平台统一）");
    OQ_TRY_ASSIGN(auto normalized, normalize_oqn_text(*bytes));
    return PackageText{std::move(normalized), bytes->size()};
}

Result<PackageText> package_text(const ParseDevicesOqnPayload& payload) {
    // Blank text counts as absent, so a payload with an empty oqnText and a filePath still reads
    // the file.
    if (payload.oqn_text && !text::is_blank(*payload.oqn_text)) {
        OQ_TRY_ASSIGN(auto normalized, normalize_oqn_text(*payload.oqn_text));
        // Here the limit applies to the normalised text; for a file it applies to the raw bytes.
        if (normalized.size() > kBundleTextLimit) {
            return refuse(fmt::format(".oqn 内容过大（{} 字节，上限 {}）", normalized.size(), kBundleTextLimit));
        }
        // Taken before the move: the braces below are evaluated from left to right, so a size()
        // call there would read a string already moved from.
        const auto size = normalized.size();
        return PackageText{std::move(normalized), size};
    }
    if (payload.file_path && !text::is_blank(*payload.file_path)) {
        return read_package_file(std::string(text::trim(*payload.file_path)));
    }
    return refuse("请提供 oqnText 或 filePath");
}

// " 1700000000 " passes, because the trimmed text is tested; "-5" and "1.5" fail on a character
// that is no digit. No number is made of it, so its size is not limited here.
Result<> check_exported_at(const std::string& exported_at) {
    const auto trimmed = text::trim(exported_at);
    if (trimmed.empty()) return refuse("换机包缺少 exportedAt");
    if (!std::ranges::all_of(trimmed, text::is_ascii_digit)) {
        return refuse(fmt::format("exportedAt 必须为 Unix 秒数字字符串（收到 {}）", exported_at));
    }
    return {};
}

// Warns when the source is missing or is this machine. A different source gives no warning, and
// neither does a failure to compute this machine's own id.
std::optional<std::string> source_machine_warning(const std::optional<std::string>& source) {
    if (!source || text::is_blank(*source)) return "换机包未记录 sourceMachineId";
    const auto here = compute_machine_id();
    if (here && *here == text::trim(*source)) return "换机包来源于本机设备码；导入到本机通常无必要，请确认是否误选";
    return std::nullopt;
}

}  // namespace

void describe(json::RecordSchema<ParseDevicesOqnPayload>& schema) {
    using T = ParseDevicesOqnPayload;
    schema.named("ParseDevicesOqnPayload", kImportDevicesModule, " 仅解析 / 预览入参（不落盘）。");
    schema.field("filePath", &T::file_path, " `.oqn` 绝对路径；与 `oqn_text` 二选一，优先 `oqn_text`。");
    schema.field("oqnText", &T::oqn_text, " `.oqn` 全文（注释头 + JSON）。");
    schema.also_read_from_array(0);
}

void describe(json::RecordSchema<ParseDevicesOqnResult>& schema) {
    using T = ParseDevicesOqnResult;
    schema.named("ParseDevicesOqnResult", kImportDevicesModule, " 解析清洗预览结果。");
    schema.field("generatedBy", &T::generated_by);
    schema.field("kind", &T::kind);
    schema.field("exportFormat", &T::export_format);
    schema.field("exportedAt", &T::exported_at);
    schema.field("sourceMachineId", &T::source_machine_id);
    schema.field("environmentCount", &T::environment_count);
    schema.field("templateCount", &T::template_count);
    schema.field("geeTaskCount", &T::gee_task_count);
    schema.field("environments", &T::environments);
    schema.field("templates", &T::templates);
    schema.field("geeTasks", &T::gee_tasks);
    schema.field("warnings", &T::warnings, " 人类可读警告（重复名、同机溯源等）；致命错误直接 `Err`。");
    schema.field("readyToImport", &T::ready_to_import, " 结构与嵌套项均通过硬校验，可供后续导入执行层消费。");
    schema.field("sourceBytes", &T::source_bytes, " 源文件字节数（文本入参时为归一化后 UTF-8 字节数）。");
}

// The limits are inclusive: 64 environments pass and 65 are refused. The first list over its limit
// gives the error, in the order environments, templates, GEE tasks.
Result<> check_bundle_list_sizes(const OqnDocument& document) {
    if (document.environments.size() > kMaxBundleEnvironments) {
        return refuse(
            fmt::format("换机包环境数过多（{}，上限 {}）", document.environments.size(), kMaxBundleEnvironments));
    }
    if (document.templates.size() > kMaxBundleTemplates) {
        return refuse(fmt::format("换机包模版数过多（{}，上限 {}）", document.templates.size(), kMaxBundleTemplates));
    }
    if (document.gee_tasks.size() > kMaxBundleGeeTasks) {
        return refuse(
            fmt::format("换机包 GEE 任务数过多（{}，上限 {}）", document.gee_tasks.size(), kMaxBundleGeeTasks));
    }
    return {};
}

// Does not test exportedAt, the list sizes or the single entries; preview_devices_package does
// that, so a caller that relies on those tests must run it as well.
Result<DevicesPackage> read_devices_package(const ParseDevicesOqnPayload& payload) {
    OQ_TRY_ASSIGN(const auto input, package_text(payload));
    OQ_TRY_ASSIGN(auto document, parse_bundle_document(input.text));
    return DevicesPackage{std::move(document), input.source_bytes};
}

Result<ParseDevicesOqnResult> preview_devices_package(const DevicesPackage& package) {
    const auto& document = package.document;
    OQ_TRY(check_exported_at(document.exported_at));
    // Comes before the validators, so that they work on lists of limited length.
    OQ_TRY(check_bundle_list_sizes(document));

    std::vector<std::string> warnings;
    if (auto warning = source_machine_warning(document.source_machine_id)) warnings.push_back(std::move(*warning));
    if (document.environments.empty() && document.templates.empty() && document.gee_tasks.empty()) {
        warnings.emplace_back("换机包不含环境、模版或 GEE 任务（空包仍可解析）");
    }
    // The three validators share one list of warnings. An error from one of them returns at once,
    // and the warnings gathered so far are dropped.
    OQ_TRY_ASSIGN(auto environments, validate_oqn_environments(document.environments, warnings));
    OQ_TRY_ASSIGN(auto templates, validate_oqn_templates(document.templates, warnings));
    OQ_TRY_ASSIGN(auto gee_tasks, validate_oqn_gee_tasks(document.gee_tasks, warnings));

    // The initialisers run in the order of the fields, so the counts are taken before the lists
    // are moved. With a list declared ahead of its count, the count would read a moved-from
    // vector. ready_to_import can be a plain true, since a failed check has returned by now.
    ParseDevicesOqnResult result{
        .generated_by = document.generated_by,
        .kind = document.kind,
        .export_format = document.export_format,
        .exported_at = document.exported_at,
        .source_machine_id = document.source_machine_id,
        .environment_count = count_of(environments.size()),
        .template_count = count_of(templates.size()),
        .gee_task_count = count_of(gee_tasks.size()),
        .environments = std::move(environments),
        .templates = std::move(templates),
        .gee_tasks = std::move(gee_tasks),
        .warnings = std::move(warnings),
        .ready_to_import = true,
        .source_bytes = package.source_bytes,
    };
    logs::info(kImportDevicesModule, "换机包解析通过 envs={} templates={} gee_tasks={} warnings={} bytes={}",
               result.environment_count, result.template_count, result.gee_task_count, result.warnings.size(),
               result.source_bytes);
    return result;
}

// Drops the parsed document after the preview; a caller that still needs it runs the two steps
// itself.
Result<ParseDevicesOqnResult> parse_devices_oqn(const ParseDevicesOqnPayload& payload) {
    OQ_TRY_ASSIGN(const auto package, read_devices_package(payload));
    return preview_devices_package(package);
}

}  // namespace orbiquill::changing

/*
 * Exports one private environment as YAML text and, when asked, as a file.
 * export_conda_environment first has the request checked, which yields a canonical folder, then
 * scans that folder, builds the manifest, renders it, and writes and reveals the file if there is
 * a target. A failed check, scan or write ends the export with its error, while a failed reveal
 * does not. The describe functions set the names under which the request and the result travel as
 * JSON.
 */
#include "features/environments/export_env.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "features/discovery/detect_conda_env.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/folders.h"
#include "platform/no_follow_file.h"
#include "sandbox/sandbox_layout.h"
#include "util/download_target.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::export_env";
// Counted in bytes, not characters: 21 three-byte characters make 63 and pass, 22 make 66 and are
// refused.
constexpr std::size_t kMaxEnvNameBytes = 64;

// Whether `path` is `folder` or lies below it, compared component by component.
bool lies_in(const fs::path& path, const fs::path& folder) {
    // mismatch stops at the first differing component, so the folder is used up when all its
    // components lead the path. `/s/envs2/a` is therefore not in `/s/envs`, though the text begins
    // alike.
    const auto [in_folder, in_path] = std::ranges::mismatch(folder, path);
    return in_folder == folder.end();
}

// Takes the folder as written and returns it canonical. The name is compared before anything is
// resolved, so it is the spelling in the request that must match, and a path ending in a separator
// has no last name to compare.
Result<fs::path> checked_env_dir(const std::string& name, const fs::path& dir) {
    if (!dir.has_filename() || dir.filename().string() != name) {
        return fail(AppError::conda(fmt::format("环境名与路径不一致：期望 '{}'，路径为 {}", name, display(dir))));
    }
    std::error_code error;
    if (std::ignore = fs::status(dir, error); error)
        return fail(AppError::conda(fmt::format("私有环境不存在: {}", name)));
    // The lookup above follows links; this one does not, so it is here that a link to a real
    // folder is told apart from the folder.
    const auto own = fs::symlink_status(dir, error);
    if (error) return fail(AppError::conda(fmt::format("无法读取环境 {}: {}", display(dir), error.message())));
    if (own.type() == fs::file_type::symlink) return fail(AppError::conda("拒绝导出符号链接形式的环境根目录"));
    if (own.type() != fs::file_type::directory) {
        return fail(AppError::conda(fmt::format("目标不是环境目录: {}", display(dir))));
    }
    auto canonical = fs::canonical(dir, error);
    if (error) return fail(AppError::conda(fmt::format("无法解析环境路径 {}: {}", display(dir), error.message())));
    return canonical;
}

// Where the file goes; none when nothing is to be written.
std::optional<fs::path> output_target(const ExportEnvPayload& payload, const std::string& file_name) {
    // The trimmed text is the target, and it wins even when saving to downloads is also set. A
    // relative path is taken from the working directory of the process.
    if (const std::string written(text::trim(payload.output_path.value_or(""))); !written.empty()) return written;
    if (payload.save_to_downloads.value_or(false)) {
        return unused_download_path(platform::downloads_dir(), file_name, "environment", "yml");
    }
    return std::nullopt;
}

Result<> write_export(const fs::path& target, std::string_view yaml) {
    const auto failed = [&target](const std::string& reason) {
        return fail(AppError::io(fmt::format("写入 environment.yml 失败 {}: {}", display(target), reason)));
    };
    // Asked before any folder is created, so a refused target leaves no new folders behind.
    if (const auto refusal = platform::refusal_to_write_at(target)) return failed(*refusal);
    // A bare file name has an empty parent, for which create_directories would report an error.
    if (const auto folder = target.parent_path(); !folder.empty()) {
        std::error_code error;
        // The error decides, not the returned bool, which is also false when the folder already
        // exists.
        if (fs::create_directories(folder, error); error) {
            return fail(AppError::io(fmt::format("无法创建导出目录 {}: {}", display(folder), error.message())));
        }
    }
    if (auto written = platform::write_file_no_follow(target, yaml); !written)
        return failed(written.error().code.message());
    return {};
}

}  // namespace

void describe(json::RecordSchema<ExportEnvPayload>& schema) {
    using T = ExportEnvPayload;
    // In the array form the first three places must be there, outputPath among them though it may
    // be empty of a value; the fourth, saveToDownloads, may be missing.
    constexpr std::size_t kRequiredValues = 3;
    schema.named("ExportEnvPayload", kModule,
                 "前端导出请求。环境名与 Python 路径构成双重键，防止导出沙箱外的同名环境。");
    schema.also_read_from_array(kRequiredValues);
    schema.field("envName", &T::env_name, "用户环境名称。");
    schema.field("pythonPath", &T::python_path, "环境内 Python 的绝对路径，须位于所导出的环境内。");
    schema.field("outputPath", &T::output_path, "要写入的文件路径；优先于 `saveToDownloads`。");
    schema.field("saveToDownloads", &T::save_to_downloads, "未给出 `outputPath` 时写入下载目录并在文件管理器中定位。")
        .defaulted();
}

void describe(json::RecordSchema<ExportEnvResult>& schema) {
    using T = ExportEnvResult;
    schema.named("ExportEnvResult", kModule, "导出结果摘要。");
    schema.field("yaml", &T::yaml, "清洗后的标准 environment.yml 全文。");
    schema.field("envName", &T::env_name, "写入 YAML `name:` 的环境名。");
    schema.field("sourcePlatform", &T::source_platform, "导出时本机的 conda 子目录；仅作注释元数据，从不作约束。");
    schema.field("packageCount", &T::package_count, "写入依赖的包数量：conda 条目加 pip 条目。");
    schema.field("channels", &T::channels, "写入的通道，按顺序。");
    schema.field("requestedOnly", &T::requested_only, "为 true 时仅列出用户请求的包；为 false 时为全部已装包的软钉。");
    schema.field("outputPath", &T::output_path, "写入文件的路径；未写文件时为 null。");
    schema.field("suggestedFilename", &T::suggested_filename, "建议的文件名，例如 `my_env.environment.yml`。");
}

// Text checks come first and the disk is touched after them. The folder is derived from the
// interpreter, its name is compared with the requested one, and its canonical form must be a
// private environment; then the interpreter itself must resolve to a place inside that folder's
// `bin`.
Result<fs::path> check_env_export_request(const ExportEnvPayload& payload) {
    const std::string name(text::trim(payload.env_name));
    if (name.empty()) return fail(AppError::conda("环境名称不能为空"));
    if (name.size() > kMaxEnvNameBytes) return fail(AppError::conda("环境名称过长"));
    // The comparison is exact and follows the trimming, so " base " is refused while "Base" goes
    // on to the later checks.
    if (name == "env" || name == "base" || name == "orbiquill") {
        return fail(AppError::conda("不能导出应用内置或 base 环境"));
    }
    const fs::path exe(text::trim(payload.python_path));
    if (exe.empty()) return fail(AppError::conda("pythonPath 不能为空，仅允许导出已确认的沙箱环境"));
    if (!exe.is_absolute()) return fail(AppError::conda("pythonPath 必须是绝对路径"));

    OQ_TRY_ASSIGN(const auto dir, env_dir_from_python_path(exe));
    OQ_TRY_ASSIGN(auto canonical, checked_env_dir(name, dir));
    if (!sandbox::is_private_env_path(canonical))
        return fail(AppError::conda("仅允许导出 Orbiquill 私有沙箱 envs/ 下的用户环境"));

    std::error_code error;
    auto resolved = fs::canonical(exe, error);
    // An interpreter that cannot be resolved is compared as given, so it then has to be spelled
    // with the canonical folder to pass.
    if (error) resolved = exe;
    if (!lies_in(resolved, canonical)) return fail(AppError::conda("pythonPath 不属于该私有环境，已拒绝导出"));
    // On this system the interpreter and its links all live in `bin`.
    const auto bin = canonical / "bin";
    // lies_in accepts the folder itself, hence the separate test: a pythonPath of
    // `/s/envs/demo/bin` gives the folder `/s/envs/demo` and would otherwise pass.
    if (resolved == bin || !lies_in(resolved, bin))
        return fail(AppError::conda("pythonPath 不在环境 bin/Scripts 目录内"));
    return canonical;
}

Result<ExportEnvResult> export_conda_environment(const ExportEnvPayload& payload, platform::Opener& opener) {
    OQ_TRY_ASSIGN(const auto dir, check_env_export_request(payload));
    OQ_TRY_ASSIGN(const auto info, scan_conda_environment(dir));
    auto manifest = build_export_manifest(info);
    auto yaml = render_env_yaml(manifest, true);
    // An environment "my env" is suggested as "my_env.environment.yml".
    auto file_name = portable_env_name(manifest.name) + ".environment.yml";

    std::optional<std::string> written;
    if (const auto target = output_target(payload, file_name)) {
        OQ_TRY(write_export(*target, yaml));
        // The file is already written, so failing to show it must not turn the export into an
        // error.
        std::ignore = opener.reveal(*target);
        written = display(*target);
    }
    const auto entries = manifest.conda_dependencies.size() + manifest.pip_dependencies.size();
    // Capped at the largest 32-bit value, because a plain cast would wrap around.
    const auto package_count =
        static_cast<std::uint32_t>(std::min<std::size_t>(entries, std::numeric_limits<std::uint32_t>::max()));
    // Logged before the result is built, since building it moves the name and platform out of the
    // manifest.
    logs::info(kExportEnvLogTarget, "已导出可移植环境 name={} packages={} requested_only={} platform={} out={}",
               manifest.name, package_count, manifest.requested_only, manifest.source_platform,
               written ? fmt::format("Some({})", text::debug_quote(*written)) : "None");
    return ExportEnvResult{
        .yaml = std::move(yaml),
        .env_name = std::move(manifest.name),
        .source_platform = std::move(manifest.source_platform),
        .package_count = package_count,
        .channels = std::move(manifest.channels),
        .requested_only = manifest.requested_only,
        .output_path = std::move(written),
        .suggested_filename = std::move(file_name),
    };
}

}  // namespace orbiquill::conda

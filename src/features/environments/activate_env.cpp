/*
 * Marks one private conda environment as active by writing two marker files into the sandbox root
 * that holds it, then opens a terminal for it. Activation and deactivation first pass through the
 * same identification, which turns a name and a Python path into a checked directory and its root.
 * Activating also removes the markers in the other sandbox roots, so that one environment is
 * active across volumes. The commands run this work as a job and then bring the saved default
 * environment in line with it.
 */
#include "features/environments/activate_env.h"

#include <fmt/format.h>

#include "commands/job.h"
#include "features/environments/activate_terminal.h"
#include "features/environments/env_target.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/atomic_file.h"
#include "platform/outside_file.h"
#include "platform/volumes.h"
#include "sandbox/env_name.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::activate_env";
// Holds the environment's name and a line feed; deactivation compares this file, not the snapshot,
// with the name it was given.
constexpr std::string_view kMarker = ".active_env";
// A marker holds one name; a larger file is not one.
constexpr std::size_t kMaxMarkerBytes = 64 * 1024;
constexpr std::string_view kSnapshot = ".active_env.json";

// The caller supplies the message for a blank path, since activation and deactivation word it
// differently.
Result<std::string> trimmed_python_path(std::string_view python_path, std::string_view empty_message) {
    const auto trimmed = text::trim(python_path);
    if (trimmed.empty()) return fail(AppError::conda(std::string(empty_message)));
    return std::string(trimmed);
}

// The snapshot's own layout: one key a line, indented by two, no line feed at the end.
std::string snapshot_text(std::string_view name, const std::string& prefix, const std::string& python) {
    // Dumping through Json adds the quotes and escapes, so a path such as C:\envs\lab1 is written
    // with doubled backslashes and the snapshot stays valid JSON.
    const auto string = [](std::string_view text) { return Json(text).dump(); };
    return fmt::format("{{\n  \"envName\": {},\n  \"prefix\": {},\n  \"pythonPath\": {}\n}}", string(name),
                       string(prefix), string(python));
}

// A link or file planted at the name is replaced, never written through.
IoResult<void> write_marker(const fs::path& path, std::string_view content) {
    constexpr auto kReadableByAll = fs::perms(0644);
    return platform::write_file_atomically(path, content, kReadableByAll)
        .map_error([](const platform::AtomicWriteError& error) { return error.code; });
}

// The two files belong together and are removed together. Errors are dropped because a root
// without markers is the usual case.
void remove_markers(const fs::path& root) {
    std::error_code ignored;
    fs::remove(root / kMarker, ignored);
    fs::remove(root / kSnapshot, ignored);
}

// What the checks yield: for /data/envs/lab1/bin/python, dir is /data/envs/lab1 and root is /data.
// The name is already trimmed.
struct EnvIdentity {
    std::string name;
    fs::path python;
    fs::path dir;
    fs::path root;
};

// The order matters: the directory is derived from the name and the Python path, the interpreter
// is then checked against that directory, and the root is taken from it last. The first failing
// step supplies the error.
Result<EnvIdentity> identify(std::string_view env_name, std::string_view python_path, std::string_view empty) {
    OQ_TRY_ASSIGN(auto name, validate_activate_name(env_name));
    OQ_TRY_ASSIGN(const auto python, trimmed_python_path(python_path, empty));
    OQ_TRY_ASSIGN(auto dir, resolve_env_dir_from_python(name, python));
    OQ_TRY(check_python_in_env(python, dir));
    OQ_TRY_ASSIGN(auto root, sandbox_root_of_env(dir));
    return EnvIdentity{std::move(name), python, std::move(dir), std::move(root)};
}

}  // namespace

void describe(json::RecordSchema<ActivateEnvPayload>& schema) {
    using T = ActivateEnvPayload;
    schema.named("ActivateEnvPayload", kModule, "前端激活入参：环境名 + python 路径双因子。");
    // In array form the values come without keys, so envName has to stay registered before
    // pythonPath.
    schema.also_read_from_array();
    schema.field("envName", &T::env_name, "用户环境名称（`…/envs/<name>` 的最后一级），例如 `lab1`。");
    schema.field("pythonPath", &T::python_path, "该环境的 Python 绝对路径；必须落在即将激活的私有 prefix 下。");
}

void describe(json::RecordSchema<DeactivateEnvPayload>& schema) {
    using T = DeactivateEnvPayload;
    schema.named("DeactivateEnvPayload", kModule,
                 "取消应用层激活标记入参（不关闭已打开的终端窗口；窗口内请用 `orbiquill_deactivate`）。");
    schema.also_read_from_array();
    schema.field("envName", &T::env_name, "用户环境名称，例如 `lab1`。");
    schema.field("pythonPath", &T::python_path, "该环境的 Python 绝对路径；用于定位卷上 Orbiquill 数据根。");
}

void describe(json::RecordSchema<ActivateEnvResult>& schema) {
    using T = ActivateEnvResult;
    schema.named("ActivateEnvResult", kModule, "激活结果。");
    schema.field("success", &T::success);
    schema.field("envName", &T::env_name);
    schema.field("prefix", &T::prefix);
    schema.field("pythonPath", &T::python_path);
    schema.field("terminalOpened", &T::terminal_opened, "是否已成功拉起带该环境 PATH 的终端窗口。");
    schema.field("terminalError", &T::terminal_error, "终端拉起失败时的说明（激活本身仍可能成功）。");
}

void describe(json::RecordSchema<DeactivateEnvResult>& schema) {
    using T = DeactivateEnvResult;
    schema.named("DeactivateEnvResult", kModule, "取消激活标记结果。");
    schema.field("success", &T::success);
    schema.field("envName", &T::env_name);
    schema.field("markersCleared", &T::markers_cleared, "是否确实清除了磁盘上的 `.active_env` 标记。");
}

// Returns the trimmed name as a copy of its own; callers should go on with that one, because the
// markers and the settings are compared with it.
Result<std::string> validate_activate_name(std::string_view name) {
    name = text::trim(name);
    // Has to come before the digit check below, which reads the first character and needs a name
    // that is not empty.
    if (name.empty()) return fail(AppError::conda("环境名称不能为空"));
    if (text::char_count(name) > sandbox::kMaxEnvNameLength) {
        return fail(AppError::conda(fmt::format("环境名称过长，请控制在 {} 个字符以内", sandbox::kMaxEnvNameLength)));
    }
    if (!text::is_alphanumeric_or(name, "_")) return fail(AppError::conda("环境名称仅允许字母、数字和下划线"));
    if (text::is_ascii_digit(name.front())) return fail(AppError::conda("环境名称不能以数字开头"));
    // These names are refused even if a directory of that name exists under envs.
    if (name == "env" || name == "base" || name == "orbiquill") {
        return fail(AppError::conda("不能激活应用内置或 base 环境，请选择私有用户环境"));
    }
    return std::string(name);
}

// Finding the directory is not enough: it also has to pass the check for private targets before it
// is handed out.
Result<fs::path> resolve_env_dir_from_python(std::string_view name, const fs::path& python) {
    OQ_TRY_ASSIGN(auto dir, resolve_env_dir_of(name, python, "拒绝激活符号链接形式的环境根目录"));
    OQ_TRY(check_private_env_target(dir));
    return dir;
}

// Expects a path that is already canonical, as the comparisons of its parent and root work on the
// path's text. Each rule has its own message, from the broadest (inside the private area) to the
// narrowest (a real conda environment).
Result<> check_private_env_target(const fs::path& canonical_dir) {
    if (!sandbox::is_private_env_path(canonical_dir) || !lies_in_present_sandbox(canonical_dir)) {
        return fail(AppError::conda("仅允许激活 Orbiquill 私有目录下的用户环境"));
    }
    if (is_welcome_env_path(canonical_dir)) return fail(AppError::conda("不能激活应用欢迎页内置 Python 沙箱"));
    if (canonical_dir == canonical_dir.root_path()) return fail(AppError::conda("环境路径缺少 envs 父目录"));
    // Accepts direct children of envs only: envs/lab1 passes, envs/lab1/sub does not, since its
    // parent is named lab1.
    if (canonical_dir.parent_path().filename() != "envs") {
        return fail(AppError::conda("仅允许激活私有 envs 下的一级用户环境"));
    }
    std::error_code error;
    // The overload with an error code does not throw; a directory that is missing or cannot be
    // examined counts as no conda environment.
    if (!fs::is_directory(canonical_dir / "conda-meta", error)) {
        return fail(AppError::conda("目标缺少 conda-meta，不是有效 Conda 环境"));
    }
    return {};
}

Result<> check_python_in_env(const fs::path& python, const fs::path& canonical_dir) {
    // Lying within the environment is not sufficient: an interpreter elsewhere in its tree is
    // refused as well, with a message of its own.
    switch (interpreter_place(python, canonical_dir)) {
        case InterpreterPlace::Outside: return fail(AppError::conda("pythonPath 不属于该私有环境，已拒绝激活"));
        case InterpreterPlace::Elsewhere: return fail(AppError::conda("pythonPath 不在环境 bin/Scripts 目录内"));
        case InterpreterPlace::InBin: break;
    }
    return {};
}

// Works on the path's text alone and goes up two levels: /data/envs/lab1 gives /data. It does not
// test that the middle part is called envs; check_private_env_target does that.
Result<fs::path> sandbox_root_of_env(const fs::path& env_dir) {
    if (!env_dir.has_parent_path() || env_dir == env_dir.root_path()) {
        return fail(AppError::conda("环境路径缺少 envs 父目录"));
    }
    const fs::path envs = env_dir.parent_path();
    // For /lab1 the parent is already the root path, so there is no level left to serve as data
    // root.
    if (envs == envs.root_path()) return fail(AppError::conda("环境路径缺少 Orbiquill 数据根"));
    return envs.parent_path();
}

// Best effort: nothing is reported, and the given root keeps its markers.
void clear_other_activation_markers(const fs::path& sandbox_root) {
    // Both sides are compared in canonical form, so the own root is recognised when the volume
    // list reaches it by another path. Otherwise the markers just written would be deleted.
    const fs::path own = canonical_or_same(sandbox_root);
    const fs::path data_root = sandbox::resolve_data_root();
    std::vector<fs::path> roots{data_root};
    // If the volumes cannot be listed, the data root alone is looked at and activation still goes
    // through.
    if (const auto volumes = platform::list_mounted_volumes(data_root)) {
        for (const auto& volume : *volumes) {
            if (auto root = sandbox::select_sandbox_root(volume.mount_paths)) roots.push_back(std::move(*root));
        }
    }
    for (const auto& root : roots) {
        if (!std::ranges::equal(canonical_or_same(root), own)) remove_markers(root);
    }
}

// Removes the markers only if they name this environment: with "lab2" in the file, a call for
// "lab1" changes nothing and returns false. A marker that is missing or cannot be read gives false
// too.
bool clear_activation_markers(const fs::path& sandbox_root, std::string_view env_name) {
    const auto content = platform::read_outside_file(sandbox_root / kMarker, kMaxMarkerBytes);
    // The trim takes off the line feed that activation writes after the name.
    if (!content || text::trim(*content) != env_name) return false;
    remove_markers(sandbox_root);
    return true;
}

// Meant for cleaning up, so a path without a usable root is passed over in silence. The markers of
// another environment in the same root stay.
void clear_markers_of_deleted_env(const fs::path& env_dir, std::string_view env_name) {
    if (const auto root = sandbox_root_of_env(env_dir)) std::ignore = clear_activation_markers(*root, env_name);
}

// Takes its payload by value, and fails only up to the writing of the two markers; what follows
// can no longer undo the activation.
Result<ActivateEnvResult> activate_env(ActivateEnvPayload payload) {
    OQ_TRY_ASSIGN(const auto env,
                  identify(payload.env_name, payload.python_path, "pythonPath 不能为空，仅允许激活已确认的私有环境"));
    // Stores the resolved interpreter path, which can differ from the one in the payload if that
    // goes through a link.
    const std::string python = display(canonical_or_same(env.python));
    const std::string prefix = display(env.dir);
    if (const auto made = ensure_directory(env.root); !made) {
        return fail(
            AppError::io(fmt::format("无法创建 Orbiquill 数据目录 {}: {}", display(env.root), made.error().message())));
    }
    const fs::path marker = env.root / kMarker;
    if (const auto written = write_marker(marker, env.name + '\n'); !written) {
        return fail(AppError::io(fmt::format("写入激活标记失败 {}: {}", display(marker), written.error().message())));
    }
    const fs::path snapshot = env.root / kSnapshot;
    if (const auto written = write_marker(snapshot, snapshot_text(env.name, prefix, python)); !written) {
        return fail(AppError::io(fmt::format("写入激活快照失败 {}: {}", display(snapshot), written.error().message())));
    }
    // Comes after both writes, so a failed write leaves the markers in the other roots as they
    // were.
    clear_other_activation_markers(env.root);

    ActivateEnvResult result{.env_name = env.name, .prefix = prefix, .python_path = python};
    // A terminal that does not open is reported in the result and logged, but the environment
    // counts as active all the same.
    if (const auto launched = launch_activate_terminal(env.dir, env.name); launched) {
        result.terminal_opened = true;
    } else {
        result.terminal_error = launched.error().fmt_display();
        logs::warn(kActivateLogTarget, "环境已激活，但拉起终端失败: {}", *result.terminal_error);
    }
    logs::info(kActivateLogTarget, "已激活私有环境 name={} prefix={} python={} terminal_opened={}", env.name, prefix,
               python, result.terminal_opened);
    return result;
}

// Runs the same checks as activation, so the environment must still exist with its conda-meta.
// Finding no matching marker is not an error; markers_cleared tells the difference.
Result<DeactivateEnvResult> deactivate_env(DeactivateEnvPayload payload) {
    OQ_TRY_ASSIGN(const auto env, identify(payload.env_name, payload.python_path,
                                           "pythonPath 不能为空，仅允许取消已确认的私有环境激活标记"));
    const bool cleared = clear_activation_markers(env.root, env.name);
    logs::info(kActivateLogTarget, "已取消激活标记 name={} markers_cleared={}", env.name, cleared);
    return DeactivateEnvResult{.env_name = env.name, .markers_cleared = cleared};
}

Result<ActivateEnvResult> activate_conda_environment_cmd(const ActivateEnvPayload& payload,
                                                         config::GlobalConfigState& config) {
    OQ_TRY_ASSIGN(auto result, run_job("激活环境任务异常终止", [&] { return activate_env(payload); }));
    // Saved after the activation, with the trimmed name from the result and not the payload's
    // text.
    const auto saved =
        config.update([&](config::AppSettings& settings) { settings.conda.default_environment = result.env_name; });
    // The markers are in place by now and are not taken back, so this error means that just the
    // default setting was not saved.
    if (!saved) {
        logs::warn(kActivateLogTarget, "默认环境设置保存失败，激活标记已写入 prefix={} terminal_opened={}",
                   result.prefix, result.terminal_opened);
        return fail(saved.error());
    }
    return result;
}

Result<DeactivateEnvResult> deactivate_conda_environment_cmd(const DeactivateEnvPayload& payload,
                                                             config::GlobalConfigState& config) {
    OQ_TRY_ASSIGN(auto result, run_job("取消激活任务异常终止", [&] { return deactivate_env(payload); }));
    // Goes by the setting and not by markers_cleared, so a default that names this environment is
    // cleared even when no marker was found. Looking at a snapshot first spares an update when
    // another environment is the default.
    if (config.snapshot().conda.default_environment == result.env_name) {
        OQ_TRY(config.update([&](config::AppSettings& settings) {
            // Checked again inside the update, because the default may have been changed since the
            // snapshot was taken and a newer choice must not be cleared.
            if (settings.conda.default_environment == result.env_name) settings.conda.default_environment.clear();
        }));
    }
    return result;
}

}  // namespace orbiquill::conda

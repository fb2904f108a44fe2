/*
 * Finds the conda environment that counts as active on one volume, by gathering names or paths
 * from several sources and accepting one only when a folder with conda-meta backs it. The process
 * variables come in as a map, so detection depends on its arguments and the disk rather than
 * reading the process environment itself. A source that yields nothing, or a name without a
 * matching folder, passes control to the next one. Name sources share one lookup, which builds an
 * ordered candidate list and takes the first folder that qualifies.
 */
#include "features/discovery/detect_activated_conda.h"

#include <vector>

#include "features/discovery/detect_hardware.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/outside_file.h"
#include "platform/system.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_layout.h"
#include "sandbox/volumes.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr std::string_view kLogTarget = "detect_activated_conda";
// A marker holds one name; a larger file is not one.
constexpr std::size_t kMaxMarkerBytes = 64 * 1024;
constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::detect_activated_conda";

// current_process_environment copies just these three variables; another one read from the map
// must be added there too, or it will look unset.
constexpr std::string_view kCondaPrefix = "CONDA_PREFIX";
constexpr std::string_view kCondaDefaultEnv = "CONDA_DEFAULT_ENV";
constexpr std::string_view kMambaDefaultEnv = "MAMBA_DEFAULT_ENV";

// The error_code overload keeps a missing or unreadable folder from throwing; it simply counts as
// no environment.
bool has_conda_meta(const fs::path& directory) {
    std::error_code error;
    return fs::is_directory(directory / "conda-meta", error);
}

// CONDA_PREFIX, when it lies on the volume.
std::optional<fs::path> prefix_on_volume(const ProcessEnvironment& environment, std::string_view volume_name) {
    const auto prefix = read_env_var_nonempty(environment, kCondaPrefix);
    if (!prefix) return std::nullopt;
    const auto holder = volume_name_of_path(*prefix);
    if (!holder || *holder != volume_name) return std::nullopt;
    return fs::path(*prefix);
}

// A blank or non-UTF-8 CONDA_DEFAULT_ENV counts as unset, so the mamba variable still gets its
// turn.
std::optional<std::string> default_env_name(const ProcessEnvironment& environment) {
    if (auto name = read_env_var_nonempty(environment, kCondaDefaultEnv)) return name;
    return read_env_var_nonempty(environment, kMambaDefaultEnv);
}

// Only the first line counts: "ml\r\nold" gives "ml", and a file that starts with an empty line
// gives no name even if a later line holds one. Without a newline, find returns npos and the whole
// content is the line.
std::optional<std::string> marker_name(const fs::path& sandbox_root) {
    const auto content = platform::read_outside_file(sandbox_root / ".active_env", kMaxMarkerBytes);
    if (!content) return std::nullopt;
    std::string_view line(*content);
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto name = text::trim(line);
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

ActivatedCondaResult found(std::string_view volume_name, std::string name, const fs::path& prefix,
                           std::string_view source) {
    // Logged before the return, which moves name away.
    logs::info(kLogTarget, "卷 {} 激活环境 name={} prefix={} source={}", volume_name, name, display(prefix), source);
    return {.volume_name = std::string(volume_name),
            .is_activated = true,
            .env_name = std::move(name),
            .prefix = display(prefix),
            .source = std::string(source)};
}

}  // namespace

void describe(json::RecordSchema<DetectActivatedCondaArgs>& schema) {
    schema.named("DetectActivatedCondaArgs", kModule, " 前端入参：物理卷名称。");
    schema.also_read_from_array();
    schema.field("volumeName", &DetectActivatedCondaArgs::volume_name);
}

void describe(json::RecordSchema<ActivatedCondaResult>& schema) {
    using T = ActivatedCondaResult;
    schema.named("ActivatedCondaResult", kModule, " 指定卷上的「当前激活环境」探测结果。");
    schema.field("volumeName", &T::volume_name);
    schema.field("isActivated", &T::is_activated, " 该卷上是否有可识别的激活环境。");
    schema.field("envName", &T::env_name, " 激活环境名称；未激活或不在该卷时为 `null`。");
    schema.field("prefix", &T::prefix, " 激活环境 prefix 绝对路径（若可解析）。");
    // These values mirror the literals that detect_activated_conda puts into source; a new source
    // has to be listed here as well.
    schema.field("source", &T::source,
                 " 命中来源：`conda_prefix` | `conda_default_env` | `settings` | `active_env_file` | `none`");
}

ProcessEnvironment current_process_environment() {
    ProcessEnvironment environment;
    for (const auto name : {kCondaPrefix, kCondaDefaultEnv, kMambaDefaultEnv}) {
        const std::string key(name);
        // Values are stored raw; trimming and the UTF-8 check happen on reading, in
        // read_env_var_nonempty.
        if (auto value = platform::environment_variable(key.c_str())) environment.emplace(key, std::move(*value));
    }
    return environment;
}

std::optional<std::string> read_env_var_nonempty(const ProcessEnvironment& environment, std::string_view name) {
    const auto found = environment.find(name);
    if (found == environment.end() || !text::is_valid_utf8(found->second) || text::is_blank(found->second)) {
        return std::nullopt;
    }
    return std::string(text::trim(found->second));
}

std::string env_name_from_prefix(const fs::path& prefix) {
    fs::path path = prefix.lexically_normal();
    // lexically_normal keeps a trailing separator, which leaves the filename empty. Stepping to
    // the parent turns "/opt/conda/envs/ml/" into ".../envs/ml", so the name is "ml" and not
    // "base".
    if (!path.has_filename()) path = path.parent_path();
    const std::string name = path.filename().string();
    // A prefix outside envs, such as "/opt/miniconda3", is taken for the root environment, and so
    // is a folder name that is not valid UTF-8.
    if (path.parent_path().filename() == "envs" && !name.empty() && text::is_valid_utf8(name)) return name;
    return "base";
}

std::optional<fs::path> find_env_dir_with_conda_meta(std::span<const fs::path> candidates) {
    for (const auto& candidate : candidates) {
        if (has_conda_meta(candidate)) return candidate;
    }
    return std::nullopt;
}

// The order of the pushes is the order of preference, since the first candidate with conda-meta
// wins.
std::optional<fs::path> find_named_env_dir(std::string_view name, const fs::path& sandbox_root,
                                           std::span<const fs::path> mount_paths, std::string_view volume_name,
                                           const ProcessEnvironment& environment) {
    std::vector<fs::path> candidates;
    // The prefix joins only if its derived name equals the wanted one; a prefix outside an envs
    // folder therefore matches "base" alone.
    if (const auto prefix = prefix_on_volume(environment, volume_name);
        prefix && env_name_from_prefix(*prefix) == name) {
        candidates.push_back(*prefix);
    }
    candidates.push_back(sandbox_root / "envs" / name);
    // Both names also stand for the sandbox's own environment, which is resolved separately from
    // the envs folder.
    if (name == "base" || name == "orbiquill") {
        candidates.push_back(sandbox::resolve_sandbox_env(sandbox_root));
        candidates.push_back(sandbox::resolve_sandbox_env(sandbox::resolve_data_root()));
    }
    for (const auto& mount_path : mount_paths) {
        if (sandbox::is_system_drive_root(mount_path)) continue;
        candidates.push_back(mount_path / sandbox::kSandboxFolderName / "envs" / name);
        // Unlike above, "orbiquill" gets no such candidate on the mount paths.
        if (name == "base")
            candidates.push_back(sandbox::resolve_sandbox_env(mount_path / sandbox::kSandboxFolderName));
    }
    return find_env_dir_with_conda_meta(candidates);
}

Result<ActivatedCondaResult> detect_activated_conda(std::string_view volume_name, std::string_view default_environment,
                                                    const ProcessEnvironment& environment) {
    const std::string volume(text::trim(volume_name));
    if (volume.empty()) return fail(AppError::conda("卷名称不能为空"));
    OQ_TRY_ASSIGN(const auto mount_paths, sandbox::resolve_volume_mount_paths(volume));
    OQ_TRY_ASSIGN(const auto sandbox_root, sandbox::volume_sandbox_root(volume));
    logs::info(kLogTarget, "探测卷 {} 上的激活环境 data_dir={}", volume, display(sandbox_root));

    // A prefix on this volume without conda-meta is not an answer; the search goes on with the
    // names.
    if (const auto prefix = prefix_on_volume(environment, volume); prefix && has_conda_meta(*prefix)) {
        // The name variables win over the folder name; with both unset, a prefix ending in
        // "envs/ml" reports "ml".
        return found(volume, default_env_name(environment).value_or(env_name_from_prefix(*prefix)), *prefix,
                     "conda_prefix");
    }
    const auto look_up = [&](const std::string& name) {
        return find_named_env_dir(name, sandbox_root, mount_paths, volume, environment);
    };
    if (const auto name = default_env_name(environment)) {
        if (const auto directory = look_up(*name)) return found(volume, *name, *directory, "conda_default_env");
    }
    // The setting is trimmed first, so one of blanks alone is skipped like an empty one.
    if (const std::string setting(text::trim(default_environment)); !setting.empty()) {
        if (const auto directory = look_up(setting)) return found(volume, setting, *directory, "settings");
    }
    if (const auto name = marker_name(sandbox_root)) {
        if (const auto directory = look_up(*name)) return found(volume, *name, *directory, "active_env_file");
    }
    logs::info(kLogTarget, "卷 {} 上未发现激活的 Conda 环境", volume);
    // Finding nothing is a successful result: is_activated keeps its default false, and name and
    // prefix stay empty.
    return ActivatedCondaResult{.volume_name = volume, .source = "none"};
}

}  // namespace orbiquill::conda

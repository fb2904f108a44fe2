// The import's request, its preparation and its command.
#include <fmt/format.h>

#include <atomic>
#include <charconv>

#include "features/environments/env_manifest_cleaning.h"
#include "features/environments/env_task.h"
#include "features/environments/import_env.h"
#include "features/environments/import_env_task.h"
#include "features/packages/package_name.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/atomic_file.h"
#include "platform/process_table.h"
#include "platform/system.h"
#include "sandbox/env_name.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::import_env";
// Only fills in the refusal message. What is accepted depends on name_valid_for_sandbox, so
// changing this number alone changes no rule.
constexpr std::size_t kNameLimitShown = 10;

constexpr std::string_view kImportFolder = ".import";
constexpr std::string_view kManifestSuffix = ".environment.yml";
// Longer than any write of a manifest takes.
constexpr std::chrono::minutes kWriteGrace{10};

// "<name>.<pid>-<n>.environment.yml": the process and its count of imports make each task's file its own.
std::string own_manifest_name(std::string_view env_name) {
    // Atomic, since imports may be planned on several threads at once. The first import of "demo"
    // in process 4120 gets "demo.4120-1.environment.yml"; manifest_owner takes this form apart
    // again, so the two must change together.
    static std::atomic<std::uint64_t> count{0};
    return fmt::format("{}.{}-{}{}", env_name, platform::process_id(), ++count, kManifestSuffix);
}

template <class Number>
bool whole_number(std::string_view text, Number& number) {
    const auto* end = text.data() + text.size();
    // from_chars stops quietly at the first character that doesn't fit, so "12x" would give 12;
    // comparing `stop` with the end refuses it. Overflow comes back as an error.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && error == std::errc() && stop == end;
}

// The process that wrote a manifest of ours, or 0 for "<name>.environment.yml", which earlier versions wrote;
// nothing for other names.
std::optional<int> manifest_owner(std::string_view file_name) {
    // Traced: "demo.4120-7.environment.yml" loses its suffix, splits at the first dot into "demo"
    // and "4120-7", and yields 4120.
    if (!file_name.ends_with(kManifestSuffix)) return std::nullopt;
    file_name.remove_suffix(kManifestSuffix.size());
    const auto dot = file_name.find('.');
    const auto name = file_name.substr(0, dot);
    // The validator can hand back a name that differs from its input, so only a name it returns
    // unchanged counts as ours. This keeps the cleanup off files that merely share the suffix.
    if (const auto valid = sandbox::validate_env_name(name); !valid || *valid != name) return std::nullopt;
    if (dot == std::string_view::npos) return 0;
    const auto identity = file_name.substr(dot + 1);
    const auto dash = identity.find('-');
    int pid = 0;
    std::uint64_t count = 0;
    // The count is checked for form only. A pid of 0 is refused because 0 already means "no owner
    // recorded", which the cleanup treats as stale.
    if (dash == std::string_view::npos || !whole_number(identity.substr(0, dash), pid) ||
        !whole_number(identity.substr(dash + 1), count) || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// `message` is a format string filled with the folder and then the reason. fmt::runtime skips the
// compile-time check, so a malformed one throws only when a folder can't be made.
Result<> ensure_folder(const fs::path& folder, std::string_view message) {
    if (const auto made = ensure_directory(folder); !made) {
        return fail(AppError::io(fmt::format(fmt::runtime(message), display(folder), made.error().message())));
    }
    return {};
}

}  // namespace

void describe(json::RecordSchema<ImportEnvPayload>& schema) {
    using T = ImportEnvPayload;
    schema.named("ImportEnvPayload", kModule, "异步导入并创建的入参。");
    schema.also_read_from_array();
    schema.field("volumeName", &T::volume_name, "接收环境的卷名称（与卷扫描给出的名称一致）。");
    schema.field("filePath", &T::file_path, "yml 文件的绝对路径；与 `yamlText` 二选一，`yamlText` 优先。");
    schema.field("yamlText", &T::yaml_text, "yml 全文。");
    schema.field("envNameOverride", &T::env_name_override, "覆盖环境名；清单中的名称不符合沙箱规则时必须提供。");
}

std::vector<std::string> import_pip_specs(const std::vector<EnvDependency>& dependencies) {
    std::vector<std::string> specs;
    for (const auto& [name, version] : dependencies) {
        // A package that the index knows under another name comes from it without a local label ("+cpu").
        const auto distribution = pip_distribution_name(name);
        // "pytorch" at "2.3.1+cpu" becomes "torch==2.3.1". Without a "+", find gives npos and the
        // whole version stays.
        const auto pin =
            distribution == name ? std::string_view(version) : std::string_view(version).substr(0, version.find('+'));
        // With no version left, the bare name lets pip choose one.
        specs.push_back(pin.empty() ? distribution : fmt::format("{}=={}", distribution, pin));
    }
    return specs;
}

// Input is read, cleaned and its name checked before the disk is touched, so a refused manifest
// leaves no folders behind. A later failure may leave the folders made up to then.
Result<ImportEnvPlan> import_conda_environment(const ImportEnvPayload& payload) {
    OQ_TRY_ASSIGN(const auto yaml, read_env_yml_input(payload.yaml_text, payload.file_path));
    OQ_TRY_ASSIGN(const auto cleaned, read_env_manifest(yaml, payload.env_name_override));
    if (!cleaned.name_valid_for_sandbox) {
        return fail(AppError::conda(
            fmt::format("环境名「{}」不符合沙箱规则，请通过 envNameOverride 指定合法名称（最长 {}，字母数字下划线）",
                        cleaned.original_name, kNameLimitShown)));
    }
    const auto& manifest = cleaned.manifest;
    // The id holds the name but not the volume, so imports of "demo" into two volumes share
    // "import-conda-env-demo".
    ImportEnvPlan plan{.task_id = "import-conda-env-" + manifest.name, .env_name = manifest.name};

    OQ_TRY_ASSIGN(plan.sandbox_root, sandbox::volume_sandbox_root(payload.volume_name));
    OQ_TRY(ensure_folder(plan.sandbox_root / "envs", "无法在卷上创建 Orbiquill/envs 目录 {}: {}"));
    OQ_TRY_ASSIGN(plan.micromamba, sandbox::resolve_sandbox_micromamba(plan.sandbox_root));
    OQ_TRY_ASSIGN(const auto mamba_root, sandbox::ensure_mamba_root(plan.sandbox_root));
    plan.prefix = plan.sandbox_root / "envs" / plan.env_name;
    std::error_code error;
    // fs::exists follows links and reports a dangling one as absent, hence the second test. The
    // task looks again once it holds the lock, as the prefix may appear in between.
    if (fs::exists(plan.prefix, error) || something_at(plan.prefix)) {
        return fail(AppError::conda(fmt::format("该卷沙箱中已存在名为 '{}' 的环境，请更换名称", plan.env_name)));
    }
    const auto import_dir = plan.sandbox_root / kImportFolder;
    OQ_TRY(ensure_folder(import_dir, "无法创建导入缓存目录 {}: {}"));
    // ensure_folder alone doesn't settle that this is a real directory. symlink_status doesn't
    // follow links, so a link here is refused; otherwise manifests would be written wherever it
    // points.
    if (fs::symlink_status(import_dir, error).type() != fs::file_type::directory) {
        const auto reason = std::make_error_code(std::errc::too_many_symbolic_link_levels).message();
        return fail(AppError::io(fmt::format("无法创建导入缓存目录 {}: {}", display(import_dir), reason)));
    }
    // false spares the files named for this process, since its other imports may still be using
    // them.
    remove_import_leftovers(plan.sandbox_root, false);
    // Only the name is chosen here; the file appears once the task is registered.
    plan.manifest_path = import_dir / own_manifest_name(plan.env_name);
    plan.manifest_text = render_env_yaml(manifest, false);

    for (const auto& warning : cleaned.warnings) logs::info(kImportEnvLogTarget, "清洗警告: {}", warning);
    // --override-channels sets aside channels from the user's configuration, leaving those added
    // below. Their order is kept because it sets their priority.
    plan.args = {"create", "-y", "-p", display(plan.prefix), "-f", display(plan.manifest_path), "--override-channels"};
    for (const auto& channel : manifest.channels) plan.args.insert(plan.args.end(), {"-c", channel});
    // Points micromamba at the sandbox's own root instead of one the user may have set up
    // elsewhere.
    plan.env = {{"MAMBA_ROOT_PREFIX", display(mamba_root)}};
    plan.pip_specs = import_pip_specs(manifest.pip_dependencies);
    logs::info(kImportEnvLogTarget, "准备导入环境 task_id={} volume={} prefix={} yml={} deps={}", plan.task_id,
               payload.volume_name, display(plan.prefix), display(plan.manifest_path),
               manifest.conda_dependencies.size());
    return plan;
}

Result<> write_import_manifest(const ImportEnvPlan& plan) {
    // Relies on `.import` existing, which import_conda_environment sees to while planning.
    if (const auto written = platform::write_file_atomically(plan.manifest_path, plan.manifest_text); !written) {
        return fail(AppError::io(
            fmt::format("写入清洗清单失败 {}: {}", display(plan.manifest_path), written.error().code.message())));
    }
    return {};
}

void remove_import_leftovers(const fs::path& sandbox_root, bool at_start) {
    const auto folder = sandbox_root / kImportFolder;
    std::error_code error;
    // A missing folder means there is nothing to do, and a link is not followed, so nothing
    // outside the sandbox gets deleted.
    if (fs::symlink_status(folder, error).type() != fs::file_type::directory) return;
    const auto stale = [at_start](int owner) {
        // A file with our own pid may belong to a running import. At start-up it can only come
        // from an earlier process that had the same id.
        if (owner == platform::process_id()) return at_start;
        // If the system has given a dead owner's pid to another program, the file stays until a
        // cleanup after that program ends.
        return owner == 0 || !platform::process_exists(owner);
    };
    // Cleanup is best effort: an unreadable folder counts as empty, and a file that can't be
    // removed is skipped without failing the import.
    for (const auto& entry : list_directory(folder).value_or(std::vector<fs::path>())) {
        const auto owner = manifest_owner(entry.filename().string());
        if (!owner || !stale(*owner) || fs::symlink_status(entry, error).type() != fs::file_type::regular) continue;
        if (fs::remove(entry, error)) logs::info(kImportEnvLogTarget, "已清理残留的导入清单 {}", display(entry));
    }
    // A write of this process may be under way; one that began before the start-up is not.
    const auto cutoff = at_start ? std::chrono::system_clock::now() : std::chrono::system_clock::now() - kWriteGrace;
    for (const auto& left : platform::remove_abandoned_temporary_files(folder, cutoff)) {
        logs::info(kImportEnvLogTarget, "已清理残留的导入临时文件 {}", display(left));
    }
}

Result<executor::StartCliTaskResponse> import_conda_environment_cmd(App& app, const ImportEnvPayload& payload,
                                                                    executor::CliTaskRegistry& registry) {
    OQ_TRY_ASSIGN(auto plan, import_conda_environment(payload));
    // Only a registered import writes its manifest, so a refused one never replaces the file of a running one.
    OQ_TRY_ASSIGN(auto registration, registry.register_task(plan.task_id));
    OQ_TRY(write_import_manifest(plan));
    // Copied before the plan moves into the lambda, as the answer still needs it.
    auto task_id = plan.task_id;
    // `mutable` lets the body move the captures on into the task. `app` is held by reference and
    // must outlive it. The caller gets the id without waiting; the outcome arrives as events.
    app.runtime().spawn([&app, plan = std::move(plan), registration = std::move(registration)]() mutable {
        run_import_env_task(app, std::move(registration), std::move(plan));
    });
    return executor::StartCliTaskResponse{std::move(task_id)};
}

}  // namespace orbiquill::conda

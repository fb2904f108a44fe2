/*
 * Turns a request that names one of two tools into a background child process. The tool's path and
 * environment come from settings or the data root, then the working directory and the registry
 * have their say, and a failure at one of these steps is returned before anything is spawned. What
 * passes is packed into a CliCommandSpec and moved into a job on the app's runtime, so the caller
 * gets back only the task id.
 */
#include "features/toolchain/cli_task.h"

#include "executor/engine.h"
#include "executor/log.h"
#include "json/codec.h"
#include "logs/redact.h"
#include "overrides.h"
#include "sandbox/locations.h"
#include "util/text.h"

namespace orbiquill::welcome {
namespace {

using executor::CliCommandSpec;
using executor::CliTaskRegistry;
using executor::kLogTarget;
using executor::StartCliTaskResponse;

constexpr const char* kModule = "orbiquill_lib::executor::commands";

struct ResolvedTool {
    fs::path program;
    platform::EnvironmentPairs env;

    // A blank setting adds no pair at all, so the child is not given the variable with an empty
    // value. A value of " demo " is added as "demo".
    void set_unless_blank(std::string name, std::string_view value) {
        if (!text::is_blank(value)) env.emplace_back(std::move(name), text::trim(value));
    }
};

Result<ResolvedTool> resolve_micromamba(const config::CondaConfig& settings) {
    const auto root = sandbox::resolve_data_root();
    ResolvedTool tool{sandbox::resolve_micromamba_exe(root), {sandbox::mamba_root_variable(root)}};
    if (!is_file(tool.program)) return fail(AppError::conda("内置 micromamba 未就绪，请先完成欢迎页环境安装"));
    tool.set_unless_blank("CONDA_DEFAULT_ENV", settings.default_environment);
    return tool;
}

// The checks run from empty to relative to missing, so that each case gets its own message. A
// relative path is refused because its meaning would depend on the current directory of the
// process.
Result<ResolvedTool> resolve_gcloud(const config::GCloudConfig& settings) {
    const fs::path path = text::trim(settings.executable_path);
    if (path.empty()) return fail(AppError::gcloud("未配置 gcloud 可执行路径，请先在设置中填写"));
    if (!path.is_absolute())
        return fail(AppError::config("gcloud 路径必须是绝对路径: " + logs::echo_input(display(path))));
    if (!is_file(path)) return fail(AppError::config("gcloud 可执行文件不存在: " + logs::echo_input(display(path))));

    // Canonicalising follows symbolic links, so the name check below and the task itself both use
    // the link's target. It needs an existing path, which is why is_file comes first.
    std::error_code error;
    ResolvedTool tool{fs::canonical(path, error)};
    if (error)
        return fail(AppError::config(
            fmt::format("无法解析 gcloud 路径 {}: {}", logs::echo_input(display(path)), error.message())));
    if (!text::contains(text::to_ascii_lower(tool.program.filename().string()), "gcloud")) {
        logs::warn(kLogTarget, "gcloud 路径文件名未包含预期关键字，仍允许执行: {}", display(tool.program));
    }
    tool.set_unless_blank("CLOUDSDK_CORE_PROJECT", settings.current_project);
    tool.set_unless_blank("CLOUDSDK_CORE_ACCOUNT", settings.active_account);
    return tool;
}

// Whatever is not Micromamba goes to gcloud, so a new CliTool value needs a branch of its own
// here.
Result<ResolvedTool> resolve_cli_tool(CliTool tool, const config::AppSettings& settings) {
    return tool == CliTool::Micromamba ? resolve_micromamba(settings.conda) : resolve_gcloud(settings.gcloud);
}

// A success that holds nullopt means no directory was asked for; a named directory that does not
// exist is an error.
Result<std::optional<fs::path>> resolve_working_directory(const std::optional<std::string>& cwd) {
    if (!cwd || text::is_blank(*cwd)) return std::nullopt;
    std::error_code ignored;
    if (!fs::is_directory(*cwd, ignored)) return fail(AppError::config("工作目录不存在: " + logs::echo_input(*cwd)));
    return fs::path(*cwd);
}

// In the result, nullopt stands for no limit. An absent value takes the default, 90 gives 90
// seconds, and 0 gives nullopt. A number too large for the seconds type also gives nullopt,
// because converting it could wrap to a negative limit.
std::optional<std::chrono::seconds> resolve_timeout(std::optional<std::uint64_t> seconds) {
    if (!seconds) return overrides::kDefaultStepTimeout.resolve();
    if (*seconds == 0 || !std::in_range<std::chrono::seconds::rep>(*seconds)) return std::nullopt;
    return std::chrono::seconds(*seconds);
}

}  // namespace

void describe(json::EnumSchema<CliTool>& schema) {
    schema.named("CliTool", kModule,
                 "仅允许启动配置中登记过的工具，禁止前端任意指定可执行文件。\n\n"
                 "`micromamba`: 应用内置 micromamba（兼容旧前端传 `conda`）。");
    schema.variant("conda", CliTool::Micromamba);
    schema.variant("micromamba", CliTool::Micromamba);
    schema.variant("gcloud", CliTool::Gcloud);
    schema.also_read_from_object();
}

Result<StartCliTaskResponse> start_cli_task(App& app, const std::string& task_id, CliTool tool,
                                            std::vector<std::string> args, const std::optional<std::string>& cwd,
                                            std::optional<std::uint64_t> timeout_secs,
                                            config::GlobalConfigState& config, CliTaskRegistry& registry) {
    if (text::is_blank(task_id)) return fail(AppError::config("task_id 不能为空"));
    OQ_TRY_ASSIGN(auto resolved, resolve_cli_tool(tool, config.snapshot()));
    OQ_TRY_ASSIGN(auto directory, resolve_working_directory(cwd));
    // Registration comes last, so a request refused for its tool or directory never touches the
    // registry.
    OQ_TRY_ASSIGN(auto registration, registry.register_task(task_id));

    CliCommandSpec step{.task_id = task_id,
                        .program = std::move(resolved.program),
                        .args = std::move(args),
                        .env = std::move(resolved.env),
                        .cwd = std::move(directory),
                        .timeout = resolve_timeout(timeout_secs)};
    // The job owns the step and the registration, since this function returns before the job ends.
    // `app` is held by reference and must outlive the job. The result is dropped because the
    // caller has already been answered.
    app.runtime().spawn([&app, step = std::move(step), registration = std::move(registration)]() mutable {
        std::ignore = executor::run_cli_task(app, step, registration);
    });
    return StartCliTaskResponse{task_id};
}

}  // namespace orbiquill::welcome

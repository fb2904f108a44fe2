/*
 * Bootstraps a volume that has no conda executable: it installs the toolchain first and then hands
 * over to the ordinary environment creation. The installation runs inside the command call and
 * reports through events, whereas the creation runs as a registered task whose id is the answer.
 * The creation request is therefore built and checked before the installation starts.
 */
#include "features/environments/add_conda_and_env.h"

#include "json/codec.h"
#include "logs/crash.h"
#include "logs/log.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::add_conda_and_env";

// A failed emit is only logged, so a lost progress event does not stop the installation.
void report_progress(App& app, double fraction, std::string_view message, bool is_env_exists) {
    const auto emitted = app.emit("welcome-env-progress",
                                  {{"progress", fraction}, {"message", message}, {"isEnvExists", is_env_exists}});
    if (!emitted) logs::warn(kAddCondaAndEnvLogTarget, "推送 welcome-env-progress 失败: {}", emitted.error());
}

}  // namespace

void describe(json::RecordSchema<CreateCondaAndEnvPayload>& schema) {
    using T = CreateCondaAndEnvPayload;
    schema.named("CreateCondaAndEnvPayload", kModule, "前端入参：无 exe 引导安装 + 在选中卷创建环境。");
    schema.also_read_from_array();
    schema.field("isExe", &T::is_exe, "必须为 `false`：表示当前卷未发现 conda/mamba/micromamba 可执行文件。");
    schema.field("volumeName", &T::volume_name, "当前选中的物理卷名称。");
    schema.field("envName", &T::env_name, "环境名称，例如 `lab1`；最多 10 个字符，仅允许字母、数字与下划线。");
    schema.field("pythonVersion", &T::python_version, "Python 版本，例如 `3.10` / `3.11` / `3.12`。");
    schema.field("channels", &T::channels, "镜像通道；空或未传时默认 `[\"conda-forge\"]`。");
    schema.field("initialPackages", &T::initial_packages, "创建时顺带安装的包（纯包名）。");
    schema.field("pytorchVariant", &T::pytorch_variant, "Windows 安装 `pytorch` 时的变体：`cpu` | `cuda`。");
}

Result<welcome::WelcomeEnvInitResult> create_conda_and_env_toolchain_blocking(App& app) {
    // std::ref is needed because bind_front stores its arguments by value; with it the callback
    // works on the caller's App, which must outlive the call.
    return welcome::init_welcome_environment(std::bind_front(report_progress, std::ref(app)),
                                             app.runtime().stop_token());
}

Result<executor::StartCliTaskResponse> create_conda_and_env_cmd(App& app, const CreateCondaAndEnvPayload& payload,
                                                                executor::CliTaskRegistry& registry) {
    if (payload.is_exe) return fail(AppError::conda("当前卷已存在 Conda 可执行文件，请直接创建环境"));
    logs::info(kAddCondaAndEnvLogTarget, "卷上无 Conda 可执行文件，先安装欢迎页工具链再创建环境 volume={} env={}",
               payload.volume_name, payload.env_name);
    // Filled by position, so the order must follow the fields of CreateEnvPayload. The first three
    // are all strings, and swapping them would still compile.
    const CreateEnvPayload create{payload.volume_name, payload.env_name,         payload.python_version,
                                  payload.channels,    payload.initial_packages, payload.pytorch_variant};
    // The checked request is thrown away; the call is here so that a bad name, version or package
    // fails before the long installation. The volume is not looked at yet, so a problem with it
    // shows up only afterwards, in plan_create_env.
    OQ_TRY(check_create_request(create));

    // A placeholder, since the variable must exist outside the try block; it is overwritten, or
    // the function returns, before anything reads it.
    Result<welcome::WelcomeEnvInitResult> installed = fail(AppError::other(""));
    try {
        installed = create_conda_and_env_toolchain_blocking(app);
    } catch (...) {
        return fail(AppError::other("欢迎页环境安装任务异常终止: " + logs::current_exception_reason()));
    }
    if (!installed) return fail(installed.error());
    logs::info(kAddCondaAndEnvLogTarget, "欢迎页工具链就绪，开始在卷 {} 创建用户环境 env={}", payload.volume_name,
               payload.env_name);
    return create_conda_environment_cmd(app, create, registry);
}

}  // namespace orbiquill::conda

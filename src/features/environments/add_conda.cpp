/*
 * Turns a front-end request into a micromamba command line and starts the background task that
 * runs it. The command calls add_conda, which makes the plan, registers its task id and hands plan
 * and registration to run_create_env_task. Planning first checks the payload by itself and only
 * then resolves the volume's sandbox and creates folders in it. Failures up to the registration go
 * back to the caller as an error; what goes wrong later is reported by the task.
 */
#include "features/environments/add_conda.h"

#include <fmt/format.h>

#include <algorithm>

#include "features/discovery/python_version.h"
#include "features/environments/add_conda_task.h"
#include "features/environments/add_pytorch.h"
#include "features/environments/env_task.h"
#include "features/environments/pip_installer.h"
#include "features/packages/geo_catalog.h"
#include "features/packages/package_name.h"
#include "json/codec.h"
#include "logs/log.h"
#include "platform/folders.h"
#include "sandbox/env_name.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::add_conda";
// Entries must be lower case, because normalize_channels lowers its input before comparing. The
// list is also printed in the refusal message.
constexpr std::array<std::string_view, 2> kChannelWhitelist{"conda-forge", "defaults"};

// The spec must not be empty, since front() and begin() + 1 need a first character;
// validate_package_specs skips blanks before calling. The first character must be a letter or
// digit, so an entry like "-c" cannot reach a command line as an option. "scikit-learn" passes,
// "numpy==1.26" fails on '=' and "a..b" on the double dot.
bool is_accepted_package_spec(std::string_view spec) {
    const auto is_later = [](char c) { return text::is_ascii_alphanumeric(c) || c == '-' || c == '.' || c == '_'; };
    return spec.size() <= kMaxPackageNameBytes && text::is_ascii_alphanumeric(spec.front()) &&
           std::all_of(spec.begin() + 1, spec.end(), is_later) && !text::contains(spec, "..");
}

// Compares with the exact lower-case name, which is enough because validate_package_specs has
// already lowered the names.
void erase_pytorch(std::vector<std::string>& names) {
    std::erase(names, "pytorch");
}

void append_once(std::vector<std::string>& names, std::string_view name) {
    if (std::ranges::find(names, name) == names.end()) names.emplace_back(name);
}

// micromamba writes the environment and its package cache into these folders; one it cannot write would end it with
// no word of the folder.
Result<> check_writable(const fs::path& folder) {
    if (platform::is_writable(folder)) return {};
    return fail(AppError::io(fmt::format("沙箱目录不可写，无法创建环境: {}", display(folder))));
}

}  // namespace

void describe(json::RecordSchema<CreateEnvPayload>& schema) {
    using T = CreateEnvPayload;
    schema.named("CreateEnvPayload", kModule, "前端创建环境入参（与 `add_conda.vue` 对齐）。");
    schema.also_read_from_array();
    schema.field("volumeName", &T::volume_name, "当前选中的物理卷名称（与 `scan_disks` / `scan_conda` 一致）。");
    schema.field("envName", &T::env_name, "环境名称，例如 `lab1`；最多 10 个字符，仅允许字母、数字与下划线。");
    schema.field("pythonVersion", &T::python_version, "Python 版本，例如 `3.10` / `3.11` / `3.12`。");
    schema.field("channels", &T::channels, "镜像通道；空或未传时默认 `[\"conda-forge\"]`。仅允许白名单。");
    schema.field("initialPackages", &T::initial_packages,
                 "创建时顺带安装的包，例如 `[\"numpy\", \"pandas\"]`（纯包名）。");
    schema.field("pytorchVariant", &T::pytorch_variant, "Windows 安装 `pytorch` 时的变体：`cpu` | `cuda`。");
}

// A missing or empty list gets the default, but a blank entry inside a list is an error, unlike in
// validate_package_specs. {" Defaults ", "conda-forge", "defaults"} gives {"defaults",
// "conda-forge"}.
Result<std::vector<std::string>> normalize_channels(const std::optional<std::vector<std::string>>& channels) {
    if (!channels || channels->empty()) return std::vector<std::string>{"conda-forge"};
    std::vector<std::string> result;
    for (const auto& entry : *channels) {
        const auto channel = text::to_ascii_lower(text::trim(entry));
        if (channel.empty()) return fail(AppError::conda("通道名称不能为空"));
        if (std::ranges::find(kChannelWhitelist, channel) == kChannelWhitelist.end()) {
            return fail(AppError::conda(
                fmt::format("不支持的通道 '{}'，仅允许: {}", channel, fmt::join(kChannelWhitelist, ", "))));
        }
        // The first mention fixes a channel's place, and that order becomes the order of the -c
        // options, which micromamba reads as priority.
        append_once(result, channel);
    }
    return result;
}

// One bad entry refuses the whole list. {" NumPy ", "", "pandas"} gives {"numpy", "pandas"}.
Result<std::vector<std::string>> validate_package_specs(const std::optional<std::vector<std::string>>& packages) {
    std::vector<std::string> names;
    if (!packages) return names;
    for (const auto& entry : *packages) {
        const auto spec = text::trim(entry);
        if (spec.empty()) continue;
        if (!is_accepted_package_spec(spec)) {
            return fail(AppError::conda(fmt::format("包名非法（仅允许字母数字与 ._-）: {}", spec)));
        }
        names.push_back(text::to_ascii_lower(spec));
    }
    return names;
}

std::pair<std::vector<std::string>, std::vector<std::string>> split_conda_pip_packages(
    const std::vector<std::string>& names) {
    std::pair<std::vector<std::string>, std::vector<std::string>> split;
    for (const auto& name : names) (is_pypi_only_package(name) ? split.second : split.first).push_back(name);
    // The pip step runs with the new environment's own interpreter, so micromamba has to install
    // pip there first. A pip the user asked for is not added twice.
    if (!split.second.empty()) append_once(split.first, "pip");
    return split;
}

Result<CreateEnvRequest> check_create_request(const CreateEnvPayload& payload) {
    CreateEnvRequest request;
    OQ_TRY_ASSIGN(request.env_name, sandbox::validate_env_name(payload.env_name));
    request.python_version = text::trim(payload.python_version);
    if (!is_supported_python_version(request.python_version)) {
        return fail(AppError::conda(fmt::format("不支持的 Python 版本 '{}'，可选: {}", request.python_version,
                                                fmt::join(kSupportedPythonVersions, ", "))));
    }
    OQ_TRY_ASSIGN(request.channels, normalize_channels(payload.channels));
    OQ_TRY_ASSIGN(const auto names, validate_package_specs(payload.initial_packages));
    std::tie(request.conda_packages, request.pip_packages) = split_conda_pip_packages(names);

    // Searched in the unsplit names, so it does not matter which list the split chose. The name is
    // then erased from both lists, because create_env_steps installs PyTorch in a step of its own.
    request.install_pytorch = std::ranges::find(names, "pytorch") != names.end();
    erase_pytorch(request.conda_packages);
    erase_pytorch(request.pip_packages);
    if (request.install_pytorch) {
        // Only validity counts here: the parsed variant is dropped, the plan carries the raw text
        // and the task parses it again. Without pytorch among the packages the variant goes
        // unchecked.
        OQ_TRY(cuda::parse_pytorch_variant(payload.pytorch_variant));
        append_once(request.conda_packages, "pip");
    }
    return request;
}

// The payload is checked before the disk is touched, so a request refused there leaves no folders
// behind. A failure further down leaves the folders made so far in place.
Result<CreateEnvPlan> plan_create_env(const CreateEnvPayload& payload) {
    OQ_TRY_ASSIGN(auto request, check_create_request(payload));
    // Only pip_packages is moved out; request still supplies the Python version, channels and
    // conda packages for the arguments below.
    CreateEnvPlan plan{.env_name = request.env_name,
                       .pip_packages = std::move(request.pip_packages),
                       .pytorch_variant = payload.pytorch_variant,
                       .install_pytorch = request.install_pytorch};
    OQ_TRY_ASSIGN(plan.data_dir, sandbox::volume_sandbox_root(payload.volume_name));
    if (const auto made = ensure_directory(plan.data_dir / "envs"); !made) {
        return fail(AppError::io(
            fmt::format("无法在卷上创建 Orbiquill/envs 目录 {}: {}", display(plan.data_dir), made.error().message())));
    }
    OQ_TRY_ASSIGN(plan.program, sandbox::resolve_sandbox_micromamba(plan.data_dir));
    OQ_TRY_ASSIGN(const auto mamba_root, sandbox::ensure_mamba_root(plan.data_dir));
    OQ_TRY(check_writable(plan.data_dir / "envs"));
    OQ_TRY(check_writable(mamba_root));

    plan.prefix = plan.data_dir / "envs" / plan.env_name;
    // Answers early, before a task exists. CreateTask::run looks again under the sandbox lock,
    // since another task may create the same prefix in between.
    if (something_at(plan.prefix)) {
        return fail(AppError::conda(fmt::format("该卷沙箱中已存在名为 '{}' 的环境，请更换名称", plan.env_name)));
    }
    OQ_TRY_ASSIGN(plan.pip_index_url, pypi_index_url());
    OQ_TRY_ASSIGN(plan.torch_index_base, cuda::torch_index_base());

    // For Python 3.11, the default channel and numpy the arguments end in python=3.11
    // --override-channels -c conda-forge numpy. The -y keeps micromamba from waiting for a
    // confirmation, and --override-channels makes it ignore channels from configuration files, so
    // only the whitelisted ones count.
    plan.args = {"create", "-y", "-p", display(plan.prefix), "python=" + request.python_version, "--override-channels"};
    for (const auto& channel : request.channels) plan.args.insert(plan.args.end(), {"-c", channel});
    plan.args.insert(plan.args.end(), request.conda_packages.begin(), request.conda_packages.end());
    plan.env = {{"MAMBA_ROOT_PREFIX", display(mamba_root)}};
    // Built from the environment name alone, so lab1 gives create-conda-env-lab1 on whichever
    // volume it is created.
    plan.task_id = "create-conda-env-" + plan.env_name;
    logs::info(kAddCondaLogTarget, "准备创建环境 task_id={} volume={} data_dir={} prefix={} program={} args={}",
               plan.task_id, payload.volume_name, display(plan.data_dir), display(plan.prefix), display(plan.program),
               text::debug_list(plan.args));
    return plan;
}

Result<std::string> add_conda(App& app, executor::CliTaskRegistry& registry, const CreateEnvPayload& payload) {
    OQ_TRY_ASSIGN(auto plan, plan_create_env(payload));
    OQ_TRY_ASSIGN(auto registration, registry.register_task(plan.task_id));
    // Copied before the lambda moves the plan away, because the id is still needed for the answer.
    auto task_id = plan.task_id;
    // The task owns plan and registration, and mutable lets it move them on. app is held by
    // reference and must outlive the task.
    app.runtime().spawn([&app, plan = std::move(plan), registration = std::move(registration)]() mutable {
        run_create_env_task(app, std::move(registration), std::move(plan));
    });
    return task_id;
}

Result<executor::StartCliTaskResponse> create_conda_environment_cmd(App& app, const CreateEnvPayload& payload,
                                                                    executor::CliTaskRegistry& registry) {
    OQ_TRY_ASSIGN(auto task_id, add_conda(app, registry, payload));
    return executor::StartCliTaskResponse{std::move(task_id)};
}

}  // namespace orbiquill::conda

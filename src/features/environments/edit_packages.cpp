/*
 * Turns a desired list of packages into an ordered plan of micromamba and pip steps, and starts
 * the task that runs it. edit_packages checks the request and the target, takes stock of the
 * prefix, computes the difference and splits it by installer; the PyTorch helpers then adjust the
 * lists and add steps of their own. Planning changes no package, but it can create folders in the
 * sandbox. Errors found here go straight back to the caller, before a task is registered. The plan
 * is then moved into the background task, which owns it from there on.
 */
#include "features/environments/edit_packages.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "features/discovery/site_packages.h"
#include "features/environments/add_conda.h"
#include "features/environments/pip_installer.h"
#include "features/environments/remove_pytorch.h"
#include "features/packages/geo_catalog.h"
#include "json/codec.h"
#include "logs/log.h"
#include "sandbox/env_name.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

using cuda::PackageEditStep;
using cuda::PackageEditStepKind;

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::edit_packages";
constexpr std::array<std::string_view, 6> kProtectedPackages{"pip",        "python", "setuptools",
                                                             "micromamba", "conda",  "wheel"};

bool holds(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

bool holds_ignoring_case(const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::any_of(names,
                               [&](const std::string& each) { return text::equals_ignore_ascii_case(each, name); });
}

void append_once(std::vector<std::string>& names, std::string_view name) {
    if (!holds(names, name)) names.emplace_back(name);
}

// Keeps the first occurrence of each name, so the requested order survives into the install
// arguments.
std::vector<std::string> without_repeats(std::vector<std::string> names) {
    std::vector<std::string> unique;
    for (auto& name : names) append_once(unique, name);
    return unique;
}

// Merges conda records with what site-packages holds, so a package put there by pip also counts as
// installed. The separate copy keeps the conda names fixed while pip names are added to
// `installed`.
std::set<std::string> installed_names(const fs::path& prefix) {
    auto installed = installed_conda_names(prefix / "conda-meta");
    const auto conda_names = installed;
    for (auto& entry : scan_site_packages(prefix, conda_names)) installed.insert(std::move(entry.name));
    return installed;
}

// Looks for the exact argument "torch" in pip install steps; uninstall steps do not count.
bool installs_torch(const std::vector<PackageEditStep>& steps) {
    return std::ranges::any_of(steps, [](const PackageEditStep& step) {
        return step.kind == PackageEditStepKind::PipInstall && holds(step.args, "torch");
    });
}

}  // namespace

void describe(json::RecordSchema<AddPackagesPayload>& schema) {
    using T = AddPackagesPayload;
    schema.named("AddPackagesPayload", kModule, "按期望状态编辑环境中的包。");
    schema.also_read_from_array();
    schema.field("volumeName", &T::volume_name, "环境所在的物理卷名称（与 `scan_disks` 一致）。");
    schema.field("envName", &T::env_name, "环境名称。");
    schema.field("packages", &T::packages, "环境应包含的全部受管包；空数组表示卸载所有受管包。");
    schema.field("channels", &T::channels, "镜像通道；空或未传时默认 `[\"conda-forge\"]`。仅允许白名单。");
    schema.field("pytorchVariant", &T::pytorch_variant, "`packages` 含 `pytorch` 时的变体：`cpu` | `cuda`。");
}

bool is_protected_package(std::string_view name) {
    return std::ranges::any_of(kProtectedPackages,
                               [&](std::string_view each) { return text::equals_ignore_ascii_case(each, name); });
}

std::set<std::string> installed_conda_names(const fs::path& conda_meta) {
    std::set<std::string> names;
    std::error_code error;
    // A directory that cannot be opened gives an empty set, and an error midway ends the walk with
    // the names read so far; neither is reported to the caller.
    for (fs::directory_iterator it(conda_meta, error), end; !error && it != end; it.increment(error)) {
        const auto file_name = it->path().filename().string();
        // conda-meta also holds files that are not package records, such as `history`; the
        // extension filters them out.
        if (it->path().extension() != ".json" || !text::is_valid_utf8(file_name)) continue;
        if (auto name = cuda::read_conda_record_name(it->path())) names.insert(std::move(*name));
    }
    return names;
}

// Decides what an edit may remove. Packages outside the catalogue, such as libraries pulled in as
// dependencies, are left out, so their absence from the request does not get them uninstalled.
std::set<std::string> manageable_installed_names(const std::set<std::string>& installed) {
    std::set<std::string> managed;
    for (const auto& name : installed) {
        if (find_catalog_package(name) && !is_protected_package(name)) managed.insert(name);
    }
    return managed;
}

// For requested [b, a], installed {b, c, d} and managed {b, c}, `a` is installed and `c` removed;
// `d` is not managed and stays. Names are compared exactly, so all three inputs must use the same
// spelling.
Result<std::pair<std::vector<std::string>, std::vector<std::string>>> compute_package_diff(
    const std::vector<std::string>& requested, const std::set<std::string>& installed,
    const std::set<std::string>& managed) {
    std::pair<std::vector<std::string>, std::vector<std::string>> diff;
    for (const auto& name : requested) {
        if (!installed.contains(name)) diff.first.push_back(name);
    }
    for (const auto& name : managed) {
        // The protection is tested here as well, so it holds whatever set the caller passes as
        // `managed`.
        if (!holds(requested, name) && !is_protected_package(name)) diff.second.push_back(name);
    }
    // Counts both directions: 40 installs and 30 removals make 70 and are refused, although a
    // request of 40 names is within the limit.
    if (diff.first.size() + diff.second.size() > kMaxEditedPackages) {
        return fail(AppError::conda(fmt::format("单次变更包数过多（安装 {} + 卸载 {} > {}）", diff.first.size(),
                                                diff.second.size(), kMaxEditedPackages)));
    }
    return diff;
}

std::pair<std::vector<std::string>, std::vector<std::string>> partition_pip_only(
    const std::vector<std::string>& names) {
    std::pair<std::vector<std::string>, std::vector<std::string>> parts;
    for (const auto& name : names) (is_pypi_only_package(name) ? parts.second : parts.first).push_back(name);
    return parts;
}

std::vector<std::string> micromamba_remove_args(const fs::path& prefix, const std::vector<std::string>& names) {
    std::vector<std::string> args{"remove", "-y", "-p", display(prefix)};
    args.insert(args.end(), names.begin(), names.end());
    return args;
}

// With --override-channels only the channels given by `-c` are searched, not those of a user's
// configuration; leaving it out would let packages in from channels the request did not name. `-y`
// answers the prompt, which a background task could not.
std::vector<std::string> micromamba_install_args(const fs::path& prefix, const std::vector<std::string>& channels,
                                                 const std::vector<std::string>& names) {
    std::vector<std::string> args{"install", "-y", "-p", display(prefix), "--override-channels"};
    for (const auto& channel : channels) args.insert(args.end(), {"-c", channel});
    args.insert(args.end(), names.begin(), names.end());
    return args;
}

Result<> validate_edit_target(const fs::path& prefix, std::string_view env_name, const fs::path& sandbox_root) {
    std::error_code error;
    if (fs::status(prefix, error).type() == fs::file_type::not_found || error) {
        return fail(AppError::conda(fmt::format("环境 '{}' 不存在，请先创建环境", env_name)));
    }
    if (!lies_in_sandbox_envs(prefix, sandbox_root)) {
        return fail(AppError::conda("拒绝向非沙箱环境安装包: " + display(canonical_or_weak(prefix))));
    }
    if (!fs::is_directory(prefix / "conda-meta", error)) {
        return fail(AppError::conda(fmt::format("环境 '{}' 不完整（缺少 conda-meta），无法编辑包", env_name)));
    }
    // The checks above follow links, so a link to another environment of the same sandbox passes
    // them. symlink_status looks at the entry itself and refuses it, or the edit would change the
    // environment the link points to.
    if (fs::symlink_status(prefix, error).type() == fs::file_type::symlink) {
        return fail(AppError::conda("环境路径不能是符号链接: " + display(prefix)));
    }
    return {};
}

Result<EditPackagesPlan> edit_packages(const AddPackagesPayload& payload) {
    EditPackagesPlan plan;
    OQ_TRY_ASSIGN(plan.env_name, sandbox::validate_env_name(payload.env_name));
    OQ_TRY_ASSIGN(const auto channels, normalize_channels(payload.channels));
    OQ_TRY_ASSIGN(auto requested, validate_package_specs(payload.packages));
    // Repeats go before the count is checked, so 65 entries with one duplicate come to 64 and
    // pass.
    requested = without_repeats(std::move(requested));
    if (requested.size() > kMaxEditedPackages) {
        return fail(
            AppError::conda(fmt::format("单次最多编辑 {} 个包，当前为 {}", kMaxEditedPackages, requested.size())));
    }
    const auto volume = text::trim(payload.volume_name);
    if (volume.empty()) return fail(AppError::conda("卷名称不能为空"));
    OQ_TRY_ASSIGN(plan.sandbox_root, sandbox::volume_sandbox_root(volume));
    OQ_TRY_ASSIGN(plan.micromamba, sandbox::resolve_sandbox_micromamba(plan.sandbox_root));
    OQ_TRY_ASSIGN(const auto mamba_root, sandbox::ensure_mamba_root(plan.sandbox_root));
    // The name is joined to the path only after validate_env_name has accepted it.
    plan.prefix = plan.sandbox_root / "envs" / plan.env_name;
    OQ_TRY(validate_edit_target(plan.prefix, plan.env_name, plan.sandbox_root));

    const auto installed = installed_names(plan.prefix);
    OQ_TRY_ASSIGN(auto diff, compute_package_diff(requested, installed, manageable_installed_names(installed)));
    auto [conda_install, pip_install] = partition_pip_only(diff.first);
    auto [conda_remove, pip_remove] = partition_pip_only(diff.second);

    const bool wanted = holds(requested, "pytorch");
    cuda::add_pytorch_conda_removals(conda_remove, plan.prefix, wanted);
    // Called once for the ordinary pip packages and again for PyTorch; append_once keeps `pip`
    // from being listed twice. Both calls must come before the micromamba install step is built
    // from conda_install, or the pip steps could run without pip.
    const auto needs_pip = [&] {
        if (installed.contains("pip")) return;
        append_once(conda_install, "pip");
        std::ignore = ensure_pip_cache_dir(plan.sandbox_root);
    };
    // Tested before pytorch is taken out of the list, so a pip list holding nothing but pytorch
    // still brings in pip.
    if (!pip_install.empty()) needs_pip();
    // PyTorch gets its steps from add_pytorch below. Left in these lists, it would be handled a
    // second time by the ordinary pip steps.
    std::erase(pip_install, "pytorch");
    std::erase(pip_remove, "pytorch");
    OQ_TRY_ASSIGN(const auto torch_base, cuda::torch_index_base());
    OQ_TRY_ASSIGN(auto torch,
                  cuda::add_pytorch(conda_install, plan.prefix, payload.pytorch_variant, wanted, torch_base));
    // conda_remove may already name some of these in another case, and a package should appear
    // once in the remove command.
    for (const auto& name : torch.conda_leftover) {
        if (!holds_ignoring_case(conda_remove, name)) conda_remove.push_back(name);
    }
    const bool torch_pip_install = std::ranges::any_of(
        torch.steps, [](const PackageEditStep& step) { return step.kind == PackageEditStepKind::PipInstall; });
    if (torch_pip_install) needs_pip();

    // The steps run in the order they are added: conda removals, conda installs, pip removals, pip
    // installs, then PyTorch. Conda installs precede the pip steps because they may supply the pip
    // those steps use. No program is set here, which edit_step_to_command reads as micromamba.
    if (!conda_remove.empty()) {
        plan.steps.push_back({micromamba_remove_args(plan.prefix, conda_remove),
                              {},
                              std::nullopt,
                              PackageEditStepKind::MicromambaRemove});
    }
    if (!conda_install.empty()) {
        plan.steps.push_back({micromamba_install_args(plan.prefix, channels, conda_install),
                              {},
                              std::nullopt,
                              PackageEditStepKind::MicromambaInstall});
    }
    // A failed lookup is kept, not returned at once, so an edit that needs only micromamba can go
    // on without an interpreter.
    const auto python = find_env_python(plan.prefix);
    const auto pip_env = pip_child_env(plan.sandbox_root);
    if (!pip_remove.empty() || !pip_install.empty()) {
        if (!python) return fail(python.error());
        OQ_TRY_ASSIGN(const auto index_url, pypi_index_url());
        if (!pip_remove.empty()) {
            plan.steps.push_back({pip_uninstall_args(pip_remove), pip_env, *python, PackageEditStepKind::PipUninstall});
        }
        if (!pip_install.empty()) {
            plan.steps.push_back(
                {pip_install_args(pip_install, index_url), pip_env, *python, PackageEditStepKind::PipInstall});
        }
    }
    for (auto& step : torch.steps) {
        const bool is_pip =
            step.kind == PackageEditStepKind::PipUninstall || step.kind == PackageEditStepKind::PipInstall;
        // Fills in only what add_pytorch left open; an environment or program it set itself is
        // kept.
        if (is_pip && step.env.empty()) step.env = pip_env;
        if (is_pip && !step.program && python) step.program = *python;
        plan.steps.push_back(std::move(step));
    }
    // Asking for the state the environment already has is reported as an error, so no empty task
    // is started.
    if (plan.steps.empty()) return fail(AppError::conda("包列表无变更：没有需要安装或卸载的包"));

    logs::info(kEditPackagesLogTarget,
               "准备编辑包 task_id={} volume={} data_dir={} prefix={} install={} remove={} program={} steps={}",
               "edit-conda-pkgs-" + plan.env_name, volume, display(plan.sandbox_root), display(plan.prefix),
               text::debug_list(diff.first), text::debug_list(diff.second), display(plan.micromamba),
               plan.steps.size());
    plan.packages = diff.first;
    // The difference goes by name, so changing an installed pytorch from cpu to cuda does not show
    // in it. Since the steps do install torch, pytorch is added here to be reported and verified
    // with the rest.
    if (installs_torch(plan.steps) && !holds(plan.packages, "pytorch"))
        plan.packages.insert(plan.packages.begin(), "pytorch");
    plan.removed = std::move(diff.second);
    plan.requested = std::move(requested);
    // Built from the environment name alone, so repeated edits of one environment bring the same
    // id to the registry.
    plan.task_id = "edit-conda-pkgs-" + plan.env_name;
    plan.env = {{"MAMBA_ROOT_PREFIX", display(mamba_root)}};
    return plan;
}

Result<executor::StartCliTaskResponse> add_conda_packages_cmd(App& app, const AddPackagesPayload& payload,
                                                              executor::CliTaskRegistry& registry) {
    OQ_TRY_ASSIGN(auto plan, edit_packages(payload));
    OQ_TRY_ASSIGN(auto registration, registry.register_task(plan.task_id));
    // Copied first, because the plan is moved into the closure and the response still needs the
    // id.
    auto task_id = plan.task_id;
    // `app` is captured by reference and must outlive the task. The closure owns the plan and the
    // registration, and is mutable so that it can move both on.
    app.runtime().spawn([&app, plan = std::move(plan), registration = std::move(registration)]() mutable {
        run_edit_packages_task(app, std::move(registration), std::move(plan));
    });
    return executor::StartCliTaskResponse{std::move(task_id)};
}

}  // namespace orbiquill::conda

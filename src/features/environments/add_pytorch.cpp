/*
 * Works out which pip steps bring an environment's torch to the wanted state and returns them as
 * argument lists for a consumer to run. add_pytorch first reads what the prefix holds, then
 * settles the variant from the request or, failing that, from the installed build, and last lines
 * up uninstall, install and probe in that order. The parsing, index and argument helpers feed
 * those steps. No state is kept between calls, so a plan is only as current as the prefix was when
 * it was read.
 */
#include "features/environments/add_pytorch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "features/environments/pip_installer.h"
#include "features/environments/remove_pytorch.h"
#include "features/environments/torch_probe.h"
#include "logs/log.h"
#include "overrides.h"
#include "util/text.h"

namespace orbiquill::cuda {
namespace {

// Compared after trimming and lower-casing, so CUDA-12.1 matches as well. The number is not kept:
// 11.8 and 12.8 both become Cuda, and torch_index_url then gives /whl/cu124 for either.
constexpr std::array<std::string_view, 16> kCudaForms{
    "cuda",    "11.8",    "12.1",    "12.4",      "12.6",      "12.8",      "cuda118",   "cuda121",
    "cuda124", "cuda126", "cuda128", "cuda-11.8", "cuda-12.1", "cuda-12.4", "cuda-12.6", "cuda-12.8"};

const std::vector<std::string> kTorchCandidates{"torch", "pytorch"};

std::optional<std::string> pip_torch_version(const fs::path& prefix) {
    return conda::find_pip_package_version(prefix, kTorchCandidates);
}

// Needs an interpreter that has been found. The removal branch of add_pytorch fills its step by
// hand because the interpreter may be absent there.
PackageEditStep python_step(PackageEditStepKind kind, std::vector<std::string> args, const fs::path& python,
                            platform::EnvironmentPairs env = {}) {
    return {std::move(args), std::move(env), python, kind};
}

}  // namespace

std::string_view variant_debug_name(PyTorchVariant variant) {
    return variant == PyTorchVariant::Cpu ? "Cpu" : "Cuda";
}

Result<PyTorchVariant> parse_pytorch_variant(const std::optional<std::string>& text) {
    if (!text || text::is_blank(*text)) return fail(AppError::conda("请明确选择 PyTorch 变体（CPU 或 CUDA 版本）"));
    const auto form = text::to_ascii_lower(text::trim(*text));
    if (form == "cpu") return PyTorchVariant::Cpu;
    if (std::ranges::find(kCudaForms, form) != kCudaForms.end()) return PyTorchVariant::Cuda;
    if (form == "auto") return fail(AppError::conda("已取消自动检测，请明确选择 CPU 或 CUDA"));
    return fail(AppError::conda(fmt::format("不支持的 PyTorch 变体 '{}'，请选择 CPU 或 CUDA", form)));
}

// Trailing slashes go because torch_index_url appends a path that starts with one; a base ending
// in two slashes would otherwise yield three before "whl".
Result<std::string> torch_index_base() {
    OQ_TRY_ASSIGN(std::string base, overrides::kTorchIndexBase.resolve());
    while (base.ends_with('/')) base.pop_back();
    return base;
}

std::string torch_index_url(PyTorchVariant variant, std::string_view index_base) {
    return fmt::format("{}{}", index_base, variant == PyTorchVariant::Cpu ? "/whl/cpu" : "/whl/cu124");
}

// --index-url replaces pip's default index instead of adding to it, so the variant is decided by
// the index path alone while the requirement stays a bare "torch".
std::vector<std::string> pip_install_torch_args(PyTorchVariant variant, std::string_view index_base) {
    return {"-m",          "pip",
            "install",     "--no-input",
            "--no-user",   "--disable-pip-version-check",
            "--index-url", torch_index_url(variant, index_base),
            "torch"};
}

// Without -y pip would ask for confirmation and wait for an answer.
std::vector<std::string> pip_uninstall_torch_args() {
    return {"-m", "pip", "uninstall", "-y", "--disable-pip-version-check", "torch"};
}

std::vector<std::string> verify_torch_build(PyTorchVariant variant) {
    return {"-c", std::string(variant == PyTorchVariant::Cpu ? kCpuTorchProbe : kCudaTorchProbe)};
}

// PYTHONNOUSERSITE keeps the user's own site-packages out of the probe, so a torch installed there
// cannot pass for the one in the environment.
platform::EnvironmentPairs torch_probe_env() {
    return {{"PYTHONNOUSERSITE", "1"}, {"PYTHONPATH", ""}};
}

// CUDA marks are tested first, so a text with both marks counts as Cuda. A build such as py311_0
// has neither and gives nullopt, which leaves the decision to the caller's other evidence.
InstalledTorchBuild classify_torch_build(std::string_view build) {
    const auto lower = text::to_ascii_lower(build);
    if (text::contains(lower, "cuda") || text::contains(lower, "+cu")) return PyTorchVariant::Cuda;
    if (text::contains(lower, "cpu")) return PyTorchVariant::Cpu;
    return std::nullopt;
}

// A torch version known to pip decides alone; the conda records are read only when pip has none.
InstalledTorchBuild detect_installed_torch_build(const fs::path& prefix) {
    if (const auto version = pip_torch_version(prefix)) {
        const auto lower = text::to_ascii_lower(*version);
        if (text::contains(lower, "+cpu")) return PyTorchVariant::Cpu;
        if (text::contains(lower, "+cu") || text::contains(lower, "cu11") || text::contains(lower, "cu12")) {
            return PyTorchVariant::Cuda;
        }
        return PyTorchVariant::Cpu;
    }
    InstalledTorchBuild cuda_package;
    InstalledTorchBuild pytorch;
    bool cpu_mark = false;
    std::error_code error;
    // The error_code overloads do not throw: without a conda-meta directory the loop is skipped,
    // and a failure midway ends it with the marks gathered so far.
    for (fs::directory_iterator it(prefix / "conda-meta", error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".json") continue;
        const auto stem = it->path().stem().string();
        const auto record = split_conda_record_stem(stem);
        if (!record) continue;
        if (record->name == "pytorch-cuda" && !text::is_blank(record->version)) cuda_package = PyTorchVariant::Cuda;
        // The first pytorch record that can be classified wins; one that gave nullopt leaves the
        // slot open for a later record.
        if (record->name == "pytorch" && !pytorch) pytorch = classify_torch_build(record->build);
        if (record->name == "cpuonly") cpu_mark = true;
        if (record->name == "pytorch-mutex" && text::contains(text::to_ascii_lower(record->build), "cpu")) {
            cpu_mark = true;
        }
    }
    // Ranked after the loop because directory order is unspecified: pytorch-cuda outranks the
    // build of pytorch itself, and the CPU marks count only when neither spoke.
    if (cuda_package) return cuda_package;
    if (pytorch) return pytorch;
    if (cpu_mark) return PyTorchVariant::Cpu;
    return std::nullopt;
}

Result<PyTorchPipPlan> add_pytorch(std::vector<std::string>& conda_specs, const fs::path& prefix,
                                   const std::optional<std::string>& variant, bool wanted,
                                   std::string_view index_base) {
    // Done before anything can fail, so the caller's list has lost "pytorch" even when an error is
    // returned.
    std::erase(conda_specs, "pytorch");
    PyTorchPipPlan plan{find_pytorch_conda_records(prefix), {}};
    const bool present = pip_torch_version(prefix).has_value();

    if (!wanted) {
        if (present) {
            // A missing interpreter is no error when removing: the step goes out without a
            // program. The install path below fails instead.
            const auto python = conda::find_env_python(prefix);
            plan.steps.push_back({pip_uninstall_torch_args(),
                                  {},
                                  python ? std::optional(*python) : std::nullopt,
                                  PackageEditStepKind::PipUninstall});
        }
        return plan;
    }

    PyTorchVariant chosen{};
    if (variant && !text::is_blank(*variant)) {
        OQ_TRY_ASSIGN(chosen, parse_pytorch_variant(variant));
    } else if (const auto installed = detect_installed_torch_build(prefix)) {
        chosen = *installed;
    } else {
        return fail(AppError::conda("请明确选择 PyTorch 变体（CPU 或 CUDA 版本）"));
    }
    // An installed build that is unknown never counts as changed. With a CUDA pytorch from conda
    // only and no variant given, chosen is Cuda, present and changed are false, and install is
    // true because pip has no torch yet.
    const auto installed = detect_installed_torch_build(prefix);
    const bool changed = installed && *installed != chosen;
    const bool install = !present || changed;
    logs::info(kAddPytorchLogTarget,
               "PyTorch pip 步骤 prefix={} present={} changed={} install={} variant={} conda_leftover={}",
               display(prefix), present, changed, install, variant_debug_name(chosen),
               text::debug_list(plan.conda_leftover));
    if (!install) return plan;

    OQ_TRY_ASSIGN(const auto python, conda::find_env_python(prefix));
    // pip treats any installed torch as satisfying the bare requirement, so switching from Cpu to
    // Cuda would change nothing unless the old wheel is removed first.
    if (present)
        plan.steps.push_back(python_step(PackageEditStepKind::PipUninstall, pip_uninstall_torch_args(), python));
    plan.steps.push_back(
        python_step(PackageEditStepKind::PipInstall, pip_install_torch_args(chosen, index_base), python));
    // Comes last, since it imports what the step before it installed, and checks for the chosen
    // variant rather than the one detected earlier.
    plan.steps.push_back(
        python_step(PackageEditStepKind::VerifyTorch, verify_torch_build(chosen), python, torch_probe_env()));
    return plan;
}

}  // namespace orbiquill::cuda

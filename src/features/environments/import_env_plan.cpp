// The import's request, its preparation and its command.
#include <fmt/format.h>

#include "features/environments/env_manifest_cleaning.h"
#include "features/environments/env_task.h"
#include "features/environments/import_env.h"
#include "features/environments/import_env_task.h"
#include "json/codec.h"
#include "logs/log.h"
#include "sandbox/env_name.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::import_env";
constexpr std::size_t kNameLimitShown = 10;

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
        if (name == "pytorch") {
            const auto pin = std::string_view(version).substr(0, version.find('+'));
            specs.push_back(pin.empty() ? "torch" : fmt::format("torch=={}", pin));
        } else {
            specs.push_back(version.empty() ? name : fmt::format("{}=={}", name, version));
        }
    }
    return specs;
}

Result<ImportEnvPlan> import_conda_environment(const ImportEnvPayload& payload) {
    OQ_TRY_ASSIGN(const auto yaml, read_env_yml_input(payload.yaml_text, payload.file_path));
    OQ_TRY_ASSIGN(const auto cleaned, read_env_manifest(yaml, payload.env_name_override));
    if (!cleaned.name_valid_for_sandbox) {
        return fail(AppError::conda(
            fmt::format("环境名「{}」不符合沙箱规则，请通过 envNameOverride 指定合法名称（最长 {}，字母数字下划线）",
                        cleaned.original_name, kNameLimitShown)));
    }
    const auto& manifest = cleaned.manifest;
    ImportEnvPlan plan{.task_id = "import-conda-env-" + manifest.name, .env_name = manifest.name};

    OQ_TRY_ASSIGN(plan.sandbox_root, sandbox::volume_sandbox_root(payload.volume_name));
    OQ_TRY(ensure_folder(plan.sandbox_root / "envs", "无法在卷上创建 Orbiquill/envs 目录 {}: {}"));
    OQ_TRY_ASSIGN(plan.micromamba, sandbox::resolve_sandbox_micromamba(plan.sandbox_root));
    OQ_TRY_ASSIGN(const auto mamba_root, sandbox::ensure_mamba_root(plan.sandbox_root));
    plan.prefix = plan.sandbox_root / "envs" / plan.env_name;
    std::error_code error;
    if (fs::exists(plan.prefix, error) || something_at(plan.prefix)) {
        return fail(AppError::conda(fmt::format("该卷沙箱中已存在名为 '{}' 的环境，请更换名称", plan.env_name)));
    }
    const auto import_dir = plan.sandbox_root / ".import";
    OQ_TRY(ensure_folder(import_dir, "无法创建导入缓存目录 {}: {}"));
    plan.manifest_path = import_dir / fmt::format("{}.environment.yml", plan.env_name);
    plan.manifest_text = render_env_yaml(manifest, false);

    for (const auto& warning : cleaned.warnings) logs::info(kImportEnvLogTarget, "清洗警告: {}", warning);
    plan.args = {"create", "-y", "-p", display(plan.prefix), "-f", display(plan.manifest_path), "--override-channels"};
    for (const auto& channel : manifest.channels) plan.args.insert(plan.args.end(), {"-c", channel});
    plan.env = {{"MAMBA_ROOT_PREFIX", display(mamba_root)}};
    plan.pip_specs = import_pip_specs(manifest.pip_dependencies);
    logs::info(kImportEnvLogTarget, "准备导入环境 task_id={} volume={} prefix={} yml={} deps={}", plan.task_id,
               payload.volume_name, display(plan.prefix), display(plan.manifest_path),
               manifest.conda_dependencies.size());
    return plan;
}

Result<> write_import_manifest(const ImportEnvPlan& plan) {
    if (const auto written = write_file(plan.manifest_path, plan.manifest_text); !written) {
        return fail(AppError::io(
            fmt::format("写入清洗清单失败 {}: {}", display(plan.manifest_path), written.error().message())));
    }
    return {};
}

Result<executor::StartCliTaskResponse> import_conda_environment_cmd(App& app, const ImportEnvPayload& payload,
                                                                    executor::CliTaskRegistry& registry) {
    OQ_TRY_ASSIGN(auto plan, import_conda_environment(payload));
    // Only a registered import writes its manifest, so a refused one never replaces the file of a running one.
    OQ_TRY_ASSIGN(auto registration, registry.register_task(plan.task_id));
    OQ_TRY(write_import_manifest(plan));
    auto task_id = plan.task_id;
    app.runtime().spawn([&app, plan = std::move(plan), registration = std::move(registration)]() mutable {
        run_import_env_task(app, std::move(registration), std::move(plan));
    });
    return executor::StartCliTaskResponse{std::move(task_id)};
}

}  // namespace orbiquill::conda

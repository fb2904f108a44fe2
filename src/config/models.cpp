/*
 * Gives the settings records their defaults, their JSON schemas and the merge of a partial update.
 * Each describe overload binds JSON keys to the members of one record, and these schemas serve the
 * settings file, the command arguments and results, and the generated TypeScript types alike. An
 * incoming patch is decoded through its own schema, and apply_to then copies the fields it carries
 * into the full settings. Keys and the choice of defaulted fields are therefore part of the file
 * format, and a change to them affects files already on disk.
 */
#include "config/models.h"

#include "json/codec.h"

namespace orbiquill::config {
namespace {

// Reaches the generated bindings as the @module line of each type; it is not a C++ namespace.
constexpr const char* kModule = "orbiquill_lib::config::models";

}  // namespace

AppSettings AppSettings::defaults() {
    // Members not named here keep the initial values given in their structs, in the nested conda
    // record as well.
    return {.theme = "system", .language = "en-US", .conda = {.default_environment = "base"}};
}

// An empty optional leaves its setting alone. The conda and gcloud records are replaced whole, not
// merged, so a patch must also carry the values in them that are to stay.
void SettingsPatch::apply_to(AppSettings& settings) const {
    if (theme) settings.theme = *theme;
    if (language) settings.language = *language;
    if (welcome_completed) settings.welcome_completed = *welcome_completed;
    // The optional is copied without being dereferenced, since the setting is optional too. An
    // empty one already means "no change", which is why clearing needs a flag of its own.
    if (last_position) settings.last_position = last_position;
    // Comes after the assignment above, so a patch with both a position and a true flag ends with
    // no position. A false flag clears nothing.
    if (clear_last_position.value_or(false)) settings.last_position.reset();
    if (conda) settings.conda = *conda;
    if (gcloud) settings.gcloud = *gcloud;
    if (auto_check_update) settings.auto_check_update = *auto_check_update;
    if (update_check_frequency) settings.update_check_frequency = *update_check_frequency;
    if (last_update_check_at) settings.last_update_check_at = last_update_check_at;
}

void describe(json::RecordSchema<WindowPosition>& schema) {
    schema.named("WindowPosition", kModule, "窗口外框左上角的物理像素坐标（与 `outer_position` 一致）。");
    schema.field("x", &WindowPosition::x);
    schema.field("y", &WindowPosition::y);
}

void describe(json::RecordSchema<CondaConfig>& schema) {
    schema.named("CondaConfig", kModule,
                 "Conda / 沙箱环境相关偏好。\n\n可执行文件固定为应用数据目录内的内置 micromamba，不再由用户配置路径。");
    schema.field("auto_activate", &CondaConfig::auto_activate, "是否在启动时自动激活 [`Self::default_environment`]。");
    schema.field("default_environment", &CondaConfig::default_environment, "默认激活的环境名称。");
}

void describe(json::RecordSchema<GCloudOrganizationEntry>& schema) {
    using T = GCloudOrganizationEntry;
    // The keys of this record are camelCase although it is stored inside the snake_case gcloud
    // record. Files on disk hold both spellings, so neither can be unified without losing stored
    // values.
    schema.named("GCloudOrganizationEntry", kModule, "账号可见的单个 GCP 组织（落盘缓存；含建项权限）。");
    schema.field("organizationId", &T::organization_id, "组织数字 ID。");
    schema.field("displayName", &T::display_name, "控制台显示名（通常为 Workspace 主域名）。").defaulted();
    schema.field("directoryCustomerId", &T::directory_customer_id, "Workspace Directory Customer ID。").defaulted();
    schema
        .field("canCreateProjects", &T::can_create_projects,
               "当前账号是否对该组织具有 `resourcemanager.projects.create`。")
        .defaulted();
}

void describe(json::RecordSchema<GCloudConfig>& schema) {
    using T = GCloudConfig;
    schema.named("GCloudConfig", kModule, "Google Cloud CLI（gcloud）相关偏好。");
    schema.field("executable_path", &T::executable_path, "gcloud 可执行文件的绝对路径。\n空字符串表示尚未配置。");
    schema.field("current_project", &T::current_project, "当前选中的 GCP 项目 ID。");
    schema.field("active_account", &T::active_account, "当前认证账号（用户或服务账号邮箱）。");
    schema.field("username", &T::username, "账号显示名（Google 显示名或邮箱本地部分）；空表示未知。").defaulted();
    schema.field("organization_id", &T::organization_id, "当前选用的 GCP 组织数字 ID；空表示无组织或未探测到。")
        .defaulted();
    schema
        .field("organization_display_name", &T::organization_display_name,
               "当前组织显示名（通常为 Workspace 主域名）；空表示无组织。")
        .defaulted();
    schema
        .field("organization_directory_customer_id", &T::organization_directory_customer_id,
               "当前组织的 Workspace Directory Customer ID；空表示无。")
        .defaulted();
    schema
        .field("organizations", &T::organizations,
               "账号可见的全部组织（含各自建项权限）；旧版 settings 缺字段时为空列表。")
        .defaulted();
}

void describe(json::RecordSchema<AppSettings>& schema) {
    using T = AppSettings;
    schema.named("AppSettings", kModule, "应用全局设置，对应磁盘文件 `settings.json` 的根对象。");
    // Not defaulted, and neither is the language: a document without them does not decode, and
    // load_settings then treats the file as damaged. A setting added later needs defaulted() or an
    // optional type for existing files to keep loading.
    schema.field("theme", &T::theme, "主题偏好：`system` | `light` | `dark` | `early_bird`。");
    schema.field("language", &T::language, "界面语言：`zh-CN` | `en-US` | `zh-HK` | `es-ES` | `fr-FR`。");
    schema.field("welcome_completed", &T::welcome_completed, "是否已完成全生命周期首次欢迎引导（仅一次）。")
        .defaulted();
    schema.field("last_position", &T::last_position, "上次关闭时的窗口位置；`None` 表示使用系统默认摆放。");
    schema.field("conda", &T::conda, "Conda 子配置；旧版 JSON 缺字段时回落到 `Default`。").defaulted();
    schema.field("gcloud", &T::gcloud, "gcloud 子配置；旧版 JSON 缺字段时回落到 `Default`。").defaulted();
    schema.field("auto_check_update", &T::auto_check_update, "是否按频率自动检查更新。").defaulted();
    schema.field("update_check_frequency", &T::update_check_frequency, "自动检查频率：`daily` | `weekly` | `monthly`。")
        .defaulted();
    schema.field("last_update_check_at", &T::last_update_check_at,
                 "上次检查更新的 UTC 时间（ISO-8601）；`None` 表示从未检查。");
}

void describe(json::RecordSchema<SettingsPatch>& schema) {
    using T = SettingsPatch;
    // The patch uses camelCase keys where AppSettings uses snake_case: welcomeCompleted here sets
    // what the file stores as welcome_completed.
    schema.named("SettingsPatch", kModule,
                 "局部更新补丁：仅覆盖 `Some` 字段，避免前端整表提交冲掉 `last_position` 等。");
    schema.field("theme", &T::theme);
    schema.field("language", &T::language);
    schema.field("welcomeCompleted", &T::welcome_completed);
    schema.field("lastPosition", &T::last_position,
                 "`Some(pos)` 更新位置；省略则保持原值。清空请用 [`Self::clear_last_position`]。");
    schema.field("clearLastPosition", &T::clear_last_position, "为 `true` 时清空已保存的窗口位置。");
    schema.field("conda", &T::conda);
    schema.field("gcloud", &T::gcloud);
    schema.field("autoCheckUpdate", &T::auto_check_update);
    schema.field("updateCheckFrequency", &T::update_check_frequency);
    schema.field("lastUpdateCheckAt", &T::last_update_check_at);
    schema.also_read_from_array();
}

}  // namespace orbiquill::config

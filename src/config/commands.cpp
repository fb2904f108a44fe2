/*
 * Serves the settings commands from the shared GlobalConfigState. A patch is applied inside its
 * update, and the window's theme follows only after that update has succeeded.
 */
#include "config/commands.h"

#include "lifecycle/theme.h"
#include "logs/log.h"

namespace orbiquill::config {

Result<AppSettings> get_settings(GlobalConfigState& state) {
    return state.snapshot();
}

Result<AppSettings> patch_settings(App& app, const SettingsPatch& patch, GlobalConfigState& config) {
    logs::info("config", "收到前端配置局部更新请求");
    auto updated = config.update([&patch](AppSettings& settings) { patch.apply_to(settings); });
    if (updated && patch.theme) lifecycle::sync_theme_from_settings(app);
    return updated;
}

}  // namespace orbiquill::config

#include "setup.h"

#include <cstdlib>

#include "config/state.h"
#include "identity.h"
#include "lifecycle/open_files.h"
#include "lifecycle/window.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "logs/log_files.h"
#include "platform/system.h"
#include "util/files.h"

namespace orbiquill {
namespace {

constexpr std::string_view kLogTarget = "app";
constexpr std::chrono::seconds kShutdownGrace{5};

template <class T>
Result<T> log_failure(Result<T> result, std::string_view what) {
    if (!result) logs::error(kLogTarget, "{}: {}", what, result.error().fmt_display());
    return result;
}

}  // namespace

void prepare_process() {
    logs::install_panic_hook();
    platform::survive_broken_pipes();
}

Result<> setup_app(App& app, std::span<const std::string> argv) {
    OQ_TRY_ASSIGN(auto settings, log_failure(config::init_config_state(), "配置初始化失败"));
    logs::info(kLogTarget, "Orbiquill started v{} ({}/{}); log_dir={}; config={}", kAppVersion, platform::os_name(),
               platform::architecture_name(), display(logs::log_dir()), display(settings->settings_path()));

    app.manage(std::move(settings));

    lifecycle::queue_startup_open_paths(argv);
    return lifecycle::orchestrate_main_window(app);
}

void setup_app_or_exit(App& app, std::span<const std::string> argv) {
    if (const auto ready = setup_app(app, argv); !ready) {
        logs::panic("Failed to setup app: error encountered during setup hook: " + ready.error().fmt_display());
    }
}

void shut_down(App& app, int exit_status) {
    if (app.runtime().shutdown(kShutdownGrace)) return;
    logs::warn(kLogTarget, "后台任务未能及时结束，直接退出");
    std::_Exit(exit_status);
}

}  // namespace orbiquill

/*
 * Carries a host from its first step to its end. The settings are loaded before the database, both
 * are registered with the app ahead of the other states, and the main window comes last, after
 * leftovers are purged and the startup files queued. Failures travel back as results until
 * setup_app_or_exit turns one into a panic. The shutdown gives background work a limited time
 * before it kills the remaining child processes.
 */
#include "setup.h"

#include <cstdlib>

#include "config/state.h"
#include "db/schema.h"
#include "db/state.h"
#include "executor/manager.h"
#include "features/environments/import_env_task.h"
#include "features/environments/staging.h"
#include "features/projects/ee_registration_poll.h"
#include "google/billing_client.h"
#include "identity.h"
#include "lifecycle/open_files.h"
#include "lifecycle/window.h"
#include "logs/crash.h"
#include "logs/log.h"
#include "logs/log_files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "sandbox/locations.h"
#include "sandbox/sandbox_lock.h"
#include "updater/updater.h"
#include "util/files.h"

namespace orbiquill {
namespace {

constexpr std::string_view kLogTarget = "app";
constexpr std::chrono::seconds kShutdownGrace{5};

// Passes the result through unchanged, so it can wrap a call inside OQ_TRY_ASSIGN and log the
// failure just before that macro returns it.
template <class T>
Result<T> log_failure(Result<T> result, std::string_view what) {
    if (!result) logs::error(kLogTarget, "{}: {}", what, result.error().fmt_display());
    return result;
}

Result<std::unique_ptr<db::DbState>> open_checked_database() {
    OQ_TRY_ASSIGN(auto database, log_failure(db::init_database(), "数据库初始化失败"));
    OQ_TRY_ASSIGN(const auto version, log_failure(db::read_schema_version(*database), "读取 schema 版本失败"));
    // The versions must be equal: a database with a newer schema is refused just like one with an
    // older schema.
    if (version != db::kSchemaVersion) {
        auto mismatch =
            AppError::database(fmt::format("schema 版本不一致: applied={}, expected={}", version, db::kSchemaVersion));
        logs::error(kLogTarget, "{}", mismatch.fmt_display());
        return fail(std::move(mismatch));
    }
    logs::info(kLogTarget, "数据库已初始化 path={} schema_version={}", display(database->path()), version);
    return database;
}

// What killed deletions and imports left in the data root. The staging folders are purged only under the sandbox's
// lock, which is tried, not waited for: another process's change may hold it for minutes, and would hold up the
// window. What that change's deletion is purging stays then, and a dead one's leftovers wait for the next deletion
// or start.
void purge_deletion_leftovers() {
    const auto data_root = sandbox::resolve_data_root();
    const auto staging_root = conda::resolve_staging_root(data_root);
    std::error_code error;
    if (fs::is_directory(staging_root, error)) {
        std::stop_source at_once;
        // The stop is requested before the call, so lock_sandbox has no time to wait if the lock
        // is taken.
        at_once.request_stop();
        // `locked` lives until the end of the if statement, so the lock covers the whole purge and
        // is released before the import leftovers are handled.
        if (const auto locked = sandbox::lock_sandbox(data_root, at_once.get_token())) {
            conda::purge_staging_leftovers(staging_root);
        } else {
            logs::info(kLogTarget, "沙箱正被另一进程修改，暂不清理删除暂存 {}", display(staging_root));
        }
    }
    // The guard has to stay in scope until the removal below is done.
    const auto guard = sandbox::SANDBOX_WRITE_LOCK.lock();
    conda::remove_import_leftovers(data_root, true);
}

}  // namespace

void prepare_process() {
    logs::install_panic_hook();
    platform::survive_broken_pipes();
    platform::kill_children_on_termination();
}

Result<> setup_app(App& app, std::span<const std::string> argv) {
    OQ_TRY_ASSIGN(auto settings, log_failure(config::init_config_state(), "配置初始化失败"));
    logs::info(kLogTarget, "Orbiquill started v{} ({}/{}); log_dir={}; config={}", kAppVersion, platform::os_name(),
               platform::architecture_name(), display(logs::log_dir()), display(settings->settings_path()));
    OQ_TRY_ASSIGN(auto database, open_checked_database());

    app.manage(std::move(settings));
    app.manage(std::move(database));
    app.manage(std::make_unique<executor::CliTaskRegistry>(app.runtime().stop_token()));
    app.manage(std::make_unique<gee::EeRegistrationPollRegistry>());
    google::install_billing_client();
    app.manage(std::make_unique<updater::Updater>());

    purge_deletion_leftovers();
    lifecycle::queue_startup_open_paths(argv);
    return lifecycle::orchestrate_main_window(app);
}

void setup_app_or_exit(App& app, std::span<const std::string> argv) {
    if (const auto ready = setup_app(app, argv); !ready) {
        logs::panic("Failed to setup app: error encountered during setup hook: " + ready.error().fmt_display());
    }
}

// `last_step` runs whether or not the work ended in time, and before any forced exit. In the
// normal case the function returns and `exit_status` is not used.
void shut_down(App& app, int exit_status, const std::function<void()>& last_step) {
    const bool ended = app.runtime().shutdown(kShutdownGrace);
    if (!ended) logs::warn(kLogTarget, "后台任务未能及时结束，直接退出");
    platform::kill_running_children();
    if (last_step) last_step();
    // _Exit runs neither static destructors nor atexit handlers, which could otherwise tear down
    // objects that the unfinished work is still using.
    if (!ended) std::_Exit(exit_status);
}

}  // namespace orbiquill

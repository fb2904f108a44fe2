/*
 * Builds the one table that maps command names to the functions that serve them. The first call of
 * command_table fills it, and later calls return the same constant object. A row carries the name,
 * the mode, a description that also ends up in the generated bindings, the function, and one name
 * for each of its parameters. Calls and the bindings generator both read these rows, so renaming a
 * command or a key changes the interface's contract.
 */
#include "command_table.h"

#include "config/commands.h"
#include "error/frontend_error.h"
#include "features/account/commands.h"
#include "features/bundles/commands.h"
#include "features/discovery/commands.h"
#include "features/ee_tasks/commands.h"
#include "features/environments/commands.h"
#include "features/packages/commands.h"
#include "features/projects/commands.h"
#include "features/templates/commands.h"
#include "features/toolchain/commands.h"
#include "identity.h"
#include "lifecycle/commands.h"
#include "lifecycle/open_files.h"
#include "logs/commands.h"
#include "notification.h"

namespace orbiquill {
namespace {

using enum CommandMode;

std::string get_app_version() {
    return std::string(kAppVersion);
}

// The trailing names follow the order of the function's parameters. For patch_settings, "app" and
// "config" are mutable references and are filled from the App and its registered states; only
// "patch" is read from the call's JSON.
void register_application_commands(CommandRegistry& table) {
    auto application = table.section(CommandSection::Application);
    application.add("get_log_dir", Sync, "The log directory.", logs::get_log_dir);
    application.add("get_app_version", Sync, "The application version.", get_app_version);
    application.add("open_log_dir", Sync, "Opens the log directory in the file manager.", logs::open_log_dir, "app");
    application.add("export_logs", Sync, "Exports the logs as an archive.", logs::export_logs, "app");
    application.add("show_system_notification", Sync, "弹出系统级通知（GEE 任务完成 / 失败等）。",
                    show_system_notification, "app", "title", "body");
    application.add("get_settings", Sync, "The current settings (the in-memory copy).", config::get_settings, "state");
    application.add("patch_settings", Sync,
                    "Changes only the fields that the patch carries; written to disk first, then to memory.",
                    config::patch_settings, "app", "patch", "config");
    application.add("get_startup_context", Sync, "The read-only start-up snapshot, with the resolved theme.",
                    lifecycle::get_startup_context, "app", "state");
    application.add("take_pending_open_oqt_paths", Sync, "Takes the .oqt paths that are waiting to be opened.",
                    lifecycle::take_pending_open_oqt_paths);
    application.add("report_frontend_error", Sync,
                    "Writes an error of the interface to the log, under the target \"frontend\".",
                    report_frontend_error, "payload");
}

}  // namespace

const CommandRegistry& command_table() {
    // A function-local static is initialised once, even when several threads arrive together. It
    // is constant afterwards, which keeps the rows in place for asynchronous jobs that still refer
    // to them.
    static const CommandRegistry table = [] {
        CommandRegistry commands;
        register_application_commands(commands);
        // The order of these calls decides only the order of rows within a section that several
        // features share; the sections themselves are kept in enum order by the registry.
        features::bundles::register_commands(commands);
        features::toolchain::register_commands(commands);
        features::account::register_commands(commands);
        features::discovery::register_commands(commands);
        features::environments::register_commands(commands);
        features::templates::register_commands(commands);
        features::packages::register_commands(commands);
        features::projects::register_commands(commands);
        features::ee_tasks::register_commands(commands);
        return commands;
    }();
    return table;
}

}  // namespace orbiquill

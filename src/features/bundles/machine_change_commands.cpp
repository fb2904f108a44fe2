/*
 * Runs the export and the preview of machine-change packages through run_job, and hands the import
 * straight to import_devices.
 */
#include "features/bundles/machine_change_commands.h"

#include "commands/job.h"

namespace orbiquill::changing {

Result<ExportDevicesResult> export_devices_cmd(App& app, db::DbState& db, const ExportDevicesPayload& payload) {
    // The job borrows app, db and payload by reference, so all three must outlive it.
    return run_job("换机包导出任务异常终止", [&] { return export_devices_in_db(db, payload, app.opener()); });
}

Result<ParseDevicesOqnResult> parse_devices_oqn_cmd(const ParseDevicesOqnPayload& payload) {
    return run_job("换机包解析任务异常终止", [&payload] { return parse_devices_oqn(payload); });
}

Result<ImportDevicesResult> import_devices_cmd(App& app, executor::CliTaskRegistry& registry,
                                               const ImportDevicesPayload& payload) {
    return import_devices(app, registry, payload);
}

}  // namespace orbiquill::changing

/*
 * Describes the answer that carries a started task's id, and hands a stop request to the task
 * registry, whose result goes back to the caller unchanged.
 */
#include "executor/commands.h"

#include "json/codec.h"

namespace orbiquill::executor {
namespace {

constexpr const char* kModule = "orbiquill_lib::executor::commands";

}  // namespace

void describe(json::RecordSchema<StartCliTaskResponse>& schema) {
    schema.named("StartCliTaskResponse", kModule, "`start_cli_task` 成功后立即返回的句柄。");
    schema.field("task_id", &StartCliTaskResponse::task_id);
}

Result<> stop_cli_task(const std::string& task_id, CliTaskRegistry& registry) {
    return registry.cancel(task_id);
}

}  // namespace orbiquill::executor

/*
 * Enters two asynchronous commands in the Earth Engine section of the command table: one lists a
 * project's operations from the service, the other reads the locally stored tasks without the
 * network.
 */
#include "features/ee_tasks/commands.h"

#include "commands/registry.h"
#include "features/ee_tasks/task_commands.h"

namespace orbiquill::features::ee_tasks {

using enum CommandMode;

void register_commands(CommandRegistry& table) {
    auto tasks = table.section(CommandSection::EarthEngineTasks);
    tasks.add("detect_gee_tasks_cmd", Async, "列出指定项目下的 Earth Engine 长任务（operations）。",
              gee::detect_gee_tasks_cmd, "app", "payload", "db");
    tasks.add("list_cached_gee_tasks_cmd", Async, "读取本地已落盘的 EE 任务（不访问网络；供前端校验 / 离线回退）。",
              gee::list_cached_gee_tasks_cmd, "payload", "db");
}

}  // namespace orbiquill::features::ee_tasks

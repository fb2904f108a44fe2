/*
 * Fills the Bundles section of the command table, tying each command name to its mode, description
 * and handler. The handlers for the machine-change package come from the `changing` namespace and
 * those for the lab package from `synchronize`; no package work happens here.
 */
#include "features/bundles/commands.h"

#include "commands/registry.h"
#include "features/bundles/lab_commands.h"
#include "features/bundles/machine_change_commands.h"

namespace orbiquill::features::bundles {

using enum CommandMode;

// The six additions go through one section handle, so they all land under Bundles. The names are
// what callers use to reach a command, so changing one here breaks its callers.
void register_commands(CommandRegistry& table) {
    auto bundles = table.section(CommandSection::Bundles);
    bundles.add("export_devices_cmd", Async,
                "换机导出：私有环境、自建模版与本机 GEE 任务记录写入一个 `.oqn` 换机包（注释头 + JSON）。\n\n"
                "`outputPath` 优先；否则写入下载目录并在文件管理器中定位。",
                changing::export_devices_cmd, "app", "db", "payload");
    bundles.add("parse_devices_oqn_cmd", Async, "换机包解析预览：完备文件检查 + 结构化 / 嵌套校验（不落盘）。",
                changing::parse_devices_oqn_cmd, "payload");
    bundles.add("import_devices_cmd", Async,
                "换机包导入：再次完整校验后写入本机缺少的自建模版，并为目标卷缺少的每个环境启动后台导入。",
                changing::import_devices_cmd, "app", "registry", "payload");
    bundles.add("export_lab_config_cmd", Async,
                "导出实验室同步包 `.oqs`：私有环境与自建模版（不含个人 GEE 任务），供托管到实验室服务器。",
                synchronize::export_lab_config_cmd, "app", "payload");
    bundles.add("fetch_lab_config_cmd", Async,
                "从实验室 URL 拉取 `.oqs`：校验软件标记与 kind，返回正文、sha256 与缓存校验头（支持 304）。",
                synchronize::fetch_lab_config_cmd, "payload");
    bundles.add("sync_lab_config_cmd", Async, "拉取服务器 `.oqs` 并自动导入（模版落盘 + 缺失环境异步创建）。",
                synchronize::sync_lab_config_cmd, "app", "registry", "payload");
}

}  // namespace orbiquill::features::bundles

/*
 * Connects the package search to the command table, under the name by which it is called, and runs
 * it as a job.
 */
#include "features/packages/commands.h"

#include "commands/job.h"
#include "commands/registry.h"

namespace orbiquill::conda {

Result<SearchGeoPackagesResult> search_geo_packages_cmd(const SearchGeoPackagesPayload& payload) {
    // The lambda holds the payload by reference, so it must not run after this call has returned.
    return run_job("包搜索任务异常终止",
                   [&payload]() -> Result<SearchGeoPackagesResult> { return search_geo_packages(payload); });
}

}  // namespace orbiquill::conda

namespace orbiquill::features::packages {

using enum CommandMode;

void register_commands(CommandRegistry& table) {
    auto search = table.section(CommandSection::PackageSearch);
    search.add("search_geo_packages_cmd", Async, "精选目录 + conda-forge 搜索。只返回已确认存在的包名，供点选后安装。",
               conda::search_geo_packages_cmd, "payload");
}

}  // namespace orbiquill::features::packages

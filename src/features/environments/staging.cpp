#include "features/environments/staging.h"

#include "error/app_error.h"
#include "features/environments/purge.h"
#include "logs/log.h"
#include "sandbox/locations.h"

namespace orbiquill::conda {
namespace {

constexpr std::string_view kStagingPrefix = "dead_sandbox_";

}  // namespace

fs::path resolve_staging_root(const fs::path& sandbox_root) {
    return sandbox::resolve_tmp_dir(sandbox_root) / "purge";
}

void purge_staging_leftovers(const fs::path& staging_root) {
    for (const auto& entry : list_directory(staging_root).value_or(std::vector<fs::path>())) {
        if (!entry.filename().string().starts_with(kStagingPrefix)) continue;
        const fs::path leftover = extended_length_path(entry);
        std::uint64_t counter = 0;
        const auto purged = purge_dir_with_progress(leftover, nullptr, counter, 0.0, 1.0);
        if (!purged)
            logs::warn(kDeleteLogTarget, "清理僵尸暂存失败 {}: {}", display(leftover), purged.error().fmt_display());
    }
}

}  // namespace orbiquill::conda

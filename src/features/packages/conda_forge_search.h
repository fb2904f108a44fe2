// Asks conda-forge, through a sandbox's micromamba, which packages match a search term.
#pragma once

#include <string_view>
#include <vector>

#include "error/app_error.h"
#include "features/packages/search_cache.h"

namespace orbiquill::conda {

// Reads an array of records, or the first array of "pkgs", "packages" and "list" in the document or in its "result".
// One package per name in any letter case, the first record winning; records without a valid name are skipped.
[[nodiscard]] Result<std::vector<RemotePackage>> parse_conda_forge_search_output(std::string_view output);

// `micromamba search <query> -c conda-forge --override-channels --json`, killed at the search's time limit.
[[nodiscard]] Result<std::vector<RemotePackage>> run_conda_forge_search(const fs::path& sandbox_root,
                                                                        std::string_view query);

}  // namespace orbiquill::conda

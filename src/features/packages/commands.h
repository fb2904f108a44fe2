// The command of the package search.
#pragma once

#include "app.h"
#include "commands/registry.h"
#include "features/packages/package_search.h"

namespace orbiquill::conda {

[[nodiscard]] Result<SearchGeoPackagesResult> search_geo_packages_cmd(const SearchGeoPackagesPayload& payload);

}  // namespace orbiquill::conda

namespace orbiquill::features::packages {

// The package search: the curated catalogue and conda-forge.
void register_commands(CommandRegistry& table);

}  // namespace orbiquill::features::packages

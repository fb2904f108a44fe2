// The package search of the template editor: the catalogue's matches, and for a chosen volume the packages that
// conda-forge confirms. It never fails; what goes wrong online is reported in the result.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "features/packages/geo_catalog.h"
#include "features/packages/geo_package_info.h"
#include "features/packages/search_cache.h"
#include "json/fwd.h"

namespace orbiquill::conda {

inline constexpr std::size_t kMaxSearchResults = 30;

struct SearchGeoPackagesPayload {
    std::string query;
    std::optional<std::string> language;
    std::optional<std::string> volume_name;  // a mount path
};
void describe(json::RecordSchema<SearchGeoPackagesPayload>& schema);

struct SearchGeoPackagesResult {
    std::string query;  // trimmed, letter case kept
    std::vector<GeoPackageInfo> packages;
    bool online = false;
    std::optional<std::string> online_error;
    bool from_cache = false;
};
void describe(json::RecordSchema<SearchGeoPackagesResult>& schema);

// The catalogue's packages whose names hold the query, then conda-forge's others, at most 30 in all; then the one
// named like the query first, the catalogue's next, each group by name.
std::vector<GeoPackageInfo> merge_search_results(const GeoCatalog& catalog, std::string_view query,
                                                 const std::vector<RemotePackage>& remote, config::UiLanguage language);

// May wait for micromamba up to the search's time limit.
SearchGeoPackagesResult search_geo_packages(const SearchGeoPackagesPayload& payload);

}  // namespace orbiquill::conda

// A package as the interface shows it, in one language.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/ui_language.h"
#include "json/fwd.h"

namespace orbiquill::conda {

struct GeoPackageInfo {
    std::string name;
    std::string category_id;
    std::string category;
    double size_mb = 0;
    std::uint64_t size_bytes = 0;
    std::string description;
    std::string license;
    std::string source;
    bool recommended = false;
    bool confirmed = false;
};
void describe(json::RecordSchema<GeoPackageInfo>& schema);

// Adds the category's title and the size in bytes, and placeholders for a blank description or licence.
GeoPackageInfo make_geo_package_info(std::string_view name, const std::string& category_id, double size_mb,
                                     std::string description, std::string_view license, std::string_view source,
                                     bool recommended, config::UiLanguage language);

// The catalogue's data, or a placeholder record for a name that it does not hold.
GeoPackageInfo package_info_for_name(std::string_view name, config::UiLanguage language);

// One record per name, in order.
std::vector<GeoPackageInfo> package_infos_for_names(std::span<const std::string> names, std::string_view language_code);

double total_size_mb(std::span<const GeoPackageInfo> packages);

}  // namespace orbiquill::conda

// The curated catalogue of geospatial packages, compiled in from config/geo_packages.json. It serves discovery and
// metadata; it is no gate on what may be installed.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/ui_language.h"

namespace orbiquill::conda {

struct CatalogPackage {
    std::string name;
    std::string category_id;
    double size_mb = 0;  // 0 when there is no estimate
    std::string license;
    std::string source;  // "conda" or "pypi"
    config::LanguageTexts description;
};

struct CatalogPresetJson {
    std::string id;
    std::string python_version;
    std::vector<std::string> package_names;
    config::LanguageTexts title;
    config::LanguageTexts description;
};

struct CatalogFile {
    std::vector<CatalogPackage> packages;
    std::vector<CatalogPresetJson> presets;
    std::vector<std::string> pypi_only;
    std::map<std::string, config::LanguageTexts> categories;  // titles by category id
};

struct GeoCatalog : CatalogFile {
    std::map<std::string, std::size_t> name_index;  // lower-case name to position in `packages`
};

// Loaded by the first call, and read-only from then on.
const GeoCatalog& geo_catalog();

// Throws when the document cannot be read, which for the compiled-in one is a defect of the build.
GeoCatalog load_geo_catalog(std::string_view document);

// Ignores surrounding white space and ASCII letter case. Null when the catalogue has no such package.
const CatalogPackage* find_catalog_package(std::string_view name);

// Whether the package is installed with pip. No other package may be.
bool is_pypi_only_package(std::string_view name);

// "pypi" for that word in any letter case, else "conda".
std::string normalize_package_source(std::string_view source);

}  // namespace orbiquill::conda

/*
 * Decodes the embedded package catalogue once and answers lookups by name from it. The describe
 * functions tie JSON keys to record members, load_geo_catalog decodes the text and builds the name
 * index, and geo_catalog keeps the result for the life of the program. The lookups below all go
 * through that one shared, constant catalogue.
 */
#include "features/packages/geo_catalog.h"

#include <algorithm>
#include <stdexcept>

#include "features/packages/package_name.h"
#include "json/codec.h"
#include "util/text.h"

namespace orbiquill::embedded {
std::string_view geo_packages_json();
}

namespace orbiquill::conda {
namespace {

constexpr const char* kModule = "orbiquill_lib::services::dashboard::conda::geo_catalog";

}  // namespace

static void describe(json::RecordSchema<CatalogPackage>& schema) {
    schema.named("CatalogPackageJson", kModule);
    schema.field("name", &CatalogPackage::name);
    schema.field("categoryId", &CatalogPackage::category_id);
    schema.field("sizeMb", &CatalogPackage::size_mb);
    schema.field("license", &CatalogPackage::license).defaulted();
    schema.field("source", &CatalogPackage::source).defaulted();
    schema.field("description", &CatalogPackage::description).defaulted();
}

static void describe(json::RecordSchema<CatalogPresetJson>& schema) {
    schema.named("CatalogPresetJson", kModule);
    schema.field("id", &CatalogPresetJson::id);
    schema.field("pythonVersion", &CatalogPresetJson::python_version);
    schema.field("packageNames", &CatalogPresetJson::package_names);
    schema.field("title", &CatalogPresetJson::title).defaulted();
    schema.field("description", &CatalogPresetJson::description).defaulted();
}

static void describe(json::RecordSchema<CatalogFile>& schema) {
    schema.named("CatalogFile", kModule);
    schema.field("packages", &CatalogFile::packages).defaulted();
    schema.field("presets", &CatalogFile::presets).defaulted();
    schema.field("pypiOnly", &CatalogFile::pypi_only).defaulted();
    schema.field("categories", &CatalogFile::categories).defaulted();
}

const GeoCatalog& geo_catalog() {
    // The first call loads the catalogue, and the language makes other threads wait for it. If
    // loading throws, nothing is kept and the next call tries again.
    static const GeoCatalog catalog = load_geo_catalog(embedded::geo_packages_json());
    return catalog;
}

GeoCatalog load_geo_catalog(std::string_view document) {
    auto file = json::decode_text<CatalogFile>(document);
    // A catalogue that cannot be decoded throws instead of returning a Result, so the exception
    // reaches whoever first asks for it.
    if (!file) throw std::runtime_error("config/geo_packages.json 无法解析: " + file.error());

    GeoCatalog catalog{std::move(*file)};
    // The index stores positions, so the packages must keep their order afterwards. If two names
    // differ only in letter case, both stay in the list but the index points to the later one.
    for (std::size_t position = 0; auto& package : catalog.packages) {
        package.source = normalize_package_source(package.source);
        catalog.name_index[text::to_ascii_lower(package.name)] = position++;
    }
    return catalog;
}

const CatalogPackage* find_catalog_package(std::string_view name) {
    const auto& catalog = geo_catalog();
    const auto found = catalog.name_index.find(text::to_ascii_lower(text::trim(name)));
    // The pointer leads into the shared catalogue: it stays valid, and the caller must not free
    // it.
    return found == catalog.name_index.end() ? nullptr : &catalog.packages[found->second];
}

bool is_pypi_only_package(std::string_view name) {
    const auto& listed = geo_catalog().pypi_only;
    // The normalisation is applied to each listed name as well, so the list may use any spelling
    // that it treats as equal.
    if (std::ranges::find(listed, normalize_package_name(name), normalize_package_name) != listed.end()) return true;
    const auto* package = find_catalog_package(name);
    // The exact comparison is enough because loading has reduced each source to "pypi" or "conda".
    return package && package->source == "pypi";
}

std::string normalize_package_source(std::string_view source) {
    // Anything but pypi, an empty source included, counts as conda.
    return text::equals_ignore_ascii_case(source, "pypi") ? "pypi" : "conda";
}

}  // namespace orbiquill::conda

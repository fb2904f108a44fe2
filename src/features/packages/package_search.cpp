#include "features/packages/package_search.h"

#include <algorithm>
#include <unordered_set>

#include "features/packages/conda_forge_search.h"
#include "features/packages/geo_catalog.h"
#include "features/packages/package_name.h"
#include "features/templates/conda_template.h"
#include "json/codec.h"
#include "sandbox/sandbox_layout.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

constexpr std::size_t kShortestQueryChars = 2;

GeoPackageInfo catalogue_info(const CatalogPackage& package, config::UiLanguage language) {
    return make_geo_package_info(package.name, package.category_id, package.size_mb,
                                 config::localized_text(package.description, language), package.license, package.source,
                                 true, language);
}

GeoPackageInfo remote_info(const RemotePackage& package, config::UiLanguage language) {
    constexpr double kBytesPerMb = 1024.0 * 1024.0;
    return make_geo_package_info(package.name, "uncategorized", static_cast<double>(package.size_bytes) / kBytesPerMb,
                                 "", package.license.value_or(""), "conda", false, language);
}

const CatalogPackage* find_in(const GeoCatalog& catalog, const std::string& key) {
    const auto found = catalog.name_index.find(key);
    return found == catalog.name_index.end() ? nullptr : &catalog.packages[found->second];
}

bool sorts_before(const GeoPackageInfo& a, const GeoPackageInfo& b, std::string_view query) {
    const bool a_exact = text::equals_ignore_ascii_case(a.name, query);
    const bool b_exact = text::equals_ignore_ascii_case(b.name, query);
    if (a_exact != b_exact) return a_exact;
    if (a.recommended != b.recommended) return a.recommended;
    return a.name < b.name;
}

// Fills `online`, `online_error` and `from_cache`, and gives what conda-forge or the cache knows.
std::vector<RemotePackage> search_online(const std::string& volume_name, const std::string& query,
                                         SearchGeoPackagesResult& result) {
    const auto sandbox_root = sandbox::volume_sandbox_root(volume_name);
    if (!sandbox_root) {
        result.online_error = sandbox_root.error().fmt_display();
        return {};
    }
    auto remote = read_search_cache(*sandbox_root, query, false);
    result.from_cache = remote.has_value();
    if (!remote) {
        auto fetched = run_conda_forge_search(*sandbox_root, query);
        if (fetched) {
            if (!fetched->empty()) write_search_cache(*sandbox_root, search_cache_key(query), *fetched);
            remote = std::move(*fetched);
        } else if ((remote = read_search_cache(*sandbox_root, query, true))) {
            result.from_cache = true;
        } else {
            result.online_error = fetched.error().fmt_display();
            return {};
        }
    }
    result.online = true;
    return std::move(*remote);
}

}  // namespace

std::vector<GeoPackageInfo> merge_search_results(const GeoCatalog& catalog, std::string_view query,
                                                 const std::vector<RemotePackage>& remote,
                                                 config::UiLanguage language) {
    const auto needle = text::to_ascii_lower(query);
    std::vector<GeoPackageInfo> packages;
    std::unordered_set<std::string> seen;
    for (const auto& package : catalog.packages) {
        auto key = text::to_ascii_lower(package.name);
        if (!text::contains(key, needle)) continue;
        packages.push_back(catalogue_info(package, language));
        seen.insert(std::move(key));
    }
    for (const auto& package : remote) {
        if (packages.size() >= kMaxSearchResults) break;
        auto key = text::to_ascii_lower(package.name);
        if (!seen.insert(key).second) continue;
        const auto* known = find_in(catalog, key);
        packages.push_back(known ? catalogue_info(*known, language) : remote_info(package, language));
    }
    if (packages.size() > kMaxSearchResults) packages.resize(kMaxSearchResults);
    std::ranges::stable_sort(packages, [query](const auto& a, const auto& b) { return sorts_before(a, b, query); });
    return packages;
}

void describe(json::RecordSchema<SearchGeoPackagesPayload>& schema) {
    using T = SearchGeoPackagesPayload;
    schema.named("SearchGeoPackagesPayload", kTemplateModule, " 包名搜索入参。");
    schema.also_read_from_array();
    schema.field("query", &T::query, " 搜索词，建议至少 3 个字符；不足 2 个字符时不搜索。");
    schema.field("language", &T::language, " 返回文案的界面语言。");
    schema.field("volumeName", &T::volume_name, " 当前卷；给出时还会经该卷的 micromamba 在 conda-forge 上确认。")
        .defaulted();
}

void describe(json::RecordSchema<SearchGeoPackagesResult>& schema) {
    using T = SearchGeoPackagesResult;
    schema.named("SearchGeoPackagesResult", kTemplateModule,
                 " 包名搜索结果（仅含已确认包名：精选目录或 conda-forge）。");
    schema.field("query", &T::query);
    schema.field("packages", &T::packages);
    schema.field("online", &T::online, " 是否成功查询了 conda-forge（含缓存结果）。").defaulted();
    schema.field("onlineError", &T::online_error, " conda-forge 查询失败或搜索词被拒的内部原因；前端只用来选择提示。")
        .defaulted();
    schema.field("fromCache", &T::from_cache, " 在线结果是否来自搜索缓存。").defaulted();
}

SearchGeoPackagesResult search_geo_packages(const SearchGeoPackagesPayload& payload) {
    const auto language = config::UiLanguage::from_code(payload.language.value_or("zh-CN"));
    SearchGeoPackagesResult result{.query = std::string(text::trim(payload.query))};
    const auto& query = result.query;
    if (text::char_count(query) < kShortestQueryChars) return result;
    if (!is_valid_package_name(query)) {
        result.online_error = "搜索词含非法字符（仅字母数字与 ._-）";
        return result;
    }

    std::vector<RemotePackage> remote;
    if (const std::string volume(text::trim(payload.volume_name.value_or(""))); !volume.empty()) {
        remote = search_online(volume, query, result);
    }
    result.packages = merge_search_results(geo_catalog(), query, remote, language);
    return result;
}

}  // namespace orbiquill::conda

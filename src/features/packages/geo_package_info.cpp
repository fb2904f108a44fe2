#include "features/packages/geo_package_info.h"

#include <cmath>
#include <limits>

#include "features/packages/geo_catalog.h"
#include "json/codec.h"
#include "util/text.h"

namespace orbiquill::conda {
namespace {

std::uint64_t megabytes_to_bytes(double megabytes) {
    constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
    const double bytes = std::round(megabytes * 1024 * 1024);
    if (std::isnan(bytes) || bytes <= 0) return 0;
    return bytes >= static_cast<double>(kLargest) ? kLargest : static_cast<std::uint64_t>(bytes);
}

std::string category_title(const std::string& category_id, config::UiLanguage language) {
    const auto& categories = geo_catalog().categories;
    const auto found = categories.find(category_id);
    const auto title = found == categories.end() ? std::string() : config::localized_text(found->second, language);
    return title.empty() ? category_id : title;
}

}  // namespace

void describe(json::RecordSchema<GeoPackageInfo>& schema) {
    using T = GeoPackageInfo;
    schema.named("GeoPackageInfo", "orbiquill_lib::services::dashboard::conda::conda_template",
                 " 前端可序列化的包信息（已按请求语言本地化）。");
    schema.field("name", &T::name);
    schema.field("categoryId", &T::category_id, " 稳定的分类 id（如 `vectorGis`），供前端自行映射。");
    schema.field("category", &T::category);
    schema.field("sizeMb", &T::size_mb, " 估算体积（MB）；没有估算时为 0。");
    schema.field("sizeBytes", &T::size_bytes, " 同一估算的字节数，供前端格式化。");
    schema.field("description", &T::description);
    schema.field("license", &T::license);
    schema.field("source", &T::source, " 安装来源：`conda` 或 `pypi`。");
    schema.field("recommended", &T::recommended, " 是否来自本地精选目录。").defaulted();
    schema.field("confirmed", &T::confirmed, " 是否已确认存在（精选目录或 conda-forge）。").defaulted();
}

GeoPackageInfo make_geo_package_info(std::string_view name, const std::string& category_id, double size_mb,
                                     std::string description, std::string_view license, std::string_view source,
                                     bool recommended, config::UiLanguage language) {
    return {
        .name = std::string(name),
        .category_id = category_id,
        .category = category_title(category_id, language),
        .size_mb = size_mb,
        .size_bytes = megabytes_to_bytes(size_mb),
        .description = text::is_blank(description) ? config::no_description_text(language) : std::move(description),
        .license = std::string(text::is_blank(license) ? "—" : license),
        .source = normalize_package_source(source),
        .recommended = recommended,
        .confirmed = true,
    };
}

GeoPackageInfo package_info_for_name(std::string_view name, config::UiLanguage language) {
    const auto* package = find_catalog_package(name);
    if (!package) return make_geo_package_info(text::trim(name), "uncategorized", 0, "", "", "conda", false, language);
    return make_geo_package_info(package->name, package->category_id, package->size_mb,
                                 config::localized_text(package->description, language), package->license,
                                 package->source, true, language);
}

std::vector<GeoPackageInfo> package_infos_for_names(std::span<const std::string> names,
                                                    std::string_view language_code) {
    const auto language = config::UiLanguage::from_code(language_code);
    std::vector<GeoPackageInfo> packages;
    for (const auto& name : names) packages.push_back(package_info_for_name(name, language));
    return packages;
}

double total_size_mb(std::span<const GeoPackageInfo> packages) {
    double total = 0;
    for (const auto& package : packages) total += package.size_mb;
    return total;
}

}  // namespace orbiquill::conda

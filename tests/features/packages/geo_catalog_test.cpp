/*
 * Pins down the shipped catalogue of geospatial packages and the rules for looking things up in
 * it. The content tests read the shared geo_catalog(), while the loading test feeds its own JSON
 * to load_geo_catalog. Package infos are then built from a catalogue entry or, for an unknown
 * name, from a placeholder, with texts chosen by interface language. The last tests fix the rules
 * for package names and language codes on which those lookups and texts rest.
 */
#include "features/packages/geo_catalog.h"

#include <cmath>

#include "features/packages/geo_package_info.h"
#include "features/packages/package_name.h"
#include "json/codec.h"
#include "support/printers.h"

namespace orbiquill::conda {
namespace {

using namespace test;
using namespace testing;
using enum config::UiLanguage::Value;

void expect_every_language(const config::LanguageTexts& texts, const std::string& owner) {
    // The loop variable is a UiLanguage rather than the bare enumerator, which makes code()
    // available for the failure message.
    for (const config::UiLanguage language : {ZhCn, EnUs, ZhHk, EsEs, FrFr}) {
        EXPECT_NE(config::text_in(texts, language), "") << owner << " in " << language.code();
    }
}

TEST(GeoCatalogContent, HoldsWellFormedPackagesInKnownCategories) {
    const auto& catalog = geo_catalog();
    // Each call must hand out the same object, since lookups such as find_catalog_package return
    // pointers to its entries.
    EXPECT_EQ(&geo_catalog(), &catalog);
    ASSERT_THAT(catalog.packages, SizeIs(59));
    // Names that differ only in case share one index entry, so equal counts prove that there are
    // no duplicates.
    EXPECT_THAT(catalog.name_index, SizeIs(59));
    EXPECT_EQ(catalog.packages.front().name, "gdal");
    EXPECT_EQ(catalog.packages.back().name, "numpy");

    std::map<std::string, int> per_category;
    std::vector<std::string> from_pypi;
    double total_mb = 0;
    for (const auto& package : catalog.packages) {
        EXPECT_TRUE(is_valid_package_name(package.name)) << package.name;
        // The index keys are in lower case, so a catalogue name with a capital would not be found
        // under its own spelling.
        EXPECT_TRUE(catalog.name_index.contains(package.name)) << package.name << " is not in lower case";
        expect_every_language(package.description, package.name);
        ++per_category[package.category_id];
        total_mb += package.size_mb;
        if (package.source == "pypi") from_pypi.push_back(package.name);
    }
    // The counts add up to the 59 packages. "uncategorized" is missing here because it serves as
    // the fallback and has no package of its own.
    EXPECT_THAT(per_category, ElementsAre(Pair("geophysics", 4), Pair("mapping", 22), Pair("meteorology", 6),
                                          Pair("rasterCloud", 14), Pair("spatialStats", 6), Pair("vectorGis", 7)));
    // Adding a package or changing a size moves this sum, so the number has to be updated along
    // with the catalogue.
    EXPECT_EQ(total_mb, 1724);
    EXPECT_THAT(catalog.pypi_only, ElementsAre("forge3d", "pytorch"));
    // Both lists must agree in order too, so pypi_only follows the order of the packages.
    EXPECT_EQ(from_pypi, catalog.pypi_only);

    EXPECT_THAT(catalog.categories,
                ElementsAre(Key("geophysics"), Key("mapping"), Key("meteorology"), Key("rasterCloud"),
                            Key("spatialStats"), Key("uncategorized"), Key("vectorGis")));
    for (const auto& [id, titles] : catalog.categories) expect_every_language(titles, id);
}

TEST(GeoCatalogContent, PresetsAreMadeOfCataloguePackages) {
    std::vector<std::pair<std::string, double>> sizes;
    for (const auto& preset : geo_catalog().presets) {
        const auto packages = package_infos_for_names(preset.package_names, "en");
        // A misspelt name would come back as a placeholder, which is not recommended, so this also
        // proves that each preset name is in the catalogue.
        EXPECT_THAT(packages, Each(Field(&GeoPackageInfo::recommended, true))) << preset.id;
        EXPECT_EQ(preset.python_version, "3.11");
        expect_every_language(preset.title, preset.id);
        expect_every_language(preset.description, preset.id);
        sizes.emplace_back(preset.id, total_size_mb(packages));
    }
    EXPECT_THAT(sizes, ElementsAre(Pair("geospatial", 200), Pair("climateScience", 51), Pair("remoteSensing", 307.5)));
}

TEST(GeoCatalog, LoadingNormalisesSourcesAndLetsALaterNameWin) {
    const auto catalog = load_geo_catalog(R"({"packages": [
        {"name": "Twice", "categoryId": "c", "sizeMb": 1, "source": "PyPI"},
        {"name": "twice", "categoryId": "c", "sizeMb": 2.5}]})");

    // "PyPI" is lower-cased and a missing source becomes "conda". Both entries stay in the list,
    // but the index points to position 1, the later one.
    EXPECT_THAT(catalog.packages,
                ElementsAre(Field(&CatalogPackage::source, "pypi"), Field(&CatalogPackage::source, "conda")));
    EXPECT_THAT(catalog.name_index, ElementsAre(Pair("twice", 1)));
    // The message names the configuration file even for text passed in directly. Which field is
    // missing is left open, as the entry lacks more than one.
    EXPECT_THAT([] { load_geo_catalog(R"({"packages": [{"name": "a"}]})"); },
                ThrowsMessage<std::runtime_error>(StartsWith("config/geo_packages.json 无法解析: missing field")));
}

TEST(GeoCatalog, LookupsIgnoreCaseAndBlanksOnly) {
    EXPECT_THAT(find_catalog_package(" SCIKIT-LEARN "), Pointee(Field(&CatalogPackage::name, "scikit-learn")));
    // An underscore is not taken for a dash here, unlike in normalize_package_name.
    EXPECT_EQ(find_catalog_package("scikit_learn"), nullptr);

    // Blanks inside the name are dropped as well, so "Py Torch" matches. A dash or a version
    // requirement is not removed, which is why "py-torch" and "pytorch==2.3" fail below.
    for (const auto name : {"PyTorch", " forge3d ", "Py Torch"}) EXPECT_TRUE(is_pypi_only_package(name)) << name;
    for (const auto name : {"py-torch", "pytorch==2.3", "torch", "gdal", "", "  "}) {
        EXPECT_FALSE(is_pypi_only_package(name)) << name;
    }
}

TEST(GeoPackageInfo, IsTheCataloguesDataOrAPlaceholder) {
    // The name appears as the catalogue spells it, and a megabyte counts 1024 * 1024 bytes: 120 *
    // 1048576 = 125829120.
    EXPECT_THAT(
        json::encode(package_info_for_name("GDAL", EnUs)),
        IsJson(R"({"name":"gdal","categoryId":"vectorGis","category":"Vector & GIS basics","sizeMb":120.0,)"
               R"("sizeBytes":125829120,"description":"Geospatial foundation for reading/writing 100+ formats",)"
               R"("license":"X/MIT","source":"conda","recommended":true,"confirmed":true})"));
    // An unknown name keeps the caller's capitals and loses just the surrounding blanks; the
    // placeholder texts still follow the language.
    EXPECT_THAT(json::encode(package_info_for_name(" MyPkg ", FrFr)),
                IsJson(R"({"name":"MyPkg","categoryId":"uncategorized","category":"Sans catégorie","sizeMb":0.0,)"
                       R"("sizeBytes":0,"description":"Pas encore de description","license":"—","source":"conda",)"
                       R"("recommended":false,"confirmed":true})"));

    const auto listed = package_infos_for_names(std::vector<std::string>{"forge3d", "forge3d", ""}, "es");
    // Results match the request one for one: duplicates are kept, and an empty name gets a
    // placeholder.
    ASSERT_THAT(listed, SizeIs(3));
    EXPECT_EQ(listed[1].source, "pypi");
    EXPECT_EQ(listed[2].description, "Aún no hay descripción");
}

TEST(GeoPackageInfo, RoundsAndClampsTheSizeAndShowsAnUnknownCategoryByItsId) {
    // 0.0001 MB is 104.86 bytes and rounds to 105. Negative sizes and NaN become 0. 2^44 MB would
    // be 2^64 bytes, one more than the type can hold, and is clamped, since converting an
    // out-of-range double is undefined behaviour.
    for (const auto& [megabytes, bytes] : std::vector<std::pair<double, std::uint64_t>>{
             {1.5, 1572864}, {0.0001, 105}, {-1, 0}, {NAN, 0}, {0x1p44, UINT64_MAX}}) {
        const auto info = make_geo_package_info("a", "other", megabytes, "", "", " pypi", false, ZhCn);
        EXPECT_EQ(info.size_bytes, bytes) << megabytes;
        EXPECT_EQ(info.category, "other");
        // The source is compared untrimmed, so " pypi" with its leading blank falls back to conda.
        EXPECT_EQ(info.source, "conda");
    }
}

TEST(PackageName, NormalisesRunsOfSeparators) {
    // A run of separators becomes one dash and vanishes at either end. Other characters are
    // dropped without breaking a run, so "a-+-b" gives "a-b" while "a+b" gives "ab". Both bytes of
    // "Ä" are dropped, leaving "rger".
    for (const auto& [name, normalized] : std::map<std::string, std::string>{{"Scikit_Learn", "scikit-learn"},
                                                                             {"--a..b__", "a-b"},
                                                                             {"a-+-b", "a-b"},
                                                                             {"a+b", "ab"},
                                                                             {"Ärger", "rger"},
                                                                             {"___", ""}}) {
        EXPECT_EQ(normalize_package_name(name), normalized);
    }
}

TEST(PackageName, IsValidOnlyWhenPlain) {
    using Names = std::vector<std::string>;
    // 64 characters is the longest name accepted; 65 is refused below.
    for (const auto& name : Names{"a", "3a.b_c", "rio-cogeo", std::string(64, 'a')}) {
        EXPECT_TRUE(is_valid_package_name(name)) << name;
    }
    // The name is judged as it stands, without trimming. It must begin with a letter or digit, and
    // neither two dots in a row nor letters beyond ASCII are allowed.
    for (const auto& name : Names{"", "_a", "-a", "a..b", "a b", " a", "aé", std::string(65, 'a')}) {
        EXPECT_FALSE(is_valid_package_name(name)) << name;
    }
}

TEST(UiLanguage, KnowsAliasesAndDefaultsToChinese) {
    // Blanks around a code are ignored, but case is not: "EN" is unknown and ends up as Chinese,
    // just like an empty code.
    for (const auto& [code, canonical] : std::map<std::string, std::string>{{" en ", "en-US"},
                                                                            {"zh_TW", "zh-HK"},
                                                                            {"es_ES", "es-ES"},
                                                                            {"fr", "fr-FR"},
                                                                            {"EN", "zh-CN"},
                                                                            {"", "zh-CN"}}) {
        EXPECT_EQ(config::UiLanguage::from_code(code).code(), canonical) << code;
    }
}

TEST(UiLanguage, TextsFallBackInAFixedOrder) {
    EXPECT_EQ(config::localized_text({{"zh-CN", "a"}, {"fr-FR", " b "}}, FrFr), "b");
    EXPECT_EQ(config::localized_text({{"zh-CN", "a"}, {"en-US", "b"}}, FrFr), "a");
    // Blank text counts as missing. With Chinese blank and no English entry, Spanish comes before
    // French, whatever the order in the map. The result is trimmed, as " b " shows above.
    EXPECT_EQ(config::localized_text({{"zh-CN", " "}, {"fr-FR", "a"}, {"es-ES", "b"}}, ZhCn), "b");
    // A language outside the known five is never used as a fallback, so the result is empty.
    EXPECT_EQ(config::localized_text({{"de", "a"}}, EnUs), "");
}

}  // namespace
}  // namespace orbiquill::conda

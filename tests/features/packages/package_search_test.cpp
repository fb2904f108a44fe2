#include "features/packages/package_search.h"

#include <fmt/format.h>

#include "json/codec.h"

#include "features/packages/conda_forge_search.h"
#include "sandbox/locations.h"
#include "support/fake_clock.h"
#include "support/odd_files.h"
#include "support/printers.h"
#include "support/samples.h"
#include "support/standins.h"
#include "support/volume_fixture.h"

namespace orbiquill::conda {
namespace {

using namespace test;
using namespace testing;

// Keeps the order of the packages, so an ElementsAre on the result checks ranking as well as
// membership.
std::vector<std::string> names_of(const std::vector<GeoPackageInfo>& packages) {
    std::vector<std::string> names;
    for (const auto& package : packages) names.push_back(package.name);
    return names;
}

TEST(PackageSearch, TheCatalogueAloneAnswersWithoutAVolume) {
    // The blank volume name counts as no volume, which is why the search stays offline without
    // reporting an error. The match is on substrings: "rio" is found at the end of "rasterio" too.
    const auto rio = search_geo_packages({.query = " rio ", .volume_name = " "});
    EXPECT_EQ(rio.query, "rio");
    EXPECT_THAT(names_of(rio.packages), ElementsAre("rasterio", "rio-cogeo", "rioxarray"));
    EXPECT_THAT(rio.packages,
                Each(AllOf(Field(&GeoPackageInfo::recommended, true), Field(&GeoPackageInfo::confirmed, true))));
    EXPECT_FALSE(rio.online);
    EXPECT_EQ(rio.online_error, std::nullopt);

    // A query of one letter is valid but finds nothing, although many names contain an "a". The
    // empty error is written as an explicit null.
    EXPECT_THAT(json::encode(search_geo_packages({.query = " a "})),
                IsJson(R"({"query":"a","packages":[],"online":false,"onlineError":null,"fromCache":false})"));
    // Each entry breaks one rule: a foreign character, a leading hyphen, a double dot, a slash,
    // and 65 characters. The query becomes an argument of its own on the micromamba command line,
    // where a leading hyphen would read as an option.
    for (const auto& query : std::vector<std::string>{"a*b", "-gdal", "a..b", "a/b", repeated("a", 65)}) {
        const auto refused = search_geo_packages({.query = query, .volume_name = "/"});
        EXPECT_THAT(refused.packages, IsEmpty()) << query;
        EXPECT_EQ(refused.online_error, "搜索词含非法字符（仅字母数字与 ._-）") << query;
        EXPECT_FALSE(refused.online || refused.from_cache) << query;
    }
    // Together with the 65 letters refused above, this pins the longest accepted query at 64.
    EXPECT_EQ(search_geo_packages({.query = repeated("a", 64)}).online_error, std::nullopt);
    EXPECT_EQ(search_geo_packages({.query = "GDAL", .language = "en"}).packages.at(0).name, "gdal");
}

TEST(PackageSearch, MergesOrdersAndCaps) {
    const auto catalog = load_geo_catalog(R"({"packages": [
        {"name": "rasterio", "categoryId": "raster", "sizeMb": 1.5},
        {"name": "rio-cogeo", "categoryId": "raster", "sizeMb": 0.5}]})");
    // RASTERIO and rio-cogeo are also in the catalogue and must merge into its entries, the first
    // one regardless of case; rio and Rio-tiler are known only remotely.
    const std::vector<RemotePackage> remote{
        {"RASTERIO", 1, "BSD"}, {"rio", 3 << 20, std::nullopt}, {"Rio-tiler", 0, "MIT"}, {"rio-cogeo", 9, "x"}};
    const auto merged = merge_search_results(catalog, "RIO", remote, config::UiLanguage::EnUs);
    // The exact match, compared without case, leads even though it is not in the catalogue. The
    // catalogue entries follow, and the other remote names come last in their own spelling.
    EXPECT_THAT(names_of(merged), ElementsAre("rio", "rasterio", "rio-cogeo", "Rio-tiler"));
    // 3 << 20 is 3,145,728 bytes, which is 3 MB. The fields a remote record lacks get placeholders
    // instead of staying empty.
    EXPECT_EQ(merged[0].size_mb, 3);
    EXPECT_EQ(merged[0].license, "—");
    EXPECT_EQ(merged[0].category_id, "uncategorized");
    EXPECT_FALSE(merged[0].recommended);
    // The catalogue size wins over the remote one: 1.5 × 1,048,576 = 1,572,864, not the 1 byte
    // that the remote record claims.
    EXPECT_EQ(merged[1].size_bytes, 1572864u);

    std::string many = R"({"packages": [)";
    // The numbers are padded to two digits so that alphabetical order equals numeric order. With
    // the remote package there are 41 candidates; the cap of 30 leaves pkg00 to pkg29 and cuts the
    // remote one, which ranks behind the catalogue.
    for (int i = 0; i < 40; ++i)
        many += fmt::format(R"({}{{"name": "pkg{:02}", "categoryId": "c", "sizeMb": 0}})", i ? "," : "", i);
    const auto capped =
        merge_search_results(load_geo_catalog(many + "]}"), "pkg", {{"pkg-remote"}}, config::UiLanguage::ZhCn);
    ASSERT_EQ(capped.size(), 30u);
    EXPECT_EQ(capped.back().name, "pkg29");
}

TEST(CondaForgeAnswer, ReadsEveryShapeAndKeepsTheFirstRecordOfAPackage) {
    const auto names = [](std::string_view answer) { return parse_conda_forge_search_output(answer).value(); };
    // Names and licences are trimmed and 1.9e1 reads as 19. The second gdal is a duplicate when
    // case is ignored, so its size 5 is lost. Elements without a usable name are skipped, while a
    // bad size only costs the size: -4 and "12" become 0, and 1.5e30 is held at the largest 64-bit
    // value.
    EXPECT_THAT(names(R"([{"name":" GDAL ","size":1.9e1,"license":" MIT "},{"name":"gdal","size":5},
                          {"name":"-bad"},{"name":7},{"size":1},3,{"name":"x","size":-4,"license":" "},
                          {"name":"y","size":"12"},{"name":"z","size":1.5e30}])"),
                ElementsAre(RemotePackage{"GDAL", 19, "MIT"}, RemotePackage{"x", 0, std::nullopt},
                            RemotePackage{"y", 0, std::nullopt},
                            RemotePackage{"z", std::numeric_limits<std::uint64_t>::max(), std::nullopt}));
    // The list may sit at several places. In the second answer pkgs is an object, not an array, so
    // the reader moves on to list beside it.
    for (const auto* answer :
         {R"({"result":{"pkgs":[{"name":"a"}]}})", R"({"result":{"pkgs":{},"list":[{"name":"a"}]}})",
          R"({"packages":[{"name":"a"}]})", R"({"list":[{"name":"a"}]})"}) {
        EXPECT_THAT(names(answer), ElementsAre(Field(&RemotePackage::name, "a"))) << answer;
    }
    // Valid JSON without a package list is an empty answer, not a failure; only text that is no
    // JSON at all gives an error.
    for (const auto* answer : {R"({"result":{"msg":"x"}})", R"({"result":3})", "[]", "{}", "\"text\""}) {
        EXPECT_THAT(names(answer), IsEmpty()) << answer;
    }
    EXPECT_THAT(parse_conda_forge_search_output("not json"),
                FailsWith(IsError(AppError::Kind::Conda, StartsWith("无法解析 conda-forge 搜索结果: "))));
}

class OnlineSearch : public testing::Test {
protected:
    OnlineSearch() {
        // The mount below names the same device number, 8:1, which ties the volume's path to this
        // disk.
        volumes.block_device(8, 1, "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
        volumes.mount({.major = 8, .minor = 1, .mount_path = volume, .fs_type = "ext4", .source = "/dev/sda1"});
        tools.place(sandbox::resolve_micromamba_exe(home.data_root()));
    }

    SearchGeoPackagesResult search(const std::string& query = "GDAL") {
        return search_geo_packages({.query = query, .volume_name = volume.string()});
    }

    // The key is the query in lower case, so the default search for "GDAL" ends up in gdal.json.
    fs::path cache_file(const std::string& key = "gdal") const {
        return sandbox / "cache/conda-forge-search" / (key + ".json");
    }

    void answer(const std::string& text) {
        put_file(answer_file, text);
        answer_variable.emplace("ORBIQUILL_STANDIN_SEARCH_ANSWER", answer_file.string());
    }

    void misbehave(const std::string& mode) { mode_variable.emplace("ORBIQUILL_STANDIN_MICROMAMBA", mode); }

    std::size_t runs() const { return tools.calls("micromamba").size(); }

    TempHome home;
    // The waits for micromamba run on the real clock, and so does a test that lets it hang.
    std::optional<FakeClock> clock;
    VolumeFixture volumes;
    StandIns tools;
    // Members are initialised in the order of declaration: this one needs volumes, sandbox needs
    // this one, and answer_file needs scratch. Moving them apart would read an object that does
    // not exist yet.
    fs::path volume = volumes.folder("data");
    fs::path sandbox = volume / "Orbiquill";
    TempDir scratch;
    fs::path answer_file = scratch.path() / "answer.json";
    // Declared after scratch, the guards are destroyed before the folder that the answer file
    // lives in.
    std::optional<ScopedEnv> answer_variable;
    std::optional<ScopedEnv> mode_variable;
};

TEST_F(OnlineSearch, ConfirmsOnCondaForgeAndKeepsTheAnswerForADay) {
    clock.emplace();
    const auto first = search(" GDAL ");
    EXPECT_TRUE(first.online);
    EXPECT_FALSE(first.from_cache);
    EXPECT_EQ(first.online_error, std::nullopt);
    EXPECT_THAT(names_of(first.packages), Contains("gdal"));

    const auto calls = tools.calls("micromamba");
    ASSERT_EQ(calls.size(), 1u);
    // The command gets the query trimmed but in the user's own case; only the cache key and the
    // names stored below are in lower case.
    EXPECT_THAT(calls[0].args, ElementsAre("search", "GDAL", "-c", "conda-forge", "--override-channels", "--json"));
    EXPECT_THAT(calls[0].env, Contains(Pair("MAMBA_ROOT_PREFIX", (sandbox / "mamba").string())));
    EXPECT_EQ(file_content(cache_file()),
              fmt::format(R"({{"version":1,"query":"gdal","fetched_at_unix":{},"packages":[)"
                          R"({{"name":"gdal","size_bytes":1048576,"license":"MIT"}}]}})",
                          FakeClock::kStartSeconds));

    // At exactly 86,400 seconds the entry is still fresh, so no second run happens. One more
    // second makes it too old.
    clock->advance(std::chrono::seconds(86'400));
    const auto second = search("gdal");
    EXPECT_TRUE(second.online && second.from_cache);
    EXPECT_EQ(runs(), 1u);

    clock->advance(std::chrono::seconds(1));
    misbehave("fail");
    // The expired entry leads to a new run, and when that fails the old answer is used after all,
    // without an error.
    const auto stale = search();
    EXPECT_EQ(runs(), 2u);
    EXPECT_TRUE(stale.online && stale.from_cache);
    EXPECT_EQ(stale.online_error, std::nullopt);
}

TEST_F(OnlineSearch, AddsWhatOnlyCondaForgeKnowsBeforeTheCatalogue) {
    answer(R"({"result":{"pkgs":[{"name":"Rio","size":2097152},{"name":"RioXarray"},{"name":"rio-extra"}]}})");
    const auto result = search("rio");
    // Rio is the exact match and leads, RioXarray merges into the catalogue's rioxarray, and
    // rio-extra goes behind the catalogue.
    EXPECT_THAT(names_of(result.packages), ElementsAre("Rio", "rasterio", "rio-cogeo", "rioxarray", "rio-extra"));
    EXPECT_EQ(result.packages[0].size_mb, 2);
    EXPECT_TRUE(fs::exists(cache_file("rio")));
}

TEST_F(OnlineSearch, ReportsWhatWentWrongUnlessTheCacheStandsIn) {
    // Keeps the "hang" case short. The fixture's fake clock stays unset here, since this limit has
    // to run out in real time.
    const ScopedEnv limit("ORBIQUILL_SEARCH_TIMEOUT_SECS", "1");
    const auto conda_text = [](const std::string& message) { return AppError::conda(message).fmt_display(); };
    struct Case {
        std::string mode;
        std::string answer;
        std::string error;
    };
    // The errors are compared as prefixes, so the parser's own wording after the last one is left
    // open.
    for (const auto& [mode, answer_text, error] : std::vector<Case>{
             {"fail", "", "conda-forge 搜索失败: micromamba: failing as requested"},
             {"fail-silently", "", "conda-forge 搜索失败"},
             {"fail-stdout", "", "conda-forge 搜索失败: 未知错误"},
             {"hang", "", "conda-forge 搜索超时"},
             {"", "[oops", "无法解析 conda-forge 搜索结果: "},
         }) {
        mode.empty() ? mode_variable.reset() : misbehave(mode);
        if (!answer_text.empty()) answer(answer_text);
        const auto result = search();
        EXPECT_FALSE(result.online || result.from_cache) << mode;
        EXPECT_THAT(result.online_error, Optional(StartsWith(conda_text(error)))) << mode;
        EXPECT_THAT(names_of(result.packages), ElementsAre("gdal")) << mode;
        EXPECT_FALSE(fs::exists(cache_file())) << mode;
        // A search that gave up on micromamba must also have ended the process, which matters most
        // for "hang".
        for (const auto& call : tools.calls("micromamba")) EXPECT_FALSE(is_running(call.pid)) << mode;
    }

    mode_variable.reset();
    // An empty answer counts as online but is not stored, so it cannot hide packages from the next
    // search.
    answer("[]");
    const auto empty = search();
    EXPECT_TRUE(empty.online);
    EXPECT_FALSE(fs::exists(cache_file()));

    const auto micromamba = sandbox::resolve_micromamba_exe(home.data_root());
    // Without the execute bit the file is found but cannot be started, which gives another error
    // than the missing file tested next.
    fs::permissions(micromamba, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(search().online_error, Optional(StartsWith(conda_text("启动 micromamba search 失败: "))));
    fs::remove(micromamba);
    EXPECT_EQ(search().online_error, conda_text("内置 micromamba 未就绪，请先完成欢迎页环境安装或在该卷安装工具链"));
    EXPECT_THAT(search_geo_packages({.query = "gdal", .volume_name = "/nowhere"}).online_error,
                Optional(HasSubstr("/nowhere")));
}

TEST_F(OnlineSearch, AFailingRunThatStillListsPackagesCounts) {
    answer(R"([{"name":"gdal"}])");
    misbehave("fail-silently");
    // The stand-in fails before it prints the answer, so the answer comes from a shell around it.
    mode_variable.reset();
    const auto wrapper = scratch.path() / "micromamba";
    // Prints the packages and then exits with 1. The exit code alone must not discard an answer
    // that lists packages.
    put_file(wrapper, "#!/bin/sh\ncat \"$ORBIQUILL_STANDIN_SEARCH_ANSWER\"\necho broken >&2\nexit 1\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    fs::copy_file(wrapper, sandbox::resolve_micromamba_exe(home.data_root()), fs::copy_options::overwrite_existing);
    const auto result = search();
    EXPECT_TRUE(result.online);
    EXPECT_TRUE(fs::exists(cache_file()));
}

// A pipe holds a limited amount, so reading one stream to its end before the other would leave the
// child blocked on the full one.
TEST_F(OnlineSearch, DrainsBothOutputsAtOnce) {
    misbehave("big-output");
    const auto result = search();
    EXPECT_TRUE(result.online);
    EXPECT_EQ(result.online_error, std::nullopt);
}

TEST_F(OnlineSearch, IgnoresBrokenOrEmptyCacheFiles) {
    clock.emplace();
    for (const auto* content : {R"({"version":2,"query":"gdal","fetched_at_unix":0,"packages":[{"name":"x"}]})",
                                R"({"version":1,"query":"gdal","fetched_at_unix":0,"packages":[]})", "{broken"}) {
        put_file(cache_file(), content);
        const auto result = search();
        EXPECT_FALSE(result.from_cache) << content;
        // None of the planted texts contains this size, so finding it proves that the file was
        // rewritten from a new run.
        EXPECT_THAT(file_content(cache_file()), HasSubstr(R"("size_bytes":1048576)")) << content;
    }
    // Neither a stored query that differs from the file's key nor a time 100 seconds ahead of the
    // clock makes the entry unusable.
    put_file(cache_file(),
             fmt::format(R"({{"version":1,"query":"x","fetched_at_unix":{},"packages":[{{"name":"gdal"}}]}})",
                         FakeClock::kStartSeconds + 100));
    EXPECT_TRUE(search().from_cache);

    // What another system left at the name is never waited on or read; the search asks again.
    for (const auto& odd : odd_files()) {
        // The previous round may have left either its odd entry or a fresh cache file at this
        // name.
        fs::remove_all(cache_file());
        odd.plant(cache_file());
        EXPECT_FALSE(search().from_cache) << odd;
    }
}

TEST_F(OnlineSearch, WritesNoCacheThroughALinkPlantedAtItsNames) {
    clock.emplace();
    const auto outside = scratch.path() / "outside.txt";
    put_file(outside, "keep");
    // Turns gdal.json into gdal.json.tmp, the second name at which a link is planted.
    auto temporary = cache_file();
    temporary.replace_extension(".json.tmp");
    for (const auto& name : {cache_file(), temporary}) {
        fs::create_directories(name.parent_path());
        fs::create_symlink(outside, name);
    }
    EXPECT_FALSE(search().from_cache);
    EXPECT_EQ(file_content(outside), "keep");
    // The link itself must have been replaced by a regular file; writing through it would have
    // changed the text outside.
    EXPECT_FALSE(fs::is_symlink(cache_file()));
    EXPECT_THAT(file_content(cache_file()), HasSubstr(R"("size_bytes":1048576)"));
}

}  // namespace
}  // namespace orbiquill::conda

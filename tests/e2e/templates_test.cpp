#include "sandbox/locations.h"
#include "support/headless.h"
#include "support/standins.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using namespace testing;

class TemplatesTest : public testing::Test {
protected:
    Reply call(const std::string& command, const Json& payload) { return host.call(command, {{"payload", payload}}); }

    TempHome home;
    VolumeFixture volumes;
    StandIns tools;
    Headless host;
};

TEST_F(TemplatesTest, AnEmptyDatabaseListsThePresets) {
    const auto listing = call("list_conda_templates_cmd", Json::object()).value();
    EXPECT_EQ(listing["language"], "zh-CN");
    std::vector<std::string> ids;
    for (const auto& summary : listing["templates"]) {
        ids.push_back(summary["id"]);
        EXPECT_EQ(summary["isCustom"], false);
        EXPECT_EQ(summary["pythonVersion"], "3.11");
        EXPECT_TRUE(summary["names"].is_object() && summary["descriptions"].is_object());
    }
    EXPECT_THAT(ids, ElementsAre("geospatial", "climateScience", "remoteSensing"));
    EXPECT_EQ(call("list_conda_templates_cmd", Json::array({"zh-TW"})).value()["language"], "zh-HK");
    EXPECT_THAT(host.call("list_conda_templates_cmd"),
                FailsWith(Json("invalid args `payload` for command `list_conda_templates_cmd`: "
                               "command list_conda_templates_cmd missing required key payload")));
}

TEST_F(TemplatesTest, ASearchAsksCondaForgeOnceADay) {
    volumes.block_device(8, 1, "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
    const auto volume = volumes.folder("data");
    volumes.mount({.major = 8, .minor = 1, .mount_path = volume, .fs_type = "ext4", .source = "/dev/sda1"});
    tools.place(sandbox::resolve_micromamba_exe(home.data_root()));

    const Json payload{{"query", "GDAL"}, {"volumeName", volume.string()}};
    const auto fresh = call("search_geo_packages_cmd", payload).value();
    EXPECT_EQ(fresh["query"], "GDAL");
    EXPECT_EQ(fresh["online"], true);
    EXPECT_EQ(fresh["fromCache"], false);
    EXPECT_EQ(fresh["packages"][0]["name"], "gdal");
    EXPECT_TRUE(fs::exists(volume / "Orbiquill/cache/conda-forge-search/gdal.json"));
    EXPECT_EQ(call("search_geo_packages_cmd", payload).value()["fromCache"], true);
    ASSERT_EQ(tools.calls("micromamba").size(), 1u);
    EXPECT_THAT(tools.calls("micromamba")[0].args,
                ElementsAre("search", "GDAL", "-c", "conda-forge", "--override-channels", "--json"));
}

}  // namespace
}  // namespace orbiquill::test

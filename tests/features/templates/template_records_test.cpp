/*
 * Pins down how the template records look in JSON, how the type registry describes them, and which
 * commands may overlap in time. The record tests work on the codec and the registry without
 * starting an app. The concurrency tests start one and send commands from separate threads: two
 * hanging searches have to finish in less than two time limits, while a listing has to wait for
 * whoever holds the database connection.
 */
#include <future>

#include "command_table.h"
#include "db/state.h"
#include "features/packages/commands.h"
#include "features/templates/commands.h"
#include "json/codec.h"
#include "sandbox/locations.h"
#include "support/app_fixture.h"
#include "support/standins.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using namespace testing;
using namespace conda;

TEST(TemplateRecords, WriteEveryKeyInOrderWithNullsForWhatIsAbsent) {
    const CondaTemplateSummary summary{
        .id = "custom-a-1",
        .names = config::LanguageTexts{{"zh-CN", "地"}, {"en-US", "Land"}},
        .packages = {make_geo_package_info("x", "uncategorized", 1.5, "", "", "conda", false,
                                           config::UiLanguage::EnUs)},
    };
    // A size of 1.5 MB becomes 1.5 * 1024 * 1024 = 1572864 bytes, and the empty description and
    // license are replaced by placeholder texts. packageCount stays 0 beside one package because
    // the encoder writes the field as set and does not count.
    EXPECT_THAT(json::encode(summary),
                IsJson(R"({"id":"custom-a-1","name":null,"description":null,"names":{"en-US":"Land","zh-CN":"地"},)"
                       R"("descriptions":null,"pythonVersion":null,"isCustom":false,"packages":[{"name":"x",)"
                       R"("categoryId":"uncategorized","category":"Uncategorized","sizeMb":1.5,"sizeBytes":1572864,)"
                       R"("description":"No description yet","license":"—","source":"conda","recommended":false,)"
                       R"("confirmed":true}],"packageCount":0,"totalSizeMb":0.0})"));
    EXPECT_THAT(json::encode(ExportCondaTemplateResult{.package_count = 2}),
                IsJson(R"({"content":"","templateId":"","templateName":"","packageCount":2,"pythonVersion":"",)"
                       R"("outputPath":null,"suggestedFilename":""})"));
    EXPECT_THAT(json::encode(SearchGeoPackagesResult{.query = "q"}),
                IsJson(R"({"query":"q","packages":[],"online":false,"onlineError":null,"fromCache":false})"));
}

TEST(TemplateRecords, ReadObjectsAndArraysOfTheirValues) {
    // An array gives the fields by position, and only trailing ones may be left out: three values
    // leave saveToDownloads unset, while two are too few even though the second may be null.
    EXPECT_THAT(json::decode<ExportCondaTemplatePayload>(Json::parse(R"(["geospatial", null, " "])")),
                SucceedsWith(Field(&ExportCondaTemplatePayload::save_to_downloads, std::nullopt)));
    EXPECT_THAT(json::decode<ExportCondaTemplatePayload>(Json::parse(R"(["geospatial", null])")),
                FailsWith(HasSubstr("invalid length 2, expected struct ExportCondaTemplatePayload with 3 to 4")));
    EXPECT_THAT(json::decode<ExportCondaTemplatePayload>(Json::parse(R"({"templateId":"a","saveToDownloads":null})")),
                Succeeds());

    const auto stored = json::decode<StoredCustomTemplate>(Json::parse(R"(["i", "n", "d", "3.11", ["gdal"]])"));
    EXPECT_THAT(stored, SucceedsWith(Field(&StoredCustomTemplate::names, std::nullopt)));
    EXPECT_THAT(json::decode<StoredCustomTemplate>(Json::parse(R"(["i", "n", "d", "3.11"])")),
                FailsWith(HasSubstr("expected struct StoredCustomTemplate with 5 to 7 elements")));
    // The outer array stands for the record and the inner one for its empty template list.
    EXPECT_THAT(json::decode<CustomTemplatesFile>(Json::parse(R"([[]])")), Succeeds());
    EXPECT_THAT(json::decode<CustomTemplatesFile>(Json("x")),
                FailsWith(HasSubstr("invalid type: string \"x\", expected struct CustomTemplatesFile")));
    // The repeated key has to be read from text, since a parsed Json object holds one value per
    // key.
    EXPECT_THAT(json::decode_text<CustomTemplatesFile>(R"({"templates":[],"templates":[]})"), Not(Succeeds()));
    // Four values stop short of the language and are refused; the update starts with the id and
    // has six.
    EXPECT_THAT(json::decode<CreateCondaTemplatePayload>(Json::parse(R"(["n","d","3.11",["a"]])")), Not(Succeeds()));
    EXPECT_THAT(json::decode<UpdateCondaTemplatePayload>(Json::parse(R"(["i","n","d","3.11",["a"],"en"])")),
                Succeeds());
}

TEST(TemplateRecords, TheRegistryDescribesThemUnderTheirModules) {
    json::TypeRegistry types;
    // Called for what it adds to the registry; its result is not needed.
    std::ignore = command_table().collect_command_signatures(types);
    const std::string core = "orbiquill_lib::services::dashboard::conda::conda_template";
    const std::string exporting = "orbiquill_lib::services::dashboard::conda::export_conda_template";
    for (const auto& [name, module, doc] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"ListCondaTemplatesPayload", core, " 列出模版入参。"},
             {"ListCondaTemplatesResult", core, " 模版列表结果。"},
             {"SearchGeoPackagesPayload", core, " 包名搜索入参。"},
             {"SearchGeoPackagesResult", core, " 包名搜索结果（仅含已确认包名：精选目录或 conda-forge）。"},
             {"CondaTemplateSummary", core, " 单个科研模版摘要。"},
             {"GeoPackageInfo", core, " 前端可序列化的包信息（已按请求语言本地化）。"},
             {"CreateCondaTemplatePayload", core, " 创建自定义模版入参。"},
             {"UpdateCondaTemplatePayload", core, " 更新自定义模版入参。"},
             {"DeleteCondaTemplatePayload", core, " 删除自定义模版入参。"},
             {"ExportCondaTemplatePayload", exporting, " 前端导出入参。"},
             {"ExportCondaTemplateResult", exporting, " 导出结果摘要。"},
         }) {
        ASSERT_TRUE(types.contains(name)) << name;
        EXPECT_EQ(types.at(name).module_path, module) << name;
        EXPECT_EQ(types.at(name).doc, doc) << name;
        for (const auto& field : types.at(name).fields) {
            EXPECT_TRUE(field.doc.empty() || field.doc.starts_with(' ')) << name << "." << field.key;
        }
    }
    // Collects the keys in registry order, so the lists below also fix the order of these fields.
    // Fields not named there, such as packages, have to be present.
    const auto defaulted = [&types](const std::string& record) {
        std::vector<std::string> keys;
        for (const auto& field : types.at(record).fields) {
            if (field.may_be_absent) keys.push_back(field.key);
        }
        return keys;
    };
    EXPECT_THAT(defaulted("CondaTemplateSummary"),
                ElementsAre("name", "description", "names", "descriptions", "pythonVersion", "isCustom"));
    EXPECT_THAT(defaulted("SearchGeoPackagesResult"), ElementsAre("online", "onlineError", "fromCache"));
    EXPECT_THAT(defaulted("GeoPackageInfo"), ElementsAre("recommended", "confirmed"));
    EXPECT_EQ(types.at("ImportOqtResult").module_path,
              "orbiquill_lib::services::dashboard::conda::import_conda_template");
}

class CommandConcurrency : public AppTest {
protected:
    CommandConcurrency() { start(); }

    std::future<Reply> later(std::string command, Json payload) {
        // The async policy forces a thread of its own; a deferred task would run only inside
        // get(), one after the other, and wait_for would not report a timeout. Command and payload
        // are moved into the task because it outlives this call, and the fixture has to outlive
        // the task, which uses this.
        return std::async(std::launch::async, [this, command = std::move(command), payload = std::move(payload)] {
            return invoke(command, {{"payload", payload}});
        });
    }
};

TEST_F(CommandConcurrency, SearchesRunSideBySide) {
    VolumeFixture volumes;
    volumes.block_device(8, 1, "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda/sda1");
    const auto volume = volumes.folder("data");
    volumes.mount({.major = 8, .minor = 1, .mount_path = volume, .fs_type = "ext4", .source = "/dev/sda1"});
    StandIns tools;
    tools.place(sandbox::resolve_micromamba_exe(home.data_root()));
    const ScopedEnv hang("ORBIQUILL_STANDIN_MICROMAMBA", "hang");
    const ScopedEnv limit("ORBIQUILL_SEARCH_TIMEOUT_SECS", "2");

    const auto started = std::chrono::steady_clock::now();
    auto first = later("search_geo_packages_cmd", {{"query", "gdal"}, {"volumeName", volume.string()}});
    auto second = later("search_geo_packages_cmd", {{"query", "rio"}, {"volumeName", volume.string()}});
    for (auto* reply : {&first, &second}) {
        // A timeout is no failure of the command: the reply succeeds and carries the message as
        // one of its values.
        EXPECT_THAT(reply->get(), SucceedsWith(Contains(Json(AppError::conda("conda-forge 搜索超时").fmt_display()))));
    }
    // Two limits in a row would take at least 4 s, side by side they take about 2 s; 3.5 s tells
    // the two apart and leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500));
    // Two runs of the tool show that neither search was answered from the other.
    EXPECT_EQ(tools.calls("micromamba").size(), 2u);
}

TEST_F(CommandConcurrency, DatabaseCommandsWaitForEachOther) {
    // The connection held as a command holds it, for as long as the test says.
    std::promise<void> held;
    std::promise<void> release;
    auto holding = std::async(std::launch::async, [&] {
        return app.state<db::DbState>().with_connection([&](db::Connection&) {
            held.set_value();
            release.get_future().wait();
            return true;
        });
    });
    // Without this wait the listing could reach the connection first and finish.
    held.get_future().wait();
    auto listing = later("list_conda_templates_cmd", Json::object());
    EXPECT_EQ(listing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    // Must come before holding.get(), which would otherwise wait forever for a task that itself
    // waits for release.
    release.set_value();
    EXPECT_TRUE(holding.get());
    EXPECT_THAT(listing.get(), Succeeds());
}

}  // namespace
}  // namespace orbiquill::test

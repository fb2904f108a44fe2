/*
 * Runs the conda template commands of a started app by name with JSON payloads, as a caller would,
 * and checks replies, stored state and log lines. Listing is the main probe: it returns the three
 * presets followed by the custom templates, and it is also the call that imports the legacy JSON
 * file while no custom template is stored. Creating, updating and deleting are therefore verified
 * through a listing afterwards. Tests of the legacy file put it in place first, since the next
 * listing reads it.
 */
#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/odd_files.h"
#include "support/samples.h"

namespace orbiquill::test {
namespace {

using namespace testing;

class TemplateCommands : public AppTest {
protected:
    // Every test begins with a running app, so files planted by a test body appear only after the
    // start.
    TemplateCommands() { start(); }

    // Commands take their argument under the key "payload". A test of a call without that key has
    // to use invoke directly.
    Reply call(const std::string& command, const Json& payload) { return invoke(command, {{"payload", payload}}); }

    Json listing(const Json& payload = Json::object()) { return call("list_conda_templates_cmd", payload).value(); }

    // Each call runs the listing command, so it can also set off the legacy import.
    std::vector<std::string> ids() {
        std::vector<std::string> found;
        const auto result = listing();
        for (const auto& each : result["templates"]) found.push_back(each["id"]);
        return found;
    }

    // The null language stands for a request that names none, which stores the texts under zh-CN.
    Reply create(const std::string& name, const Json& packages = {"gdal"}, const Json& language = nullptr) {
        return call("create_conda_template_cmd", {{"name", name},
                                                  {"description", "简介"},
                                                  {"pythonVersion", "3.11"},
                                                  {"packageNames", packages},
                                                  {"language", language}});
    }

    // The shape of a refusal by the command itself. A payload that cannot be read fails earlier,
    // with a plain string.
    static Json error_of(const std::string& message) {
        return {{"success", false}, {"code", "INTERNAL_ERROR"}, {"message", message}};
    }

    fs::path legacy_file() const { return home.app_data_dir() / "conda_custom_templates.json"; }
};

TEST_F(TemplateCommands, AnEmptyDatabaseListsThePresetsInTheRequestedLanguage) {
    const auto result = listing();
    ASSERT_EQ(result["templates"].size(), 3u);
    // The order is checked as well, because later tests find the first custom template at index 3.
    const std::vector<std::string> presets{"geospatial", "climateScience", "remoteSensing"};
    for (std::size_t i = 0; i < presets.size(); ++i) {
        const auto& summary = result["templates"][i];
        EXPECT_EQ(summary["id"], presets[i]);
        EXPECT_EQ(summary["isCustom"], false);
        EXPECT_TRUE(summary["names"].is_object());
        EXPECT_TRUE(summary["descriptions"].is_object());
        EXPECT_EQ(summary["pythonVersion"], "3.11");
        // Count and total size have to agree with the listed packages, so neither can go stale
        // when the catalogue changes.
        EXPECT_EQ(summary["packageCount"], summary["packages"].size());
        double total = 0;
        for (const auto& package : summary["packages"]) total += package["sizeMb"].get<double>();
        EXPECT_DOUBLE_EQ(summary["totalSizeMb"].get<double>(), total);
    }

    // Codes are matched in exact letter case after trimming, so "EN-US" falls back to zh-CN while
    // " fr-FR " is found. The short "en" is accepted and zh-TW is mapped to zh-HK. A payload may
    // also be an array that gives the fields by position, and unknown keys are ignored.
    for (const auto& [given, used] : std::vector<std::pair<Json, std::string>>{
             {Json::object(), "zh-CN"},
             {{{"language", nullptr}}, "zh-CN"},
             {{{"language", "de-DE"}}, "zh-CN"},
             {{{"language", "EN-US"}}, "zh-CN"},
             {{{"language", "en"}}, "en-US"},
             {{{"language", "zh-TW"}}, "zh-HK"},
             {{{"language", " fr-FR "}}, "fr-FR"},
             {Json::array({"en"}), "en-US"},
             {{{"language", "en"}, {"stranger", 1}}, "en-US"},
         }) {
        EXPECT_EQ(listing(given)["language"], used) << given;
    }
    EXPECT_EQ(listing({{"language", "en-US"}})["templates"][0]["name"], "Basic geospatial analysis");
}

TEST_F(TemplateCommands, PayloadsThatCannotBeReadAreRefusedBeforeAnythingRuns) {
    // No payload key at all has its own message, different from a payload of the wrong type.
    EXPECT_THAT(invoke("list_conda_templates_cmd"),
                FailsWith(Json("invalid args `payload` for command `list_conda_templates_cmd`: "
                               "command list_conda_templates_cmd missing required key payload")));
    for (const auto& [payload, found] :
         std::vector<std::pair<Json, std::string>>{{nullptr, "null"}, {"en", "string \"en\""}}) {
        EXPECT_THAT(call("list_conda_templates_cmd", payload),
                    FailsWith(Json("invalid args `payload` for command `list_conda_templates_cmd`: invalid type: " +
                                   found + ", expected struct ListCondaTemplatesPayload")));
    }
    // Each payload has a single fault: a null name, no package list, or a number as a package
    // name.
    const auto refusal = [this](const Json& payload) { return call("create_conda_template_cmd", payload).error(); };
    EXPECT_THAT(refusal({{"name", nullptr}, {"description", "d"}, {"pythonVersion", "3.11"}, {"packageNames", {"a"}}})
                    .get<std::string>(),
                HasSubstr("invalid type: null, expected a string"));
    EXPECT_THAT(refusal({{"name", "n"}, {"description", "d"}, {"pythonVersion", "3.11"}}).get<std::string>(),
                HasSubstr("missing field `packageNames`"));
    EXPECT_THAT(refusal({{"name", "n"}, {"description", "d"}, {"pythonVersion", "3.11"}, {"packageNames", {1}}})
                    .get<std::string>(),
                HasSubstr("invalid type"));
    // Still only the presets, so none of the refused calls stored anything.
    EXPECT_EQ(ids().size(), 3u);
}

TEST_F(TemplateCommands, CreateChecksAndCleansItsFields) {
    const auto refused = [this](const Json& payload, const std::string& message) {
        Json full{{"name", "名"}, {"description", "简介"}, {"pythonVersion", "3.11"}, {"packageNames", {"gdal"}}};
        // The patch replaces single fields of a valid payload. An array replaces the whole list
        // instead of being merged into it.
        full.merge_patch(payload);
        EXPECT_THAT(call("create_conda_template_cmd", full), FailsWith(error_of(message))) << payload;
    };
    // Eleven characters are one too many; the limits here are 10 for the name and 50 for the
    // description, tighter than for an imported file.
    refused({{"name", repeated("地", 11)}}, "模版名称无效（1–10 个字符）");
    refused({{"name", "   "}}, "模版名称无效（1–10 个字符）");
    refused({{"description", repeated("a", 51)}}, "简介无效（1–50 个字符）");
    refused({{"pythonVersion", "3.9"}}, "Python 版本仅支持 3.10 / 3.11 / 3.12");
    // A patch number is refused here, whereas the import preview shortens it to the minor version.
    refused({{"pythonVersion", "3.11.2"}}, "Python 版本仅支持 3.10 / 3.11 / 3.12");
    refused({{"packageNames", Json::array()}}, "请至少选择一个包");
    // Blank package names are dropped before the list is tested for emptiness.
    refused({{"packageNames", {" ", ""}}}, "请至少选择一个包");
    refused({{"packageNames", {"gdal==3.8"}}}, "包名非法（仅允许字母数字与 ._-）: gdal==3.8");
    refused({{"packageNames", {"a..b"}}}, "包名非法（仅允许字母数字与 ._-）: a..b");
    refused({{"packageNames", {repeated("a", 65)}}}, "包名非法（仅允许字母数字与 ._-）: " + repeated("a", 65));
    EXPECT_EQ(ids().size(), 3u);

    // The name has 12 characters with its spaces and 10 without, so trimming comes before the
    // length check.
    const auto created = call("create_conda_template_cmd", {{"name", " " + repeated("地", 10) + " "},
                                                            {"description", "简介"},
                                                            {"pythonVersion", " 3.11 "},
                                                            {"packageNames", {"GDAL", "gdal", " Foo.Bar "}},
                                                            {"language", "en"}})
                             .value();
    // Nothing in this name can go into an id, so the word "template" takes its place.
    EXPECT_THAT(created["id"].get<std::string>(), MatchesRegex("^custom-template-[0-9]+$"));
    EXPECT_EQ(created["name"], repeated("地", 10));
    EXPECT_EQ(created["pythonVersion"], "3.11");
    // Only the requested language gets an entry; "en" is stored under its full code.
    EXPECT_THAT(created["names"], IsJson(R"({"en-US":")" + repeated("地", 10) + R"("})"));
    EXPECT_EQ(created["isCustom"], true);
    // "GDAL" and "gdal" are one package after lowercasing, which leaves two of the three.
    ASSERT_EQ(created["packages"].size(), 2u);
    EXPECT_EQ(created["packages"][0]["name"], "gdal");
    EXPECT_EQ(created["packages"][1]["name"], "foo.bar");
    // A package outside the catalogue is kept and put in this category.
    EXPECT_EQ(created["packages"][1]["categoryId"], "uncategorized");

    // The name is lowercased, the two spaces become one underscore and the exclamation mark is
    // dropped.
    EXPECT_THAT(create("My  Stack!").value()["id"].get<std::string>(), MatchesRegex("^custom-my_stack-[0-9]+$"));
    // Without a language the text goes under zh-CN, whatever script it is written in.
    EXPECT_THAT(create("Zhongwen").value()["names"], IsJson(R"({"zh-CN":"Zhongwen"})"));
    // Three presets and the three templates created above.
    EXPECT_EQ(ids().size(), 6u);
}

TEST_F(TemplateCommands, TemplatesOfOneNameMadeWithinAMillisecondGetIdsOfTheirOwn) {
    const FakeClock clock;  // stands still between the calls
    const std::string first = create("Lab").value()["id"];
    const std::string second = create("LAB").value()["id"];
    const std::string third = create("lab").value()["id"];
    EXPECT_THAT(first, MatchesRegex("^custom-lab-[0-9]+$"));
    // The part after the last hyphen is the time in milliseconds, the same for all three calls.
    const auto millis = std::stoll(first.substr(first.rfind('-') + 1));
    // All three names give the same stem, so the ids would collide. The number is raised until the
    // id is free: first +1, then +2.
    EXPECT_EQ(second, "custom-lab-" + std::to_string(millis + 1));
    EXPECT_EQ(third, "custom-lab-" + std::to_string(millis + 2));
    EXPECT_THAT(ids(), IsSupersetOf({first, second, third}));
}

TEST_F(TemplateCommands, AnUpdateReplacesOnlyTheTextsOfItsLanguage) {
    const std::string id = create("地形").value()["id"];
    // Name and language vary; description, version and package are the same in each call, so a
    // difference between two listings comes from those two.
    const auto update = [this](const std::string& template_id, const std::string& name, const Json& language) {
        return call("update_conda_template_cmd", {{"templateId", template_id},
                                                  {"name", name},
                                                  {"description", "Terrain"},
                                                  {"pythonVersion", "3.12"},
                                                  {"packageNames", {"rasterio"}},
                                                  {"language", language}});
    };
    ASSERT_THAT(update(id, "Terrain", "en-US"), Succeeds());
    // Index 3 is the first entry after the presets. The default language still shows the original
    // name after the English update.
    EXPECT_EQ(listing()["templates"][3]["name"], "地形");
    const auto english = listing({{"language", "en-US"}})["templates"][3];
    EXPECT_EQ(english["name"], "Terrain");
    EXPECT_THAT(english["names"], IsJson(R"({"en-US":"Terrain","zh-CN":"地形"})"));
    // Version and packages belong to the template as a whole, so they change for every language.
    EXPECT_EQ(english["pythonVersion"], "3.12");

    // The table matches ids in any letter case; the translations of the other languages must survive that too.
    auto shouted = id;
    std::ranges::transform(shouted, shouted.begin(), ::toupper);
    // The reply carries the id as it was stored, not in the upper case of the request.
    EXPECT_THAT(update(shouted, "Relief", "fr"), SucceedsWith(Contains(Json(id))));
    EXPECT_THAT(listing()["templates"][3]["names"], IsJson(R"({"en-US":"Terrain","fr-FR":"Relief","zh-CN":"地形"})"));

    // The id is trimmed before it is compared with the presets, so spaces do not get round their
    // protection.
    EXPECT_THAT(update(" geospatial ", "x", nullptr), FailsWith(error_of("预设模版不可编辑")));
    EXPECT_THAT(update(" ", "x", nullptr), FailsWith(error_of("模版 id 无效")));
    EXPECT_THAT(update("custom-none-1", "x", nullptr), FailsWith(error_of("未找到可更新的自定义模版")));
}

TEST_F(TemplateCommands, DeleteAnswersTrueOrTheReasonItCannot) {
    const std::string id = create("Stack").value()["id"];
    const auto remove = [this](const std::string& template_id) {
        return call("delete_conda_template_cmd", {{"templateId", template_id}});
    };
    EXPECT_THAT(remove(" geospatial "), FailsWith(error_of("预设模版不可删除")));
    EXPECT_THAT(remove(""), FailsWith(error_of("模版 id 无效")));
    // The first deletion answers true and the second finds nothing, so a repeated request is an
    // error and not a silent success.
    EXPECT_THAT(remove(id), SucceedsWith(IsJson("true")));
    EXPECT_THAT(remove(id), FailsWith(error_of("未找到可删除的自定义模版")));
    // The payload given by position reaches the same check, as the message shows that the id was
    // read.
    EXPECT_THAT(call("delete_conda_template_cmd", Json::array({id})), FailsWith(error_of("未找到可删除的自定义模版")));
    EXPECT_EQ(ids().size(), 3u);
}

TEST_F(TemplateCommands, TheLegacyFileIsMigratedOnceAndKeptAsABackup) {
    const auto legacy = [](const std::string& id, const std::string& name) {
        return Json{
            {"id", id}, {"name", name}, {"description", "d"}, {"pythonVersion", "3.11"}, {"packageNames", {"gdal"}}};
    };
    // An older backup is already there, so the import must replace it and not fail on it.
    put_file(legacy_file().string() + ".bak", "older");
    // The second entry has a blank name and cannot be stored. It must not keep the first from
    // being imported.
    put_file(legacy_file(), Json{{"templates", {legacy("old-1", "Old"), legacy("old-2", " ")}}}.dump());
    log.clear();

    // This listing runs the import; the custom entry that was read comes after the presets.
    EXPECT_THAT(ids(), ElementsAre("geospatial", "climateScience", "remoteSensing", "old-1"));
    EXPECT_EQ(log.count("导入旧版模版 old-2 失败: "), 1u);
    EXPECT_EQ(log.count("落盘失败：name 无效"), 1u);
    EXPECT_FALSE(fs::exists(legacy_file()));
    // The backup is the whole original file, including the entry that was refused, so nothing is
    // lost by moving it.
    EXPECT_THAT(file_content(legacy_file().string() + ".bak"), HasSubstr("old-2"));

    // A table that holds a custom template never reads the file again.
    put_file(legacy_file(), Json{{"templates", {legacy("old-3", "Three")}}}.dump());
    // Three presets and "old-1"; the new file is neither imported nor moved.
    EXPECT_EQ(ids().size(), 4u);
    EXPECT_TRUE(fs::exists(legacy_file()));
}

TEST_F(TemplateCommands, ALegacyFileThatDoesNotReadWholeStays) {
    // The first entry is given by position and is readable. The second lacks its package list,
    // which makes the whole file unreadable, so not even the first is imported.
    auto incomplete = Json::parse(R"({"templates":[
        ["a-1","A","d","3.11",["gdal"]],
        {"id":"a-2","name":"B","description":"d","pythonVersion":"3.11"}]})");
    // A file with a faulty entry, one with no templates, and 5 MiB of spaces. All three stay in
    // place and import nothing.
    for (const auto& content : {incomplete.dump(), std::string("{\"templates\":[]}"), std::string(5u << 20, ' ')}) {
        put_file(legacy_file(), content);
        log.clear();
        EXPECT_EQ(ids().size(), 3u);
        EXPECT_TRUE(fs::exists(legacy_file()));
        EXPECT_EQ(log.count("导入旧版模版"), 0u);
    }
    // The log is cleared in each round, so this counts the last file only: the large one is
    // reported as a failed read.
    EXPECT_EQ(log.count("读取旧版模版 JSON 失败: "), 1u);

    // With the missing field added, both entries are imported, so that field alone had held the
    // file back.
    incomplete["templates"][1]["packageNames"] = {"h3"};
    put_file(legacy_file(), incomplete.dump());
    EXPECT_THAT(ids(), ElementsAre("geospatial", "climateScience", "remoteSensing", "a-1", "a-2"));
}

// Whatever lies at the name is never waited on or read; the listing answers and the name stays as it was.
TEST_F(TemplateCommands, TheListingNeverWaitsOnWhatLiesAtTheLegacyName) {
    for (const auto& odd : odd_files()) {
        // Removes what the previous round left, which may be more than a plain file.
        fs::remove_all(legacy_file());
        odd.plant(legacy_file());
        log.clear();
        EXPECT_EQ(ids().size(), 3u) << odd;
        // A dangling link counts as no file at all and is passed over without a line; each other
        // kind logs one failed read.
        EXPECT_EQ(log.count("读取旧版模版 JSON 失败: "), odd.kind == "dangling link" ? 0u : 1u) << odd;
        // The status of the name itself is asked for, because a plain existence test follows a
        // link and would call a dangling one missing.
        EXPECT_TRUE(fs::exists(fs::symlink_status(legacy_file()))) << odd;
    }
}

}  // namespace
}  // namespace orbiquill::test

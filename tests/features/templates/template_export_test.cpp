/*
 * Drives template exports through the app's commands and checks the reply, the files on disk, the
 * reveal calls and the log together. The fixture starts the app for each test and wraps each
 * payload as the commands expect it. A test exports a preset by its id, or first gets a custom
 * template, either from a file written to the app data folder or through the create command. The
 * last test closes the loop by feeding exported text back to the parse and import commands.
 */
#include "features/templates/export_conda_template.h"

#include "support/app_fixture.h"
#include "support/fake_clock.h"
#include "support/samples.h"

namespace orbiquill::test {
namespace {

using namespace testing;

TEST(TemplateFileName, KeepsLettersAndDigitsOfAnyScript) {
    // Runs of spaces and dots become one underscore and those at the ends vanish, so " a . b  c "
    // gives "a_b_c"; a title with nothing left falls back to "template". The limit of 40 counts
    // characters, not bytes, and the cut comes after the ends are cleaned: 39 letters plus " b"
    // keep the underscore as the fortieth character and lose the b.
    for (const auto& [title, name] : std::vector<std::pair<std::string, std::string>>{
             {"My Stack", "My_Stack.oqt"},
             {" a . b  c ", "a_b_c.oqt"},
             {"!!! ... ???", "template.oqt"},
             {"", "template.oqt"},
             {"地形 分析-2", "地形_分析-2.oqt"},
             {"Relevés_3D", "Relevés_3D.oqt"},
             {repeated("地", 45), repeated("地", 40) + ".oqt"},
             {repeated("a", 39) + " b", repeated("a", 39) + "_.oqt"},
         }) {
        EXPECT_EQ(conda::suggest_template_file_name(title), name) << title;
    }
}

class TemplateExport : public AppTest {
protected:
    TemplateExport() { start(); }

    Reply call(const std::string& command, const Json& payload) { return invoke(command, {{"payload", payload}}); }

    Reply export_template(const std::string& id, const Json& extra = Json::object()) {
        Json payload{{"templateId", id}, {"language", "en-US"}};
        // Keys in extra replace the defaults; by the rules of a JSON merge patch, a null value
        // removes the key instead of sending null.
        payload.merge_patch(extra);
        return call("export_conda_template_cmd", payload);
    }

    // Stored as given, without the checks of a create.
    std::string store(const std::string& name, const Json& packages = {"gdal"}) {
        put_file(home.app_data_dir() / "conda_custom_templates.json", Json{{"templates",
                                                                            {{{"id", "custom-legacy-1"},
                                                                              {"name", name},
                                                                              {"description", "Terrain"},
                                                                              {"pythonVersion", "3.12"},
                                                                              {"packageNames", packages}}}}}
                                                                          .dump());
        EXPECT_THAT(call("list_conda_templates_cmd", Json::object()), Succeeds());
        return "custom-legacy-1";
    }

    Json create(const std::string& name) {
        return call("create_conda_template_cmd", {{"name", name},
                                                  {"description", "Terrain"},
                                                  {"pythonVersion", "3.10"},
                                                  {"packageNames", {"gdal", "h3"}},
                                                  {"language", "en-US"}})
            .value();
    }

    std::vector<Json> custom_templates() {
        const auto listing = call("list_conda_templates_cmd", {{"language", "en-US"}}).value();
        // The three presets come first, so the custom templates start at index 3. A change in the
        // number of presets must be matched here; with fewer than three entries the range would be
        // invalid.
        return {listing["templates"].begin() + 3, listing["templates"].end()};
    }
};

TEST_F(TemplateExport, APresetIsExportedInTheRequestedLanguageWithoutWritingAnything) {
    const auto result = export_template(" geospatial ").value();
    EXPECT_EQ(result["templateId"], "geospatial");
    EXPECT_EQ(result["templateName"], "Basic geospatial analysis");
    EXPECT_EQ(result["pythonVersion"], "3.11");
    EXPECT_EQ(result["outputPath"], nullptr);
    EXPECT_EQ(result["suggestedFilename"], "Basic_geospatial_analysis.oqt");

    const auto content = result["content"].get<std::string>();
    // The JSON follows a text header, so parsing starts at the first brace. A brace added to the
    // header would break this.
    const auto document = Json::parse(content.substr(content.find('{')));
    EXPECT_EQ(document["template"]["isCustom"], false);
    EXPECT_EQ(document["template"]["name"], "Basic geospatial analysis");
    EXPECT_EQ(document["template"]["names"]["zh-CN"], "基础空间数据分析");
    EXPECT_EQ(document["template"]["packageNames"].size(), result["packageCount"]);
    EXPECT_THAT(opener->calls, IsEmpty());
    EXPECT_FALSE(fs::exists(home.path() / "Downloads"));
    EXPECT_EQ(log.count("已导出模版 id=geospatial name=Basic geospatial analysis packages="), 1u);
    EXPECT_EQ(log.count("out=None"), 1u);

    // Ids are trimmed but matched by exact case: " geospatial " was found above, "Geospatial" is
    // not.
    EXPECT_THAT(export_template("Geospatial"), FailsWith(IsJson(HasSubstr("未找到模版: Geospatial"))));
    EXPECT_THAT(export_template(" "), FailsWith(IsJson(HasSubstr("模版 id 无效"))));
}

TEST_F(TemplateExport, AnOutputPathGetsTheExtensionAndWinsOverDownloads) {
    const TempDir folder;
    const auto written = [&](const std::string& given) {
        const auto result = export_template(
            "geospatial", {{"outputPath", (folder.path() / given).string()}, {"saveToDownloads", true}});
        // The streamed error is evaluated only when the check fails, so error() is not called on a
        // success. After a failure the lambda returns an empty string, and the path comparison
        // fails without reading a missing value.
        EXPECT_THAT(result, Succeeds()) << result.error();
        return result ? result->at("outputPath").get<std::string>() : "";
    };
    // The folder sub does not exist yet, so the export has to create it. A foreign extension is
    // replaced, a missing one is added, and .OQT stays because the comparison ignores case.
    EXPECT_EQ(written("sub/x.json"), (folder.path() / "sub/x.oqt").string());
    EXPECT_EQ(written("X.OQT"), (folder.path() / "X.OQT").string());
    EXPECT_EQ(written("plain"), (folder.path() / "plain.oqt").string());
    EXPECT_THAT(names_in(folder.path()), UnorderedElementsAre("sub", "X.OQT", "plain.oqt"));
    EXPECT_THAT(file_content(folder.path() / "X.OQT"), StartsWith("# This file is a Orbiquill Conda template"));
    EXPECT_FALSE(fs::exists(home.path() / "Downloads"));
    EXPECT_THAT(opener->calls, ElementsAre("reveal " + (folder.path() / "sub/x.oqt").string(),
                                           "reveal " + (folder.path() / "X.OQT").string(),
                                           "reveal " + (folder.path() / "plain.oqt").string()));

    put_file(folder.path() / "file", "");
    EXPECT_THAT(export_template("geospatial", {{"outputPath", (folder.path() / "file/x.oqt").string()}}),
                FailsWith(IsJson(HasSubstr("无法创建导出目录"))));
}

TEST_F(TemplateExport, DownloadsTakesTheNextFreeNumberAndAFailedRevealIsIgnored) {
    opener->failure = "no file manager";
    const auto downloads = home.path() / "Downloads";
    // Nothing is removed between passes, so each file blocks its name for the next: the first gets
    // no number, the second -2, the third -3. The blank outputPath counts as absent, otherwise it
    // would win over Downloads.
    for (const auto* name :
         {"Basic_geospatial_analysis.oqt", "Basic_geospatial_analysis-2.oqt", "Basic_geospatial_analysis-3.oqt"}) {
        const auto result = export_template("geospatial", {{"saveToDownloads", true}, {"outputPath", " "}});
        EXPECT_EQ(result.value()["outputPath"], (downloads / name).string());
    }
    EXPECT_EQ(names_in(downloads).size(), 3u);
}

TEST_F(TemplateExport, ControlCharactersPassACreateButNotAnExport) {
    for (const auto& [title, accepted] : std::vector<std::pair<std::string, bool>>{
             {"a\u0007b", false}, {"a\u0085b", false}, {"a\tb", true}, {repeated("t", 64), true}}) {
        const auto id = store(title);
        EXPECT_EQ(export_template(id).has_value(), accepted) << title;
        // The next pass stores another title under the same id, so this one has to go first. A
        // failed delete ends the test, since a stale title could decide the later results.
        ASSERT_THAT(call("delete_conda_template_cmd", {{"templateId", id}}), Succeeds());
    }
    const auto id = create("a\u0007b")["id"].get<std::string>();
    EXPECT_THAT(export_template(id), FailsWith(IsJson(HasSubstr("模版标题或简介含有控制字符"))));
}

TEST_F(TemplateExport, PackageNamesAreLowerCasedOnceAndPinsRefused) {
    const auto id = store("Stack", {"GDAL", "gdal", ""});
    const auto result = export_template(id).value();
    EXPECT_EQ(result["packageCount"], 1);
    // The raw string includes the line break and indentation of the exported text, six spaces
    // before the name and four before the bracket, so reindenting these lines breaks the match.
    EXPECT_THAT(result["content"].get<std::string>(), HasSubstr(R"("packageNames": [
      "gdal"
    ])"));
    ASSERT_THAT(call("delete_conda_template_cmd", {{"templateId", id}}), Succeeds());

    store("Stack", {"GDAL==3.8"});
    // The message shows the name in lower case, so folding comes before the check for pins.
    EXPECT_THAT(export_template(id), FailsWith(IsJson(HasSubstr("包名不合法（禁止路径或版本钉死）: gdal==3.8"))));
}

TEST_F(TemplateExport, AnExportedTemplateComesBackAsANewOne) {
    const auto original = create("Stack");
    const auto exported = export_template(original["id"]).value();
    ASSERT_EQ(exported["suggestedFilename"], "Stack.oqt");
    const Json read{{"oqtText", exported["content"]}, {"language", "en-US"}};

    ASSERT_THAT(call("parse_conda_template_oqt_cmd", read), Succeeds());
    EXPECT_EQ(custom_templates().size(), 1u);

    FakeClock clock;  // ids are made of milliseconds
    for (int times = 0; times < 2; ++times) {
        // Both imports start from the same name, so the time is what separates their ids; without
        // this step they could collide.
        clock.advance(std::chrono::milliseconds(1));
        const auto reply = call("import_conda_template_cmd", read);
        ASSERT_THAT(reply, Succeeds()) << reply.error();
        const auto& imported = *reply;
        EXPECT_EQ(imported["sourceTemplateId"], original["id"]);
        EXPECT_THAT(imported["warnings"], IsEmpty());
        const auto& summary = imported["template"];
        EXPECT_THAT(summary["id"].get<std::string>(), StartsWith("custom-stack-"));
        EXPECT_NE(summary["id"], original["id"]);
        for (const auto* key :
             {"name", "description", "names", "descriptions", "pythonVersion", "packages", "isCustom"}) {
            EXPECT_EQ(summary.at(key), original.at(key)) << key;
        }
    }
    const auto listed = custom_templates();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_NE(listed[1]["id"], listed[2]["id"]);

    Json renamed = read;
    renamed["nameOverride"] = " Mine ";
    clock.advance(std::chrono::milliseconds(1));
    const auto mine = call("import_conda_template_cmd", renamed);
    ASSERT_THAT(mine, Succeeds());
    // Iterating a JSON object yields its values, so this asks for one template that holds both the
    // new id and the trimmed name.
    EXPECT_THAT(custom_templates(),
                Contains(AllOf(Contains(Json(mine->at("template").at("id"))), Contains(Json("Mine")))));
    EXPECT_EQ(log.count("已导入模版 source_id=" + original["id"].get<std::string>()), 3u);

    Json overlong = read;
    overlong["nameOverride"] = repeated("a", 65);
    EXPECT_THAT(call("import_conda_template_cmd", overlong),
                FailsWith(IsJson(HasSubstr("模版名称无效（1–64 个字符）"))));
    // The original, two plain imports and the renamed one make four, so the refused import left
    // nothing behind.
    EXPECT_EQ(custom_templates().size(), 4u);
}

}  // namespace
}  // namespace orbiquill::test

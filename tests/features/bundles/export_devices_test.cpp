/*
 * Covers the way out for both package kinds: collecting environments and templates, writing a
 * package through the two export commands, and naming the file. The fixture's helpers plant
 * environments, templates and task rows, the command writes the package, and the tests parse the
 * written text again to compare it with what was planted. The migration package carries task rows
 * and the machine id; the lab package leaves the task rows out and uses a fixed file name that is
 * numbered when taken.
 */
#include "features/bundles/export_devices.h"

#include "features/bundles/collect_entries.h"
#include "features/bundles/package_fixture.h"
#include "json/codec.h"
#include "support/printers.h"

namespace orbiquill::test {
namespace {

using namespace testing;

// SHA-256 of "orbiquill:0123abcdef", worked out beforehand.
constexpr std::string_view kMachineId = "m_d0f615343f8f2f5423e27f3e2fdfb54c8449d2c08bd8761f0e9f41309683fbe3";

// Environments come from the home data root first and then from the stick, so the stick's lab is
// the duplicate that gets dropped. Of everything left out, lab alone yields a warning: base and
// nometa go without one, and broken goes to the log.
TEST_F(PackageTest, CollectsEachPrivateEnvironmentOnceAndSaysWhatItLeftOut) {
    environment(home.data_root() / "envs/lab");
    environment(stick / "Orbiquill/envs/lab");
    environment(stick / "Orbiquill/envs/base");
    environment(stick / "Orbiquill/envs/gis");
    // A directory with nothing but bin in it is not taken for an environment, and its absence is
    // not reported.
    fs::create_directories(home.data_root() / "envs/nometa/bin");
    CondaPrefix(home.data_root() / "envs/broken", false);

    const auto collected = changing::collect_bundle_environments();
    std::vector<std::string> names;
    for (const auto& entry : collected.entries) names.push_back(entry.env_name);
    EXPECT_THAT(names, ElementsAre("lab", "gis"));
    EXPECT_THAT(collected.warnings, ElementsAre("跳过重复环境名: lab"));
    EXPECT_THAT(collected.entries.at(0).yaml, HasSubstr("name: lab\n"));
    EXPECT_EQ(collected.entries.at(0).source_platform, "linux-64");
    EXPECT_EQ(log.count("扫描私有环境失败 " + (home.data_root() / "envs/broken").string()), 1U);
}

TEST_F(PackageTest, CollectsOnlyCustomTemplates) {
    custom_template("Lab stack");
    const auto collected = app.state<db::DbState>().with_connection(
        [](db::Connection& connection) { return changing::collect_bundle_templates(connection, "en-US"); });
    ASSERT_THAT(collected, Succeeds());
    ASSERT_EQ(collected->entries.size(), 1U);
    const auto& entry = collected->entries.front();
    EXPECT_THAT(entry.template_id, StartsWith("custom-"));
    EXPECT_EQ(entry.template_name, "Lab stack");
    EXPECT_EQ(entry.package_count, 2U);
    EXPECT_EQ(entry.python_version, "3.11");
    EXPECT_THAT(entry.content, StartsWith("# This file is a Orbiquill Conda template (.oqt)."));
    EXPECT_THAT(collected->warnings, IsEmpty());
}

TEST_F(PackageTest, ExportsAMachineChangePackage) {
    environment(home.data_root() / "envs/lab");
    custom_template("Lab stack");
    task_row();
    // The .json ending is there to be replaced: the file must come out as move.oqn, and the
    // returned path must say so.
    const auto out = home.path() / "out/move.json";
    const auto result = invoke("export_devices_cmd", {{"payload", {{"outputPath", out.string()}}}});
    ASSERT_THAT(result, Succeeds());
    const auto written = home.path() / "out/move.oqn";
    EXPECT_EQ(result->at("outputPath"), written.string());
    // The name holds the first 24 characters of the id, "m_" included, and then ten digits for the
    // time in seconds.
    EXPECT_THAT(result->at("suggestedFilename").get<std::string>(),
                MatchesRegex("orbiquill-migrate-" + std::string(kMachineId.substr(0, 24)) + "-[0-9]{10}\\.oqn"));
    EXPECT_EQ(result->at("environmentCount"), 1);
    EXPECT_EQ(result->at("templateCount"), 1);
    EXPECT_EQ(result->at("geeTaskCount"), 1);
    EXPECT_EQ(result->at("warnings"), Json::array());

    const auto text = file_content(written);
    EXPECT_THAT(text, StartsWith("# This file is a Orbiquill device migration bundle (.oqn).\n"));
    EXPECT_THAT(text, EndsWith("}\n"));
    // Packages are written with bare line feeds.
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const auto document = changing::parse_bundle_document(text);
    ASSERT_THAT(document, Succeeds());
    EXPECT_EQ(document->source_machine_id, kMachineId);
    EXPECT_EQ(document->gee_tasks.at(0).operation_id, "o1");
    // Pins the size of the encoded row, so a field added or dropped is noticed here.
    EXPECT_EQ(json::encode(document->gee_tasks.at(0)).size(), 23U);
    EXPECT_FALSE(fs::exists(home.path() / "out/move.oqn.partial"));
    EXPECT_THAT(opener->calls, ElementsAre("reveal " + written.string()));

    // With Downloads switched off, a blank path leaves no place to write, and the command fails
    // instead of choosing one.
    EXPECT_THAT(invoke("export_devices_cmd", {{"payload", {{"saveToDownloads", false}, {"outputPath", " "}}}}),
                FailsWith(IsJson(HasSubstr("未指定 outputPath，且未启用 saveToDownloads"))));
}

TEST_F(PackageTest, ExportsToDownloadsWithoutAnIdWhenThereIsNone) {
    // Without the id file the export still succeeds: the file name loses its id part and the
    // document has no source id, rather than an empty one.
    fs::remove(machine_id_file);
    // The empty payload shows that saving to Downloads is the default.
    const auto result = invoke("export_devices_cmd", {{"payload", Json::object()}});
    ASSERT_THAT(result, Succeeds());
    EXPECT_THAT(result->at("outputPath").get<std::string>(),
                MatchesRegex(downloads.string() + "/orbiquill-migrate-[0-9]+\\.oqn"));
    const auto document = changing::parse_bundle_document(file_content(result->at("outputPath").get<std::string>()));
    EXPECT_EQ(document.value().source_machine_id, std::nullopt);
}

TEST_F(PackageTest, ExportsALabPackageWithoutTaskRowsUnderAFreeName) {
    custom_template("Lab stack");
    // Stored so that the empty task list further down proves the rows were left out, not that
    // there were none.
    task_row();
    const auto first = invoke("export_lab_config_cmd", {{"payload", Json::object()}});
    const auto second = invoke("export_lab_config_cmd", {{"payload", Json::object()}});
    ASSERT_THAT(first, Succeeds());
    ASSERT_THAT(second, Succeeds());
    EXPECT_EQ(first->at("outputPath"), (downloads / "orbiquill_lab_sync.oqs").string());
    EXPECT_EQ(second->at("outputPath"), (downloads / "orbiquill_lab_sync-2.oqs").string());
    // The suggested name stays the plain one even when the file on disk had to be numbered.
    EXPECT_EQ(second->at("suggestedFilename"), "orbiquill_lab_sync.oqs");
    EXPECT_EQ(first->at("templateCount"), 1);
    const auto text = file_content(downloads / "orbiquill_lab_sync.oqs");
    // An empty comment line starts at byte 147, so rewording the header above it to another length
    // breaks this check.
    EXPECT_EQ(text.substr(147, 3), "#\n#");
    const auto document = changing::parse_bundle_document(text).value();
    EXPECT_EQ(document.kind, "lab-bundle");
    EXPECT_THAT(document.gee_tasks, IsEmpty());

    const auto txt = home.path() / "lab.txt";
    EXPECT_THAT(invoke("export_lab_config_cmd", {{"payload", {{"outputPath", txt.string()}}}}),
                SucceedsWith(IsJson(HasSubstr((home.path() / "lab.oqs").string()))));
}

// The id is trimmed, cut to 24 characters and cleaned for use in a file name. In " a/b.c-é " the
// slash and the dot become underscores, the hyphen stays, and é becomes a single underscore
// although it takes two bytes in UTF-8. A blank id is treated like a missing one, and its hyphen
// goes too.
TEST(MigrationFileName, TakesTheFirstCharactersOfTheIdSanitised) {
    EXPECT_EQ(changing::migration_file_name(std::string(kMachineId), "1700000000"),
              "orbiquill-migrate-m_d0f615343f8f2f5423e27f-1700000000.oqn");
    EXPECT_EQ(changing::migration_file_name(" a/b.c-é ", "5"), "orbiquill-migrate-a_b_c-_-5.oqn");
    EXPECT_EQ(changing::migration_file_name(" ", "5"), "orbiquill-migrate-5.oqn");
    EXPECT_EQ(changing::migration_file_name(std::nullopt, "5"), "orbiquill-migrate-5.oqn");
    // 18 for "orbiquill-migrate-", 24 for the id, 1 for the hyphen, 10 for the time and 4 for the
    // extension make 57.
    EXPECT_EQ(changing::migration_file_name(std::string(kMachineId), "1700000000").size(), 57U);
}

}  // namespace
}  // namespace orbiquill::test

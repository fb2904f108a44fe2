/*
 * Sends bundle texts through the app's import command and checks four outcomes: the reply, the
 * files on disk, the database rows and the recorded micromamba calls. The tests build a document
 * in memory, may edit it so that its parts disagree, and turn it into text with bundle_text. An
 * environment is only started when the command replies, so its finish event has to be awaited
 * before its directory is read. The fixture's helpers read templates and task rows straight from
 * the app's database, so stored state is checked apart from what the reply claims.
 */
#include "features/bundles/apply_devices.h"

#include "db/state.h"
#include "features/bundles/bundle_samples.h"
#include "features/ee_tasks/task_store.h"
#include "features/environments/env_manifest.h"
#include "features/environments/lifecycle_fixture.h"
#include "features/templates/conda_template.h"
#include "json/codec.h"

namespace orbiquill::test {
namespace {

using namespace testing;

// The name goes into both env_name and the rendered YAML, so the two agree until a test overwrites
// one. package_count is set by hand and has to match the two conda_dependencies, python and numpy.
changing::OqnEnvironmentEntry environment(const std::string& name) {
    const auto yaml = conda::render_env_yaml({.name = name,
                                              .channels = {"conda-forge"},
                                              .conda_dependencies = {{"python", "3.11"}, {"numpy", "1.26"}},
                                              .source_platform = "linux-64",
                                              .python_version = "3.11",
                                              .requested_only = true},
                                             true);
    return {.env_name = name, .yaml = yaml, .source_platform = "linux-64", .package_count = 2};
}

// The name is written to the entry and into its content as well, so that the two agree; setting
// template_name alone would leave the sample's content in place.
changing::OqnTemplateEntry template_named(const std::string& name) {
    auto entry = sample_template_entry();
    entry.template_name = name;
    entry.content = sample_template({{"name", name}, {"names", nullptr}});
    return entry;
}

class DevicesImport : public LifecycleTest {
protected:
    // Takes Json rather than a string so that a test can also send null as oqnText.
    Reply bring_over(const Json& text) {
        return invoke("import_devices_cmd", {{"payload", {{"oqnText", text}, {"volumeName", "/"}}}});
    }

    std::vector<std::string> custom_names() {
        return app.state<db::DbState>().with_connection([](db::Connection& connection) {
            std::vector<std::string> names;
            const auto listing = conda::list_conda_templates(connection, std::nullopt).value();
            for (const auto& summary : listing.templates) {
                // A custom template without a name still adds an empty string, so the size of the
                // list remains the number of custom templates.
                if (summary.is_custom) names.push_back(summary.name.value_or(""));
            }
            return names;
        });
    }

    std::vector<db::GeeTaskMigrationRow> task_rows() {
        return app.state<db::DbState>().with_connection(
            [](db::Connection& connection) { return db::list_all_gee_task_rows(connection).value(); });
    }
};

TEST_F(DevicesImport, StoresTheTemplatesAndImportsTheEnvironmentsThenSkipsThemTheSecondTime) {
    auto document = sample_bundle();
    document.templates = {template_named("Field survey")};
    document.environments = {environment("lab")};
    document.gee_tasks = {sample_task_row()};
    const auto text = bundle_text(document);

    const auto first = bring_over(text);
    ASSERT_THAT(first, Succeeds());
    EXPECT_EQ(first->at("templatesImported"), 1);
    EXPECT_EQ(first->at("environmentsStarted"), 1);
    EXPECT_EQ(first->at("environmentTaskIds"), Json::array({"import-conda-env-lab"}));
    // The reply only reports a started task. Waiting for its event makes sure the package files
    // exist before they are listed, and that the second import meets a finished environment.
    EXPECT_EQ(await_event("conda-create-finished", "import-conda-env-lab").at("status"), "finished");
    EXPECT_THAT(names_in(envs / "lab/conda-meta"), Contains(StartsWith("numpy-")));
    EXPECT_THAT(custom_names(), ElementsAre("Field survey"));

    // The very same text goes in again, so both counts of skipped items come from what the first
    // import left behind.
    const auto again = bring_over(text);
    ASSERT_THAT(again, Succeeds());
    EXPECT_EQ(again->at("templatesSkipped"), 1);
    EXPECT_EQ(again->at("environmentsSkipped"), 1);
    EXPECT_THAT(again->at("warnings"), Contains("跳过已存在环境: lab"));
    EXPECT_EQ(custom_names().size(), 1U);
}

TEST_F(DevicesImport, MakesEachEnvironmentUnderTheNameItsPreviewShows) {
    auto document = sample_bundle();
    document.environments = {environment("other9")};
    // Only env_name changes; the YAML still says other9. This disagreement shows which of the two
    // names the preview and the import follow.
    document.environments[0].env_name = "good1";
    const auto text = bundle_text(document);
    const auto preview = invoke("parse_devices_oqn_cmd", {{"payload", {{"oqnText", text}}}});
    ASSERT_THAT(preview, Succeeds());
    EXPECT_EQ(preview->at("environments").at(0).at("envName"), "good1");

    const auto imported = bring_over(text);
    ASSERT_THAT(imported, Succeeds());
    EXPECT_EQ(imported->at("environmentTaskIds"), Json::array({"import-conda-env-good1"}));
    EXPECT_EQ(await_event("conda-create-finished", "import-conda-env-good1").at("status"), "finished");
    EXPECT_TRUE(fs::is_directory(envs / "good1/conda-meta"));
    EXPECT_FALSE(fs::exists(envs / "other9"));
    // The newlines around the name make the match cover a whole line, so a longer name such as
    // good12 would not pass. The file given to the tool must have had its old name replaced, not
    // just been run under another directory.
    EXPECT_THAT(tools.calls("micromamba").at(0).file, AllOf(HasSubstr("\nname: good1\n"), Not(HasSubstr("other9"))));

    // A name against the sandbox rule stops the package as its preview does; it never becomes "evil".
    document.environments = {environment("evil")};
    // The YAML keeps the acceptable name evil, so the refusal can come only from env_name.
    document.environments[0].env_name = "../../evil";
    const auto refused = bundle_text(document);
    const auto against_the_rule = FailsWith(IsJson(HasSubstr("环境名称仅允许英文字母、数字和下划线")));
    EXPECT_THAT(invoke("parse_devices_oqn_cmd", {{"payload", {{"oqnText", refused}}}}), against_the_rule);
    EXPECT_THAT(bring_over(refused), against_the_rule);
    EXPECT_FALSE(fs::exists(envs / "evil"));
    // The one call is that of the good1 import above; the refused package added none.
    EXPECT_THAT(tools.calls("micromamba"), SizeIs(1));
}

TEST_F(DevicesImport, BringsTheTaskRowsOverOnceAndKeepsTheLocalOnes) {
    auto document = sample_bundle();
    document.gee_tasks = {sample_task_row("o1"), sample_task_row("o2"), sample_task_row("o3")};
    const auto text = bundle_text(document);
    // Both passes import the same text: the first finds no local rows and brings in 3, the second
    // finds all 3 present and brings in 0.
    for (const auto* counted : {"已导入 3 条，其余 0 条", "已导入 0 条，其余 3 条"}) {
        const auto imported = bring_over(text);
        ASSERT_THAT(imported, Succeeds());
        EXPECT_THAT(imported->at("warnings"), Contains(std::string("GEE 任务记录：") + counted + "本机已有，保持不变"));
        // Comparing whole rows in order, after both passes, rules out duplicates and changed
        // values as well as a wrong count.
        EXPECT_EQ(task_rows(), document.gee_tasks);
    }

    // The project in another letter case names the same task; the local copy is the newer one.
    app.state<db::DbState>().with_connection([](db::Connection& connection) {
        const gee::GeeTaskSummary running{.name = "projects/p-2/operations/o9", .operation_id = "o9"};
        ASSERT_THAT(db::upsert_gee_tasks(connection, {.project_id = "p-2", .tasks = {running}}), Succeeds());
    });
    // Taken before the second package is imported, this holds the three imported rows and the
    // running o9. Building the expected result from it proves that the incoming o9 overwrites
    // nothing.
    const auto local = task_rows();
    auto newer = sample_bundle();
    newer.gee_tasks = {sample_task_row("o9"), sample_task_row("o4")};
    newer.gee_tasks[0].project_id = "P-2";
    const auto imported = bring_over(bundle_text(newer));
    ASSERT_THAT(imported, Succeeds());
    EXPECT_THAT(imported->at("warnings"), Contains("GEE 任务记录：已导入 1 条，其余 1 条本机已有，保持不变"));
    auto expected = local;
    // Row order is part of the check: o4 belongs at index 3, after the first three local rows, and
    // the fourth local row moves to index 4.
    expected.insert(expected.begin() + 3, newer.gee_tasks[1]);
    EXPECT_EQ(task_rows(), expected);
}

TEST_F(DevicesImport, ChangesNothingForAPackageThatFailsItsChecks) {
    // The template is acceptable by itself. It is there so that an import which stored templates
    // before checking the environments would leave a trace for the checks at the end.
    auto crowded = sample_bundle();
    crowded.templates = {sample_template_entry()};
    // The names run from e0 to e64 and are all different, so the count of 65 against the limit of
    // 64 is what fails, not a repeated name.
    for (int i = 0; i < 65; ++i) crowded.environments.push_back(environment("e" + std::to_string(i)));
    auto twins = sample_bundle();
    twins.templates = {sample_template_entry()};
    twins.environments = {environment("lab"), environment("lab")};
    twins.gee_tasks = {sample_task_row()};
    const std::vector<std::pair<Json, std::string>> cases{
        {Json(" \n"), "请提供 oqnText 或 filePath"},
        {Json(nullptr), "请提供 oqnText 或 filePath"},
        {Json("{}"), ""},
        {Json(bundle_text(crowded)), "换机包环境数过多（65，上限 64）"},
        {Json(bundle_text(twins)), "lab"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_THAT(bring_over(text), FailsWith(IsJson(HasSubstr(message)))) << text.dump();
    }
    // Checked once after all the cases, since anything stored or started by one of them would
    // still be visible here.
    EXPECT_THAT(custom_names(), IsEmpty());
    EXPECT_THAT(task_rows(), IsEmpty());
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
}

}  // namespace
}  // namespace orbiquill::test

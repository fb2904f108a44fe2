#include "features/bundles/apply_devices.h"

#include "db/state.h"
#include "features/bundles/bundle_samples.h"
#include "features/environments/env_manifest.h"
#include "features/environments/lifecycle_fixture.h"
#include "features/templates/conda_template.h"
#include "json/codec.h"

namespace orbiquill::test {
namespace {

using namespace testing;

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

changing::OqnTemplateEntry template_named(const std::string& name) {
    auto entry = sample_template_entry();
    entry.template_name = name;
    entry.content = sample_template({{"name", name}, {"names", nullptr}});
    return entry;
}

class DevicesImport : public LifecycleTest {
protected:
    Reply bring_over(const Json& text) {
        return invoke("import_devices_cmd", {{"payload", {{"oqnText", text}, {"volumeName", "/"}}}});
    }

    std::vector<std::string> custom_names() {
        return app.state<db::DbState>().with_connection([](db::Connection& connection) {
            std::vector<std::string> names;
            const auto listing = conda::list_conda_templates(connection, std::nullopt).value();
            for (const auto& summary : listing.templates) {
                if (summary.is_custom) names.push_back(summary.name.value_or(""));
            }
            return names;
        });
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
    EXPECT_EQ(await_event("conda-create-finished", "import-conda-env-lab").at("status"), "finished");
    EXPECT_THAT(names_in(envs / "lab/conda-meta"), Contains(StartsWith("numpy-")));
    EXPECT_THAT(custom_names(), ElementsAre("Field survey"));

    const auto again = bring_over(text);
    ASSERT_THAT(again, Succeeds());
    EXPECT_EQ(again->at("templatesSkipped"), 1);
    EXPECT_EQ(again->at("environmentsSkipped"), 1);
    EXPECT_THAT(again->at("warnings"), Contains("跳过已存在环境: lab"));
    EXPECT_EQ(custom_names().size(), 1U);
}

TEST_F(DevicesImport, ChangesNothingForAPackageThatFailsItsChecks) {
    auto crowded = sample_bundle();
    crowded.templates = {sample_template_entry()};
    for (int i = 0; i < 65; ++i) crowded.environments.push_back(environment("e" + std::to_string(i)));
    auto twins = sample_bundle();
    twins.templates = {sample_template_entry()};
    twins.environments = {environment("lab"), environment("lab")};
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
    EXPECT_THAT(custom_names(), IsEmpty());
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
}

}  // namespace
}  // namespace orbiquill::test

/*
 * Drives the sync_lab_config_cmd command end to end: a package is built in memory, served by a
 * local HTTP server, fetched by the application and imported. Each test checks the reply's counts
 * and warnings, then looks at what was really left behind in the database, the environments folder
 * and the recorded micromamba calls. Environment imports run as background tasks, so a test waits
 * for the finish event before it looks at an environment's files.
 */
#include "db/state.h"
#include "features/bundles/bundle_samples.h"
#include "features/bundles/fetch_config.h"
#include "features/bundles/import_config.h"
#include "features/environments/env_manifest.h"
#include "features/environments/lifecycle_fixture.h"
#include "features/templates/conda_template.h"
#include "json/codec.h"
#include "support/loopback_server.h"

namespace orbiquill::test {
namespace {

using namespace testing;

// Renders the manifest with the application's own renderer, so the text has the form that its
// parser expects. The name given here may differ from the entry's name, which the tests use to see
// which of the two wins.
std::string manifest_text(const std::string& name, std::vector<conda::EnvDependency> conda) {
    return conda::render_env_yaml({.name = name,
                                   .channels = {"conda-forge", "defaults"},
                                   .conda_dependencies = std::move(conda),
                                   .source_platform = "linux-64",
                                   .python_version = "3.11",
                                   .requested_only = true},
                                  true);
}

// The count stays 2 whatever the manifest lists. In these tests a disagreement doesn't stop an
// import: good1 lists one dependency and is still started.
changing::OqnEnvironmentEntry environment(const std::string& name, const std::string& yaml) {
    return {.env_name = name, .yaml = yaml, .source_platform = "linux-64", .package_count = 2};
}

// Adds a local server to the environment lifecycle fixture, which supplies the tools, the
// environments folder and the event log that the tests read.
class LabSync : public LifecycleTest {
protected:
    // Keys in extra are merged last and replace the defaults, so {"volumeName", "/nowhere"} takes
    // the place of "/", while ifNoneMatch is added beside them.
    Reply sync(const Json& extra = Json::object()) {
        Json payload{{"url", server.url("/lab.oqs")}, {"volumeName", "/"}};
        payload.update(extra);
        return invoke("sync_lab_config_cmd", {{"payload", payload}});
    }

    // Counts rows through the application's own connection and leaves out the templates that
    // aren't custom, so the result is 0 before the first import.
    std::size_t custom_templates() {
        return app.state<db::DbState>().with_connection([](db::Connection& connection) {
            const auto listing = conda::list_conda_templates(connection, std::nullopt).value();
            return static_cast<std::size_t>(
                std::ranges::count(listing.templates, true, &conda::CondaTemplateSummary::is_custom));
        });
    }

    LoopbackServer server;
    const std::vector<std::pair<std::string, std::string>> etag{{"ETag", "\"v1\""}};
};

// Three requests in a row show a first import, an unchanged package and a repeated import. The
// later steps depend on what the earlier ones stored.
TEST_F(LabSync, StoresTemplatesStartsMissingEnvironmentsAndThenSkipsThem) {
    auto document = sample_bundle(std::string(changing::kLabKind));
    document.templates = {sample_template_entry()};
    // The first lab entry starts a task. The second has the same name and so the same task id, and
    // is refused while that task is registered. The third has no usable manifest. This gives one
    // started and two skipped.
    document.environments = {environment("lab", manifest_text("lab", {{"python", "3.11"}, {"numpy", "1.26"}})),
                             environment("lab", manifest_text("lab", {{"python", "3.11"}, {"gdal", ""}})),
                             environment("bad", "name: bad\n")};
    const auto text = bundle_text(document);
    // One reply is used for each request, in this order: the full package, a 304 without a body,
    // and the full package again.
    server.serve("/lab.oqs", {{.body = text, .headers = etag}, {.status = 304, .headers = etag}, {.body = text}});

    const auto first = sync();
    ASSERT_THAT(first, Succeeds());
    EXPECT_EQ(first->at("templatesImported"), 1);
    EXPECT_EQ(first->at("environmentsStarted"), 1);
    EXPECT_EQ(first->at("environmentsSkipped"), 2);
    EXPECT_EQ(first->at("environmentTaskIds"), Json::array({"import-conda-env-lab"}));
    EXPECT_EQ(first->at("etag"), "\"v1\"");
    EXPECT_EQ(first->at("contentSha256"), synchronize::sha256_hex(text));
    const auto& warnings = first->at("warnings");
    ASSERT_EQ(warnings.size(), 2U) << warnings.dump();
    EXPECT_EQ(warnings[0], "启动环境 `lab` 导入失败: 任务已在运行中，请勿重复提交: import-conda-env-lab");
    EXPECT_THAT(warnings[1].get<std::string>(), StartsWith("跳过环境 `bad`（清单无效）: "));
    // Waiting here does two jobs: the files checked next are complete, and lab exists by the time
    // of the third request, which must skip it as present and not as running.
    EXPECT_EQ(await_event("conda-create-finished", "import-conda-env-lab").at("status"), "finished");
    // The import ran from the first entry's file.
    const auto installed = names_in(envs / "lab/conda-meta");
    // numpy is only in the first entry and gdal only in the second, so these two checks tell which
    // manifest was installed.
    EXPECT_THAT(installed, Contains(StartsWith("numpy-")));
    EXPECT_THAT(installed, Not(Contains(StartsWith("gdal-"))));
    EXPECT_EQ(custom_templates(), 1U);

    // A 304 carries no package, so the counts are zero and the digest is null, but the ETag is
    // still passed on and the reply still says why nothing was done.
    const auto unchanged = sync({{"ifNoneMatch", "\"v1\""}});
    EXPECT_THAT(unchanged,
                SucceedsWith(IsJson(
                    R"({"sourceUrl":")" + server.url("/lab.oqs") +
                    R"(","notModified":true,"etag":"\"v1\"","lastModified":null,"contentSha256":null,)"
                    R"("templatesImported":0,"templatesSkipped":0,"environmentsStarted":0,)"
                    R"("environmentsSkipped":0,"environmentTaskIds":[],"warnings":["远程同步包未变更（304）"]})")));

    // Without ifNoneMatch the whole package is processed again. Both kinds of entry are then
    // matched against what is stored, and the template count stays at 1.
    const auto again = sync();
    ASSERT_THAT(again, Succeeds());
    EXPECT_EQ(again->at("templatesSkipped"), 1);
    EXPECT_EQ(again->at("environmentsStarted"), 0);
    EXPECT_EQ(again->at("warnings").at(0), "跳过已存在模版: " + document.templates[0].template_name);
    EXPECT_EQ(again->at("warnings").at(1), "跳过已存在环境: lab");
    EXPECT_EQ(custom_templates(), 1U);
}

// The entry's name decides the folder. The manifest names here are valid, so a fallback to them
// would create other9, evil or blank.
TEST_F(LabSync, MakesEachEnvironmentUnderItsEntrysNameAndNeverReshapesOne) {
    auto document = sample_bundle(std::string(changing::kLabKind));
    document.environments = {environment("good1", manifest_text("other9", {{"python", "3.11"}})),
                             environment("../../evil", manifest_text("evil", {{"python", "3.11"}})),
                             environment(" ", manifest_text("blank", {{"python", "3.11"}}))};
    server.serve("/lab.oqs", {{.body = bundle_text(document)}});

    const auto result = sync();
    ASSERT_THAT(result, Succeeds());
    EXPECT_EQ(result->at("environmentsStarted"), 1);
    EXPECT_EQ(result->at("environmentsSkipped"), 2);
    EXPECT_EQ(result->at("environmentTaskIds"), Json::array({"import-conda-env-good1"}));
    const auto& warnings = result->at("warnings");
    ASSERT_EQ(warnings.size(), 2U) << warnings.dump();
    EXPECT_THAT(warnings[0].get<std::string>(), AllOf(StartsWith("跳过环境 `../../evil`（清单无效）: "),
                                                      HasSubstr("环境名称仅允许英文字母、数字和下划线")));
    EXPECT_THAT(warnings[1].get<std::string>(),
                AllOf(StartsWith("跳过环境 ` `（清单无效）: "), HasSubstr("环境名称不能为空")));
    EXPECT_EQ(await_event("conda-create-finished", "import-conda-env-good1").at("status"), "finished");
    EXPECT_TRUE(fs::is_directory(envs / "good1/conda-meta"));
    for (const auto* other : {"other9", "evil", "blank"}) EXPECT_FALSE(fs::exists(envs / other)) << other;
    const auto calls = tools.calls("micromamba");
    ASSERT_THAT(calls, SizeIs(1));
    // The name is rewritten in the manifest handed to the tool: it was rendered as other9 and
    // arrives as good1.
    EXPECT_THAT(calls[0].file, HasSubstr("\nname: good1\n"));
}

// The template is valid and would be stored if the limit were checked late, so a count of 0 shows
// that the check comes before the first write.
TEST_F(LabSync, RefusesAPackageOverTheLimitsBeforeStoringAnything) {
    auto document = sample_bundle(std::string(changing::kLabKind));
    document.templates = {sample_template_entry()};
    // 65 entries are one more than the limit of 64, and each is valid by itself, so only their
    // number can be refused.
    for (int i = 0; i < 65; ++i) {
        const auto name = "e" + std::to_string(i);
        document.environments.push_back(environment(name, manifest_text(name, {{"python", "3.11"}})));
    }
    server.serve("/lab.oqs", {{.body = bundle_text(document)}});
    EXPECT_THAT(sync(), FailsWith(IsJson(HasSubstr("换机包环境数过多（65，上限 64）"))));
    EXPECT_EQ(custom_templates(), 0U);
    EXPECT_THAT(tools.calls("micromamba"), IsEmpty());
}

// A volume that can't be resolved fails the single environment, not the command: the reply is
// still a success, with the entry counted as skipped.
TEST_F(LabSync, GivesTheStartWarningForAVolumeThatIsNotThere) {
    auto document = sample_bundle(std::string(changing::kLabKind));
    document.environments = {environment("lab", manifest_text("lab", {{"python", "3.11"}}))};
    server.serve("/lab.oqs", {{.body = bundle_text(document)}});
    const auto result = sync({{"volumeName", "/nowhere"}});
    ASSERT_THAT(result, Succeeds());
    EXPECT_EQ(result->at("environmentsSkipped"), 1);
    EXPECT_THAT(result->at("warnings").at(0).get<std::string>(), StartsWith("启动环境 `lab` 导入失败: "));
}

}  // namespace
}  // namespace orbiquill::test

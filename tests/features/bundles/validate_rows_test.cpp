/*
 * Checks the row validators for the three parts of a package: environments, templates and task
 * records. Each validator takes a list of entries and a warnings list: a broken rule fails the
 * whole call with a message that names the entry, while a mere disagreement appends a warning and
 * lets the row through. The tests start from valid samples and change a field or two, so an
 * expected message can be tied to one cause. Success cases then check that rows come back trimmed
 * and in input order.
 */
#include "features/bundles/validate_rows.h"

#include <fmt/format.h>

#include "features/bundles/bundle_samples.h"
#include "support/printers.h"

namespace orbiquill::changing {
namespace {

using namespace test;
using namespace testing;

TEST(ValidateEnvironments, RefusesReservedBlankRepeatedAndInvalidEntries) {
    // Only the entry's name changes after the sample is built. The embedded manifest stays the one
    // made for lab, so a failure comes from the name and not from the manifest.
    const auto with_name = [](const std::string& name) {
        auto entry = sample_environment_entry("lab");
        entry.env_name = name;
        return entry;
    };
    auto blank_yaml = sample_environment_entry();
    blank_yaml.yaml = " \n";
    // Names are trimmed before they are compared or shown: " base " is refused as `base`, and "lab
    // " repeats the sample's `lab`. A name of blanks alone is therefore empty and gets its own
    // message.
    const std::vector<std::pair<std::vector<OqnEnvironmentEntry>, std::string>> cases{
        {{with_name(" base ")}, "environments[0] 拒绝导入内置/base 环境名 `base`"},
        {{with_name("orbiquill")}, "environments[0] 拒绝导入内置/base 环境名 `orbiquill`"},
        {{with_name(" ")}, "environments[0].envName 为空"},
        {{blank_yaml}, "environments[0] (`lab`) yaml 为空"},
        {{sample_environment_entry(), with_name("lab ")}, "environments 含有重复环境名 `lab`"},
        {{with_name("1abc")},
         "environments[0] (`1abc`) 内嵌 yml 校验失败: Conda 环境状态异常。详情: 环境名称不能以数字开头"},
        {{with_name("../evil")},
         "environments[0] (`../evil`) 内嵌 yml 校验失败: Conda 环境状态异常。详情: "
         "环境名称仅允许英文字母、数字和下划线"},
    };
    for (const auto& [entries, error] : cases) {
        // A fresh list for each case keeps warnings from one failed call out of the next.
        std::vector<std::string> warnings;
        EXPECT_THAT(validate_oqn_environments(entries, warnings), FailsWith(AppError::other(error))) << error;
    }
}

// gis and GIS are two different names, so neither is refused as a repeat and both rows come back.
TEST(ValidateEnvironments, GivesTheParsedRowsAndWarnsAboutDisagreements) {
    auto gis = sample_environment_entry("gis");
    gis.package_count = 12;
    auto upper = sample_environment_entry("GIS");
    // The list already holds an entry, which must stay first: the validator appends and doesn't
    // clear.
    std::vector<std::string> warnings{"before"};
    const auto rows = validate_oqn_environments({gis, upper}, warnings);
    ASSERT_THAT(rows, Succeeds());
    ASSERT_EQ(rows->size(), 2U);
    EXPECT_EQ((*rows)[0].env_name, "gis");
    EXPECT_EQ((*rows)[0].python_version, "3.11");
    EXPECT_EQ((*rows)[0].source_platform, "linux-64");
    EXPECT_TRUE((*rows)[0].name_valid_for_sandbox);
    EXPECT_EQ(warnings.at(0), "before");
    // The expected text takes the cleaned count from the returned row, so the test holds whatever
    // the sample manifest contains, as long as that isn't 12. Contains leaves room for further
    // warnings.
    EXPECT_THAT(warnings, Contains(fmt::format("环境 `gis` 声明 packageCount=12 与清洗结果 {} 不一致",
                                               (*rows)[0].package_count)));
}

// Templates are checked against the document embedded in their content as well as by their own
// fields, and the embedded id is custom-1 in the sample.
TEST(ValidateTemplates, RefusesPresetsAndBrokenEntriesAndWarnsAboutCounts) {
    // Applies a change to a new copy of the sample, so cases don't affect one another.
    const auto with = [](const std::function<void(OqnTemplateEntry&)>& change) {
        auto entry = sample_template_entry();
        change(entry);
        return entry;
    };
    // The last case has empty content, which is refused as empty before it is parsed. The content
    // "x" further down gets past that check and fails as a broken document.
    const std::vector<std::pair<OqnTemplateEntry, std::string>> cases{
        {with([](auto& e) { e.template_id = " "; }), "templates[0].templateId 为空"},
        {with([](auto& e) { e.template_id = "geospatial"; }),
         "templates[0] 拒绝软件预设模版 id `geospatial`（换机仅接受用户自建）"},
        {with([](auto& e) { e.is_custom = false; }), "templates[0] (`custom-1`) isCustom 必须为 true"},
        {with([](auto& e) { e.content = ""; }), "templates[0] (`custom-1`) content 为空"},
    };
    for (const auto& [entry, error] : cases) {
        std::vector<std::string> warnings;
        EXPECT_THAT(validate_oqn_templates({entry}, warnings), FailsWith(AppError::other(error)));
    }
    std::vector<std::string> warnings;
    EXPECT_THAT(validate_oqn_templates({sample_template_entry(), sample_template_entry()}, warnings),
                FailsWith(AppError::other("templates 含有重复 templateId `custom-1`")));
    EXPECT_THAT(
        validate_oqn_templates({with([](auto& e) { e.content = "x"; })}, warnings),
        FailsWith(IsError(AppError::Kind::Other, StartsWith("templates[0] (`custom-1`) 内嵌 .oqt 校验失败: "))));

    // The failing calls above shared this list, so it is emptied before its exact contents are
    // compared.
    warnings.clear();
    // The second entry becomes custom-1 once trimmed, which equals the embedded id, so it gives no
    // warning. Geospatial differs from the reserved geospatial in one capital, so it is accepted
    // and only warned about.
    const auto rows = validate_oqn_templates(
        {with([](auto& e) {
             e.template_id = "t1";
             e.template_name = " Name ";
             e.package_count = 99;
         }),
         with([](auto& e) { e.template_id = "custom-1 "; }), with([](auto& e) { e.template_id = "Geospatial"; })},
        warnings);
    ASSERT_THAT(rows, Succeeds());
    EXPECT_EQ((*rows)[0].template_id, "t1");
    EXPECT_EQ((*rows)[0].template_name, "Name");
    const auto packages = (*rows)[0].package_count;
    // Warnings follow the order of the entries, and within t1 the id comes before the count.
    EXPECT_THAT(warnings, ElementsAre("模版 `t1` 内嵌 id 为 `custom-1`，与条目不一致",
                                      fmt::format("模版 `t1` 声明 packageCount=99 与内嵌包数 {} 不一致", packages),
                                      "模版 `Geospatial` 内嵌 id 为 `custom-1`，与条目不一致"));
}

// Each case breaks one rule of a valid row, so the message names that rule and no other.
TEST(ValidateTasks, AppliesTheRulesInOrder) {
    const auto row = [](const std::function<void(db::GeeTaskMigrationRow&)>& change) {
        auto made = sample_task_row();
        change(made);
        return made;
    };
    // States are matched with their case, so running is refused where RUNNING passes. Setting a
    // time to 9 puts it before the sample's first sighting. "{}" and "[]" are valid JSON but of
    // the wrong kind, which differs from text that can't be parsed.
    const std::vector<std::pair<db::GeeTaskMigrationRow, std::string>> cases{
        {row([](auto& r) { r.project_id = " "; }), "geeTasks[0].projectId 为空"},
        {row([](auto& r) { r.operation_id = ""; }), "geeTasks[0].operationId 为空"},
        {row([](auto& r) { r.name = "\t"; }), "geeTasks[0].name 为空"},
        {row([](auto& r) { r.state = "running"; }), "geeTasks[0] 非法 state `running`"},
        {row([](auto& r) { r.state_raw = " "; }), "geeTasks[0].stateRaw 为空"},
        {row([](auto& r) { r.progress = 1.5; }), "geeTasks[0].progress 必须在 [0,1]（收到 1.5）"},
        {row([](auto& r) { r.progress = -0.25; }), "geeTasks[0].progress 必须在 [0,1]（收到 -0.25）"},
        {row([](auto& r) { r.progress = 2; }), "geeTasks[0].progress 必须在 [0,1]（收到 2）"},
        {row([](auto& r) { r.last_seen_at_ms = 9; }), "geeTasks[0] lastSeenAtMs < firstSeenAtMs"},
        {row([](auto& r) { r.last_synced_at_ms = 9; }), "geeTasks[0] lastSyncedAtMs < firstSeenAtMs"},
        {row([](auto& r) { r.batch_eecu_usage_seconds = -1; }), "geeTasks[0].batchEecuUsageSeconds 非法"},
        {row([](auto& r) { r.destination_uris_json = "{}"; }), "geeTasks[0].destinationUrisJson 必须是 JSON 数组"},
        {row([](auto& r) { r.raw_payload_json = "[]"; }), "geeTasks[0].rawPayloadJson 必须是 JSON 对象"},
    };
    for (const auto& [task, error] : cases) {
        std::vector<std::string> warnings;
        EXPECT_THAT(validate_oqn_gee_tasks({task}, warnings), FailsWith(AppError::other(error))) << error;
    }
    std::vector<std::string> warnings;
    // Empty text isn't JSON at all, so the message speaks of parsing and not of a missing array.
    // Only its start is compared, as the rest comes from the parser.
    EXPECT_THAT(
        validate_oqn_gee_tasks({row([](auto& r) { r.destination_uris_json = ""; })}, warnings),
        FailsWith(IsError(AppError::Kind::Other, StartsWith("geeTasks[0].destinationUrisJson 不是合法 JSON: "))));
    // The key is the project and operation together, after trimming: "p-1 " with o1 repeats (p-1,
    // o1).
    EXPECT_THAT(validate_oqn_gee_tasks({sample_task_row(), row([](auto& r) { r.project_id = "p-1 "; })}, warnings),
                FailsWith(AppError::other("geeTasks 含有重复键 (p-1, o1)")));
}

// Every value here sits on the accepted side of a limit.
TEST(ValidateTasks, PassesTheEdgesAndWarnsAboutUnfinishedDoneTasks) {
    auto running = sample_task_row("o1");
    running.state = "RUNNING";
    running.progress = 0;
    // Negative zero isn't below zero, so the check for negative usage lets it through.
    running.batch_eecu_usage_seconds = -0.0;
    // A blank payload counts as none given, while a blank list of destinations is an error. The
    // list's elements aren't checked for type, so numbers pass.
    running.raw_payload_json = "  ";
    running.destination_uris_json = "[1, 2]";
    auto archived = sample_task_row("o2");
    // P-1 and p-1 are different projects, so this row and the last one may both use o2.
    archived.project_id = "P-1";
    // Equal times are allowed, as only an earlier last sighting is refused. The archive time of 5
    // lies before the first sighting and isn't compared with it.
    archived.last_seen_at_ms = archived.first_seen_at_ms;
    archived.archived_at_ms = 5;
    archived.raw_payload_json = " {} ";
    std::vector<std::string> warnings;
    const auto rows = validate_oqn_gee_tasks({running, archived, sample_task_row("o2")}, warnings);
    ASSERT_THAT(rows, Succeeds());
    // A task marked done in a running state is kept with a warning. The two finished rows add
    // none.
    EXPECT_THAT(warnings, ElementsAre("geeTasks[0] (o1) done=true 但 state=RUNNING"));
    EXPECT_EQ((*rows)[1], (ParsedGeeTaskPreview{.project_id = "P-1",
                                                .operation_id = "o2",
                                                .state = "SUCCEEDED",
                                                .done = true,
                                                .progress = 1,
                                                .archived = true}));
}

}  // namespace
}  // namespace orbiquill::changing

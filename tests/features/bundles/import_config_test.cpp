/*
 * Tests the parts of the lab import that decide what is stored: which templates are new, which
 * volume receives environments, whether an environment is already there, and how the counters
 * behave at their limit. Template tests build a lab document from entries, import it through the
 * fixture's database and then list the custom templates to see what really arrived.
 */
#include "features/bundles/import_config.h"

#include "features/bundles/bundle_samples.h"
#include "features/bundles/package_fixture.h"
#include "support/printers.h"

namespace orbiquill::test {
namespace {

using namespace testing;
using synchronize::LabTemplateImportOutcome;

class LabTemplates : public PackageTest {
protected:
    Result<LabTemplateImportOutcome> import(const std::vector<changing::OqnTemplateEntry>& entries) {
        auto document = sample_bundle(std::string(changing::kLabKind));
        document.templates = entries;
        return app.state<db::DbState>().with_connection([&document](db::Connection& connection) {
            return synchronize::import_lab_templates(connection, document, std::nullopt);
        });
    }
    // The listing also holds templates that are not custom; they are filtered out so that tests
    // see just what was added.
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
    // Gives the entry one name and its content another. The entry's name decides whether it is
    // skipped, the content's name is the one stored, and two names show which was used.
    static changing::OqnTemplateEntry named(const std::string& name, const std::string& stored_as) {
        auto entry = sample_template_entry();
        entry.template_name = name;
        entry.content = sample_template({{"name", stored_as}, {"names", nullptr}});
        return entry;
    }
};

TEST_F(LabTemplates, StoresTheMissingOnesAndSkipsTheOthers) {
    custom_template("Lab Stack");
    auto broken = named("Broken", "Broken");
    broken.content = "not a template";
    // " lab stack " matches the stored Lab Stack once trimmed and with case ignored, so it is
    // skipped. Twin and twin both go in: names are compared with what was there before the import,
    // not with earlier entries of the same package. The broken entry counts as skipped and does
    // not stop the rest, which makes three stored and two skipped.
    const auto outcome = import({named(" lab stack ", "Again"), named("geospatial", "Geo copy"), named("Twin", "Twin"),
                                 named("twin", "Twin 2"), broken});
    ASSERT_THAT(outcome, Succeeds());
    EXPECT_EQ(outcome->templates_imported, 3U);
    EXPECT_EQ(outcome->templates_skipped, 2U);
    ASSERT_EQ(outcome->warnings.size(), 2U);
    EXPECT_EQ(outcome->warnings[0], "跳过已存在模版: lab stack");
    EXPECT_THAT(outcome->warnings[1], StartsWith("导入模版 `Broken` 失败: "));
    EXPECT_THAT(custom_names(), UnorderedElementsAre("Lab Stack", "Geo copy", "Twin", "Twin 2"));
}

TEST_F(LabTemplates, ChoosesTheFirstInternalVolumeUnlessOneIsNamed) {
    EXPECT_THAT(synchronize::resolve_import_volume(" /mnt/x "), SucceedsWith("/mnt/x"));
    EXPECT_THAT(synchronize::resolve_import_volume(" "), SucceedsWith("/"));
    EXPECT_THAT(synchronize::resolve_import_volume(std::nullopt), SucceedsWith("/"));

    // An environment counts as present when it has conda-meta; the bare directory does not.
    fs::create_directories(home.data_root() / "envs/lab/conda-meta");
    fs::create_directories(home.data_root() / "envs/bare");
    EXPECT_TRUE(synchronize::env_exists_on_volume("/", " lab "));
    EXPECT_FALSE(synchronize::env_exists_on_volume("/", "bare"));
    EXPECT_FALSE(synchronize::env_exists_on_volume("/nowhere", "lab"));
}

// The first call reaches UINT32_MAX and the second must leave it there, where a plain increment
// would wrap to 0.
TEST(LabCounters, StopAtTheirLargestValue) {
    std::uint32_t counter = UINT32_MAX - 1;
    synchronize::count_up(counter);
    synchronize::count_up(counter);
    EXPECT_EQ(counter, UINT32_MAX);
}

}  // namespace
}  // namespace orbiquill::test

/*
 * Checks how deletion progress turns into events and log lines, and how the directory purge feeds
 * it. Reports go through a reporter while the clock is moved by hand, then the recorded events are
 * read back, so a report that was held back shows as a gap in the list. Order matters, since what
 * one call sends decides whether the next one counts as a rise or has to wait.
 */
#include "features/environments/delete_progress.h"

#include <fmt/format.h>

#include "features/environments/purge.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

class DeleteProgressTest : public AppTest {
protected:
    // Each report as "<message>@<progress>".
    std::vector<std::string> reports() const {
        std::vector<std::string> seen;
        for (const auto& payload : events.payloads("cli-task-progress")) {
            seen.push_back(payload.at("message").get<std::string>() + "@" +
                           fmt::format("{:.4f}", payload.at("progress").get<double>()));
        }
        return seen;
    }

    // Stands still until a test advances it, which makes the 80 ms limit exact: 79 ms must hold a
    // report back and 1 ms more must let it through.
    FakeClock clock;
    conda::DeleteProgressReporter reporter{&app, "t"};
};

TEST_F(DeleteProgressTest, HoldsBackReportsThatRaiseNothingFor80Milliseconds) {
    conda::report_delete_progress(reporter, 0.0, "first");
    conda::report_delete_progress(reporter, 0.5, "rise");
    // Not a rise above 0.5, and no time has passed, so nothing goes out.
    conda::report_delete_progress(reporter, 0.3, "held");
    clock.advance(79ms);
    conda::report_delete_progress(reporter, 0.3, "held too");
    clock.advance(1ms);
    conda::report_delete_progress(reporter, 0.3, "late");
    conda::report_delete_progress(reporter, 7.0, "clamped");

    EXPECT_THAT(reports(), ElementsAre("first@0.0000", "rise@0.5000", "late@0.3000", "clamped@1.0000"));
    // Only rises are also lines of the task's output.
    std::vector<std::string> lines;
    for (const auto& payload : events.payloads("cli-stream-log")) lines.push_back(payload.at("text"));
    EXPECT_THAT(lines, ElementsAre("0% — first", "50% — rise", "100% — clamped"));
    EXPECT_DOUBLE_EQ(reporter.highest(), 1.0);
}

TEST_F(DeleteProgressTest, BandStepsCreepWithinTheirBand) {
    // The first step lifts 0.04 to 0.044. Twelve such steps would reach 0.088, so the band's upper
    // end of 0.079 has to stop them.
    for (int i = 0; i < 12; ++i) conda::report_band_step(reporter, "resolveEnvPath", 0.04, 0.079);
    EXPECT_DOUBLE_EQ(reporter.highest(), 0.079);
    // A new band starts from its own lower end: 0.9 + 0.004, not 0.079 + 0.004.
    conda::report_band_step(reporter, "deleteRetry|1|5", 0.9, 0.979);
    EXPECT_DOUBLE_EQ(reporter.highest(), 0.904);
    const auto seen = reports();
    EXPECT_EQ(seen.front(), "resolveEnvPath@0.0440");
    EXPECT_EQ(seen.back(), "deleteRetry|1|5@0.9040");
}

TEST_F(DeleteProgressTest, TicksEverySixthItemOrAfter80Milliseconds) {
    conda::report_delete_progress(reporter, 0.42, "purgingFiles");
    std::uint64_t counter = 0;
    // report_purge_tick raises the counter itself; the loop to 39 below ends because of that.
    for (int i = 0; i < 6; ++i) conda::report_purge_tick(reporter, counter, 0.42, 0.9);
    clock.advance(80ms);
    conda::report_purge_tick(reporter, counter, 0.42, 0.9);
    while (counter < 39) conda::report_purge_tick(reporter, counter, 0.42, 0.9);
    clock.advance(80ms);
    conda::report_purge_tick(reporter, counter, 0.42, 0.9);

    EXPECT_EQ(counter, 40U);
    const auto seen = reports();
    ASSERT_GE(seen.size(), 4U);
    // 12 % of the way from 0.42 to 0.9: 0.42 + 0.12 * 0.48 = 0.4776. Forty items give 46 %, so the
    // rise slows as the count grows.
    EXPECT_EQ(seen[1], "正在清理文件…（已处理 6 项）@0.4776");
    EXPECT_THAT(seen[2], testing::StartsWith("正在清理文件…（已处理 7 项）@"));
    EXPECT_EQ(seen[seen.size() - 2], "正在清理文件…（已处理 36 项）@0.6292");
    EXPECT_EQ(seen.back(), "正在清理文件…（已处理 40 项）@0.6408");
    // Between the two waits of 80 ms, only every sixth item, since the clock stands still: 12, 18, 24, 30, 36.
    EXPECT_EQ(seen.size(), 1U + 2U + 5U + 1U);
}

TEST_F(DeleteProgressTest, WithoutAnApplicationOnlyLogs) {
    conda::DeleteProgressReporter quiet(nullptr, "q");
    conda::report_delete_progress(quiet, 0.5, "half");
    EXPECT_THAT(events.all(), IsEmpty());
    EXPECT_EQ(log.count("[q][delete] 50% — half"), 1U);
}

TEST_F(DeleteProgressTest, PurgeCountsFilesLinksAndDirectoriesAndNeverEntersALink) {
    const fs::path outside = home.path() / "outside";
    put_file(outside / "kept", "");
    const fs::path tree = home.path() / "tree";
    put_file(tree / "a/file", "");
    fs::create_symlink(outside, tree / "a/link");
    fs::create_symlink(home.path() / "nowhere", tree / "dangling");

    std::uint64_t counter = 0;
    ASSERT_THAT(conda::purge_dir_with_progress(tree, &reporter, counter, 0.42, 0.9), Succeeds());
    // The five are tree, a, a/file, a/link and dangling. Following a/link would also have counted
    // and deleted outside/kept.
    EXPECT_EQ(counter, 5U);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside / "kept"));

    // Nothing there: removed already, without a tick.
    ASSERT_THAT(conda::purge_dir_with_progress(tree, &reporter, counter, 0.42, 0.9), Succeeds());
    EXPECT_EQ(counter, 5U);
}

}  // namespace
}  // namespace orbiquill::test

/*
 * Pins down how lines printed by micromamba become an overall progress fraction. A phase word
 * chooses a band, a percentage or count places the line within it, and a line with neither gives
 * no value. A high-water mark then filters out changes that are too small or go backwards.
 */
#include "executor/progress.h"

#include <gtest/gtest.h>

namespace orbiquill::test {
namespace {

// Spelled to the last digit because the results are compared exactly; plain 0.24 is a different
// double and could shift the last bit of a sum.
constexpr double kDownloadSpan = 0.24000000000000005;
constexpr double kExtractSpan = 0.20000000000000007;

TEST(MicromambaProgress, EachPhaseHasItsExactFraction) {
    // Words of completion win over a phase and its percentage, so "complete: linking transaction
    // 10%" is 0.96. A linking or extracting line without a number sits mid-band: 0.82 + 0.12 * 0.5
    // = 0.88. The first percentage counts, is capped at 100, and in "1.2.3%" is read as 3.
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"Transaction FINISHED", 0.96},
        {"complete: linking transaction 10%", 0.96},
        {"successfully created", 0.96},
        {"Environment created", 0.96},
        {"Linking numpy", 0.88},
        {"installing 25%", 0.82 + 0.12 * 0.25},
        {"Executing transaction", 0.88},
        {"Transaction starting 50%", 0.80},
        {"starting transaction", 0.80},
        {"Extracting downloads", 0.68},
        {"extract 12.5 %", 0.58 + kExtractSpan * 0.125},
        {"download 70% 3/10", 0.32 + kDownloadSpan * 0.7},
        {"download 3 of 10 complete", 0.32 + kDownloadSpan * 0.3},
        {"download complete", 0.56},
        {"fetch finished", 0.56},
        {"fetch conda-forge/linux-64", 0.40},
        {"Solving 50%", 0.18 + 0.12 * 0.5},
        {"Looking for: python", 0.24},
        {"Collecting package metadata", 0.24},
        {"Updating specs", 0.24},
        {"repoquery", 0.24},
        {"channel 90%", 0.16},
        {"indexing", 0.16},
        {"repodata", 0.16},
        {"create metadata", 0.16},
        {"create 90%", 0.12},
        {"--prefix", 0.12},
        {"100%", 0.20 + 0.70 * 1.0},
        {"transaction", std::nullopt},
        {"", std::nullopt},

        // Finding the percentage
        {"3 files, 40\t% then 90%", 0.20 + 0.70 * 0.4},
        {"50.%", 0.20 + 0.70 * 0.5},
        {"1.2.3%", 0.20 + 0.70 * 0.03},
        {"250%", 0.20 + 0.70 * 1.0},
        {std::string(400, '9') + "%", 0.20 + 0.70 * 1.0},
        {"0." + std::string(400, '0') + "1%", 0.20},
        {"50\v%", std::nullopt},
        {"% 50", std::nullopt},
    };
    for (const auto& [line, fraction] : cases) EXPECT_EQ(executor::parse_micromamba_progress(line), fraction) << line;
}

TEST(MicromambaProgress, ReadsCountsInBothForms) {
    // The digits touching the slash count, so "1.5/20" is 5/20 = 0.25. A zero total lets the "of"
    // form be tried, but a slash without numbers ends the search.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"3/10", 0.3},
        {"1/ about 4", 0.25},
        {"1.5/20", 0.25},
        {"9/3", 1.0},
        {"1 OF 4", 0.25},
        {"3/0, 1 of 2", 0.5},
        {"a/b, 1 of 2", std::nullopt},
        {"1 of 2, 3/", std::nullopt},
        {"/5", std::nullopt},
        {"1 of 0", std::nullopt},
        {"one of 2", std::nullopt},
    };
    for (const auto& [line, ratio] : cases) EXPECT_EQ(executor::parse_count_of_total(line), ratio) << line;
}

TEST(MicromambaProgress, OnlyARiseOfATenThousandthCounts) {
    executor::ProgressHighWaterMark mark;
    EXPECT_FALSE(mark.raise(0.02));
    EXPECT_TRUE(mark.raise(0.88));
    // At four decimals 0.88004 is still 0.8800, while 0.88006 becomes 0.8801 and counts as a rise.
    EXPECT_FALSE(mark.raise(0.88004));
    EXPECT_TRUE(mark.raise(0.88006));
    EXPECT_FALSE(mark.raise(0.5));
}

}  // namespace
}  // namespace orbiquill::test

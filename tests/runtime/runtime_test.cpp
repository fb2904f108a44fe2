/*
 * Tests that jobs which block do not keep others from running, that shutdown wakes sleepers and
 * tells whether all jobs ended within its time limit, and that an exception from a job ends in the
 * crash log.
 */
#include "runtime/runtime.h"

#include <future>
#include <latch>

#include "runtime/clock.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, BlockedJobsDoNotHoldUpOthers) {
    constexpr int kJobs = 64;
    std::latch all_running(kJobs);
    std::atomic<int> finished = 0;
    Runtime runtime;
    for (int i = 0; i < kJobs; ++i) {
        // The captured unique_ptr makes the job move-only, so spawn has to take it without
        // copying.
        runtime.spawn([&, owned = std::make_unique<int>(1)] {
            // The latch opens when all 64 jobs wait in it at once; with fewer running side by side
            // none would finish.
            all_running.arrive_and_wait();
            finished += *owned;
        });
    }
    EXPECT_TRUE(eventually([&] { return finished == kJobs; }));
}

TEST(Runtime, ShutdownEndsSleepersAndReportsJobsThatGoOn) {
    std::promise<bool> slept_to_the_end;
    std::promise<void> release;
    Runtime runtime;
    runtime.spawn([&] { slept_to_the_end.set_value(current_clock().sleep_for(1h, runtime.stop_token())); });
    // This job ignores the stop token, so the first shutdown runs out of its 20 ms.
    runtime.spawn([released = release.get_future()] { released.wait(); });

    EXPECT_FALSE(runtime.shutdown(20ms));
    // False means that the stop cut the hour's sleep short.
    EXPECT_FALSE(slept_to_the_end.get_future().get());
    release.set_value();
    EXPECT_TRUE(runtime.shutdown(kPatience));
}

TEST(Runtime, AThrowingJobLeavesACrashLogAndTheProcessAlive) {
    const TempHome home;
    Runtime runtime;
    runtime.spawn([] { throw std::runtime_error("job broke"); });

    ASSERT_TRUE(runtime.shutdown(kPatience));
    EXPECT_THAT(home.crash_log(), testing::HasSubstr("原因: job broke\n"));
}

}  // namespace
}  // namespace orbiquill::test

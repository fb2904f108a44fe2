/*
 * Checks that ending a subscription waits for a callback in progress, while another thread
 * notifies without pause.
 */
#include "util/broadcaster.h"

#include <gtest/gtest.h>

#include <thread>

namespace orbiquill {
namespace {

TEST(Broadcaster, NoCallIsUnderWayOnceASubscriptionHasEnded) {
    Broadcaster<int> broadcaster;
    const std::jthread notifier([&](std::stop_token stop) {
        while (!stop.stop_requested()) broadcaster.notify(1);
    });

    for (int round = 0; round < 50; ++round) {
        std::atomic<int> begun = 0;
        std::atomic<int> ended = 0;
        auto subscription = broadcaster.subscribe([&](int step) {
            begun += step;
            // Holds the callback open between the two counters, so that the reset is likely to
            // fall inside a call.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ended += step;
        });
        while (begun == 0) std::this_thread::yield();
        subscription.reset();
        // A reset that returned too early would leave begun one step ahead.
        ASSERT_EQ(ended, begun);
    }
}

}  // namespace
}  // namespace orbiquill

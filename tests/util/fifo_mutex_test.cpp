/*
 * Checks that the mutex serves waiters strictly in order of arrival, whether they are runtime jobs
 * or plain threads, and that a stopped waiter gives up its place. Both tests hold the lock while a
 * queue forms, and use waiting() to know who has arrived.
 */
#include "util/fifo_mutex.h"

#include <numeric>

#include "support/printers.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

TEST(FifoMutex, ServesRuntimeJobsAndOtherThreadsInArrivalOrder) {
    constexpr int kRounds = 25;
    constexpr std::size_t kWaiters = 40;
    FifoMutex mutex;
    Runtime runtime;
    std::vector<std::size_t> arrivals(kWaiters);
    std::iota(arrivals.begin(), arrivals.end(), 0);

    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::size_t> served;  // guarded by the mutex under test alone
        std::vector<std::jthread> threads;
        auto guard = mutex.lock();
        for (const auto i : arrivals) {
            const auto waiter = [&, i](std::stop_token stop) {
                if (const auto held = mutex.lock(stop)) served.push_back(i);
            };
            // In round 0 waiters 0, 3, 6 and so on get threads of their own and the rest become
            // jobs; each round shifts the pattern by one.
            if ((i + round) % 3 == 0) {
                threads.emplace_back(waiter, std::stop_token());
            } else {
                runtime.spawn(std::bind_front(waiter, runtime.stop_token()));
            }
            // The next waiter starts only once this one is queued, which makes the arrival order
            // certain.
            EXPECT_TRUE(eventually([&] { return mutex.waiting() == i + 1; }));
        }
        // Not even the holder gets ahead of those who are waiting.
        guard.reset();
        // This lock queues behind all 40 waiters, so `served` is complete when it is granted.
        guard = mutex.lock();
        ASSERT_EQ(served, arrivals);
    }
}

TEST(FifoMutex, AStoppedWaiterLeavesTheQueue) {
    FifoMutex mutex;
    auto guard = mutex.lock();
    std::jthread quitter([&mutex](std::stop_token stop) { EXPECT_EQ(mutex.lock(stop), nullptr); });
    ASSERT_TRUE(eventually([&] { return mutex.waiting() == 1; }));
    std::jthread next([&mutex] { EXPECT_NE(mutex.lock(), nullptr); });
    EXPECT_TRUE(eventually([&] { return mutex.waiting() == 2; }));

    // Assigning an empty jthread requests the stop and joins, so the quitter has left before the
    // count is read.
    quitter = {};
    EXPECT_EQ(mutex.waiting(), 1u);
    // `next` is joined before `guard` is destroyed, so without this release the test would hang.
    guard.reset();
}

}  // namespace
}  // namespace orbiquill::test

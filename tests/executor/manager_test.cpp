/*
 * Checks how CliTaskRegistry hands out task ids and stop signals. Registering an id returns a
 * guard that carries a stop token and holds the id, which is released when the guard is destroyed
 * or, for an ordinary task, as soon as it is cancelled. An uncancellable task gets the signal but
 * keeps its id until its guard goes. A registry may also be built on an outer stop token that
 * reaches every task.
 */
#include "executor/manager.h"

#include "support/printers.h"
#include "support/recorders.h"

namespace orbiquill::test {
namespace {

using executor::CliTaskRegistry;

bool is_cancelled(const Result<executor::TaskRegistrationGuard>& task) {
    return task.value().stop_token().stop_requested();
}

TEST(TaskRegistry, AnIdIsTakenUntilItsGuardGoes) {
    CliTaskRegistry registry;
    {
        const auto task = registry.register_task("a");
        EXPECT_THAT(registry.register_task("a"), FailsWith(AppError::task_already_running("a")));
        // Ids are case-sensitive, so "A" is free while "a" is held.
        EXPECT_THAT(registry.register_task("A"), Succeeds());
        EXPECT_TRUE(registry.is_registered("a"));
        EXPECT_FALSE(is_cancelled(task));
    }
    EXPECT_FALSE(registry.is_registered("a"));
}

TEST(TaskRegistry, CancelSignalsOnceAndFreesTheId) {
    const LogCapture log;
    CliTaskRegistry registry;
    const auto task = registry.register_task("a");

    // The id is compared untrimmed: " a" names a different task.
    EXPECT_THAT(registry.cancel(" a"), FailsWith(AppError::task_not_found(" a")));
    EXPECT_THAT(registry.cancel("a"), Succeeds());
    // The first cancel already freed the id, although the guard is still alive here.
    EXPECT_THAT(registry.cancel("a"), FailsWith(AppError::task_not_found("a")));
    EXPECT_TRUE(is_cancelled(task));
    EXPECT_THAT(log.lines(), testing::ElementsAre("[executor][INFO] 已向任务 [a] 发送终止信号"));
}

TEST(TaskRegistry, AnUncancellableTaskIsOnlySignalledAndKeepsItsIdUntilItEnds) {
    CliTaskRegistry registry;
    {
        auto task = registry.register_uncancellable_task("a");
        EXPECT_THAT(registry.cancel("a"), Succeeds());
        EXPECT_TRUE(is_cancelled(task));
        EXPECT_TRUE(registry.is_registered("a"));
        EXPECT_THAT(registry.register_task("a"), FailsWith(AppError::task_already_running("a")));
    }
    EXPECT_FALSE(registry.is_registered("a"));
    // The id is an ordinary one again.
    const auto next = registry.register_task("a");
    EXPECT_THAT(registry.cancel("a"), Succeeds());
    EXPECT_FALSE(registry.is_registered("a"));
}

TEST(TaskRegistry, ATaskThatEndsLateLeavesItsSuccessorAlone) {
    CliTaskRegistry registry;
    auto older = registry.register_task("a");
    ASSERT_THAT(registry.cancel("a"), Succeeds());
    const auto newer = registry.register_task("a");

    // By now "a" belongs to the newer task, so a stale guard must match its own registration and
    // not just the id.
    older->unregister();
    EXPECT_TRUE(registry.is_registered("a"));
    EXPECT_FALSE(is_cancelled(newer));
}

TEST(TaskRegistry, TheApplicationsExitCancelsPresentAndFutureTasks) {
    std::stop_source exit;
    CliTaskRegistry registry(exit.get_token());
    const auto running = registry.register_task("running");

    exit.request_stop();
    EXPECT_TRUE(is_cancelled(running));
    // A task registered after the exit starts with its stop already requested.
    EXPECT_TRUE(is_cancelled(registry.register_task("late")));
}

}  // namespace
}  // namespace orbiquill::test

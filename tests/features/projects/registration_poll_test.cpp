// The background registration poll and its registry: success, the three points where a cancellation is seen, the
// time limit, replacing a poll and stopping them all.
#include <thread>

#include "cloud_projects_fixture.h"
#include "features/projects/ee_registration_poll.h"
#include "runtime/clock.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;

// Stands still until a sleep advances it; each sleep first calls the hook with its length.
class SteppingClock final : public Clock {
public:
    // Installs itself as the clock in use and keeps the one it displaced, which the destructor
    // puts back. The object must therefore outlive whatever still reads the time through it.
    SteppingClock() : replaced_(exchange_clock(*this)) {}
    ~SteppingClock() override { exchange_clock(replaced_); }

    // Runs on the sleeping thread before the stop check, so a hook that cancels the poll ends that
    // very sleep.
    std::function<void(std::chrono::milliseconds)> on_sleep;

    std::chrono::system_clock::time_point now() const override {
        return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis_));
    }
    std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::time_point(std::chrono::milliseconds(millis_));
    }
    // Returns false for a stopped sleep and leaves the time where it was. Otherwise the whole
    // duration passes at once, without real waiting.
    bool sleep_for(std::chrono::milliseconds duration, std::stop_token stop) override {
        if (on_sleep) on_sleep(duration);
        if (stop.stop_requested()) return false;
        millis_ += duration.count();
        return true;
    }

private:
    // Atomic, so that another thread may read the time while a sleep advances it. Both clocks are
    // derived from this one count and move together.
    std::atomic<std::int64_t> millis_{1'738'310'709'000};
    Clock& replaced_;
};

class RegistrationPollTest : public CloudProjectsTest {
protected:
    RegistrationPollTest() {
        world.fake.change([](auto& state) { state.projects = {GoogleFake::made_project("oq-poll-01", "")}; });
    }

    gee::EeRegistrationPollRegistry& polls() { return app.state<gee::EeRegistrationPollRegistry>(); }

    // Runs a whole poll on the calling thread and returns only when it has ended, so the
    // expectations after it need no waiting. Registration comes first because it yields the stop
    // token that the poll is given.
    void run_poll() {
        auto own = gee::register_ee_registration_poll(polls(), "oq-poll-01");
        // Cancelling between registration and start means the token is already stopped when the
        // poll first looks at it.
        if (cancel_first) gee::cancel_ee_registration_poll(polls(), "oq-poll-01");
        gee::poll_ee_registration(app, "oq-poll-01", "create-gee-project-oq-poll-01", std::move(own));
    }

    std::size_t config_reads() const {
        return world.fake.requests(Api::EarthEngine, "/v1/projects/oq-poll-01/config").size();
    }

    const char* const cancel_line = "EE 注册后台轮询已取消 project_id=oq-poll-01 task_id=create-gee-project-oq-poll-01";
    bool cancel_first = false;
    // As a member of the derived fixture it is destroyed before the base, so the displaced clock
    // is back in place when the base fixture is torn down.
    SteppingClock clock;
};

TEST_F(RegistrationPollTest, ReportsTheRegistrationOnceAndLeavesTheRegistry) {
    int sleeps = 0;
    clock.on_sleep = [&](std::chrono::milliseconds) {
        // The pause comes before the check of the same cycle. A change made in the third pause is
        // therefore seen by the third check, after two that found no registration, which gives the
        // three reads expected below.
        if (++sleeps == 3) {
            world.fake.change(
                [](auto& state) { state.project("oq-poll-01")->registration_state = "REGISTERED_NOT_COMMERCIALLY"; });
        }
    };
    // The announcement holds the registry's lock, which a listener of it may take again.
    bool cancelled_by_listener = false;
    const auto listening = app.listen([&](std::string_view event, const Json&) {
        if (event == gee::kRegistrationUpdatedEvent)
            cancelled_by_listener = gee::cancel_ee_registration_poll(polls(), "oq-poll-01");
    });
    run_poll();
    // True only if the poll was still registered during the announcement, so its removal from the
    // registry comes after the event.
    EXPECT_TRUE(cancelled_by_listener);
    // Comparing the whole list also proves that the event was sent exactly once.
    EXPECT_EQ(
        events.payloads(gee::kRegistrationUpdatedEvent),
        std::vector<Json>{Json::parse(R"({"taskId":"create-gee-project-oq-poll-01","projectId":"oq-poll-01",)"
                                      R"("isRegistered":true,"registrationState":"REGISTERED_NOT_COMMERCIALLY"})")});
    EXPECT_EQ(config_reads(), 3u);
    EXPECT_EQ(log.count("EE 注册后台轮询检测到 REGISTERED project_id=oq-poll-01"), 1u);
    EXPECT_EQ(gee::ee_registration_poll_count(polls()), 0u);
}

TEST_F(RegistrationPollTest, ACancellationIsSeenAtEachOfItsThreePoints) {
    // At the beginning of a cycle.
    cancel_first = true;
    run_poll();
    EXPECT_EQ(config_reads(), 0u);
    cancel_first = false;

    // During the pause: it ends at once, before any check.
    clock.on_sleep = [&](std::chrono::milliseconds) { gee::cancel_ee_registration_poll(polls(), "oq-poll-01"); };
    // The hook cancels inside sleep_for, ahead of its stop check, so the sleep returns false and
    // no request is made.
    run_poll();
    EXPECT_EQ(config_reads(), 0u);

    // While a check is under way: its registered answer is discarded.
    clock.on_sleep = nullptr;
    // A registered answer makes the case meaningful: a poll that did not look at its token after
    // the check would announce it.
    world.fake.change([](auto& state) { state.project("oq-poll-01")->registration_state = "REGISTERED"; });
    // The delay is real time. It keeps the request under way long enough for the other thread to
    // notice it and cancel.
    world.fake.script(Api::EarthEngine, "GET", "/v1/projects/oq-poll-01/config", {{.status = 0, .delay = 300ms}});
    // Waiting for a count of exactly 1 works because the two runs above made no request. The
    // ASSERT leaves only this lambda, not the test.
    std::jthread canceller([this] {
        ASSERT_TRUE(eventually([this] { return config_reads() == 1; }));
        EXPECT_TRUE(gee::cancel_ee_registration_poll(polls(), "oq-poll-01"));
    });
    run_poll();
    // Joined before the final expectations, so the thread's own checks are complete by then.
    canceller.join();

    // One line from each of the three runs, whichever point noticed the cancellation.
    EXPECT_EQ(log.count(cancel_line), 3u);
    EXPECT_TRUE(events.payloads(gee::kRegistrationUpdatedEvent).empty());
    EXPECT_EQ(gee::ee_registration_poll_count(polls()), 0u);
    // A finished poll has left the registry, so there is nothing to cancel under its id.
    EXPECT_FALSE(gee::cancel_ee_registration_poll(polls(), "oq-poll-01"));
}

TEST_F(RegistrationPollTest, EndsAfter1800SecondsWithoutARegistration) {
    const auto started = clock.steady_now();
    run_poll();
    EXPECT_EQ(log.count("EE 注册后台轮询超时 project_id=oq-poll-01 task_id=create-gee-project-oq-poll-01"), 1u);
    // Cycles begin at 0, 3, 6 and so on up to 1800 s, which makes 601. The one begun at 1800 is
    // still within the limit; its pause takes the clock to 1803, where the next cycle gives up.
    EXPECT_GT(clock.steady_now() - started, 1800s);
    EXPECT_EQ(config_reads(), 601u);  // one check every 3 s, the last begun at exactly 1800 s
    EXPECT_TRUE(events.payloads(gee::kRegistrationUpdatedEvent).empty());
    EXPECT_EQ(gee::ee_registration_poll_count(polls()), 0u);
}

TEST(RegistrationPollRegistry, ANewRegistrationStopsThePollItReplaces) {
    gee::EeRegistrationPollRegistry registry;
    auto first = gee::register_ee_registration_poll(registry, "p");
    auto second = gee::register_ee_registration_poll(registry, "p");
    // Both registrations use the key "p", so the older poll is told to stop while the newer token
    // stays live.
    EXPECT_TRUE(first.stop_requested());
    EXPECT_FALSE(second.stop_requested());
    // Removal compares the token as well as the key. A replaced poll that ends late therefore
    // cannot take its successor out of the registry.
    gee::remove_ee_registration_poll(registry, "p", first);
    EXPECT_EQ(gee::ee_registration_poll_count(registry), 1u);
    // Cancelling only requests the stop. The entry stays until it is removed with its own token,
    // hence a count of 1 before the removal and 0 after it.
    EXPECT_TRUE(gee::cancel_ee_registration_poll(registry, "p"));
    EXPECT_TRUE(second.stop_requested());
    EXPECT_EQ(gee::ee_registration_poll_count(registry), 1u);
    gee::remove_ee_registration_poll(registry, "p", second);
    EXPECT_EQ(gee::ee_registration_poll_count(registry), 0u);
    EXPECT_FALSE(gee::cancel_ee_registration_poll(registry, "p"));
}

TEST(RegistrationPollRegistry, CancellingThemAllStopsEveryPoll) {
    gee::EeRegistrationPollRegistry registry;
    EXPECT_EQ(gee::cancel_all_ee_registration_polls(registry), 0u);
    const auto a = gee::register_ee_registration_poll(registry, "a");
    const auto b = gee::register_ee_registration_poll(registry, "b");
    // The result is the number of polls told to stop, 0 for the empty registry above.
    EXPECT_EQ(gee::cancel_all_ee_registration_polls(registry), 2u);
    EXPECT_TRUE(a.stop_requested());
    EXPECT_TRUE(b.stop_requested());
}

}  // namespace
}  // namespace orbiquill::test

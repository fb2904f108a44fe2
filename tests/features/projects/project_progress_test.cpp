// The progress of a project task: monotonic levels, the 80 ms throttle, and a task-log line for each growth.
#include <fmt/format.h>

#include "features/projects/project_progress.h"
#include "support/app_fixture.h"
#include "support/fake_clock.h"

namespace orbiquill::test {
namespace {

using namespace std::chrono_literals;

// The cases drive gee::report_create_project_progress and read back the events it emitted.
class ProjectProgressTest : public AppTest {
protected:
    // Flattens both event kinds into one list in the order of the recording, so a test can check
    // that a log line follows the growth it belongs to. Events of other names are skipped. A whole
    // level prints without a decimal point, so 1.0 reads as "1".
    std::vector<std::string> reports() const {
        std::vector<std::string> seen;
        for (const auto& event : events.all()) {
            if (event.name == "cli-task-progress") {
                seen.push_back(fmt::format("{} {}", event.payload.at("progress").get<double>(),
                                           event.payload.at("message").get<std::string>()));
            } else if (event.name == "cli-stream-log") {
                seen.push_back("log " + event.payload.at("text").get<std::string>());
            }
        }
        return seen;
    }

    // Time moves only through advance, so the throttle can be tested without real waiting.
    FakeClock clock;
    gee::ProjectTaskContext context{app, "create-gee-project-oq-p"};
};

TEST_F(ProjectProgressTest, GrowthIsSentAtOnceAndRepeatsAreThrottled) {
    gee::report_create_project_progress(context, 0, "queuing");
    gee::report_create_project_progress(context, 0.2, "a");
    gee::report_create_project_progress(context, 0.2, "again");  // same level within 80 ms
    clock.advance(100ms);
    // The interval is over, so the unchanged level goes out again, but without growth it adds no
    // log line.
    gee::report_create_project_progress(context, 0.2, "later");
    clock.advance(100ms);
    // A lower level also waits for the interval and adds no log line. The zero that follows at the
    // same instant is dropped, while 1.7 is cut to 1 and sent at once as growth.
    gee::report_create_project_progress(context, 0.1, "lower");
    gee::report_create_project_progress(context, 0, "zero");
    gee::report_create_project_progress(context, 1.7, "done");
    EXPECT_EQ(reports(), (std::vector<std::string>{"0 queuing", "log 0% — queuing", "0.2 a", "log 20% — a", "0.2 later",
                                                   "0.1 lower", "1 done", "log 100% — done"}));
    EXPECT_EQ(log.count("[add_projects][INFO] [create-gee-project-oq-p][create] 20% — a"), 1u);
}

TEST_F(ProjectProgressTest, WaitingPassesRiseWithinTheirStage) {
    // With nothing reported yet, a pass starts from the stage's lower bound: 0.15 + 0.004 = 0.154.
    EXPECT_DOUBLE_EQ(gee::waiting_fraction(context, 0.15, 0.449), 0.154);
    gee::report_create_project_progress(context, 0.447, "x");
    // From 0.447 a step would reach 0.451, so the stage's upper bound of 0.449 holds it. The next
    // stage begins above the reported level, so its own start counts: 0.65 + 0.004 = 0.654.
    EXPECT_DOUBLE_EQ(gee::waiting_fraction(context, 0.15, 0.449), 0.449);
    EXPECT_DOUBLE_EQ(gee::waiting_fraction(context, 0.65, 0.799), 0.654);
}

}  // namespace
}  // namespace orbiquill::test

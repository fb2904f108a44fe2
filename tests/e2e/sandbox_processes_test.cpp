// Hosts that share one home: changes of a sandbox by two of them, a host that starts during another's deletion, and
// hosts killed in the middle of a change.
#include <fmt/format.h>
#include <signal.h>

#include <random>
#include <thread>

#include "features/environments/env_manifest.h"
#include "sandbox/sandbox_lock.h"
#include "support/conda_prefix.h"
#include "support/database.h"
#include "support/headless.h"
#include "support/standins.h"
#include "support/volume_fixture.h"

namespace orbiquill::test {
namespace {

using namespace testing;

constexpr std::string_view kExistsMessage = "该卷沙箱中已存在名为 'lab' 的环境，请更换名称";

// Waits for the end of one particular task; the predicate passes over the same event for other
// tasks. The end may be a failure, so callers check the status.
Json finished_event(Headless& host, const std::string& task_id) {
    return host.await_event("conda-create-finished",
                            [&](const Json& payload) { return payload.at("taskId") == task_id; });
}

std::string manifest_text(const std::vector<conda::EnvDependency>& dependencies) {
    return conda::render_env_yaml(
        {.name = "lab", .channels = {"conda-forge"}, .conda_dependencies = dependencies, .python_version = "3.11"},
        false);
}

class SandboxProcessesTest : public Test {
protected:
    SandboxProcessesTest() {
        volumes.block_device(254, 0, "devices/pci0000:00/0000:00:02.0/virtio1/block/vda");
        volumes.mount({.major = 254, .minor = 0, .mount_path = "/", .fs_type = "ext4", .source = "/dev/vda"});
        tools.place(home.data_root() / "mamba/bin/micromamba");
    }

    // A folder that does not exist and an empty one give the same answer, since either means that
    // no import has left anything behind.
    std::vector<std::string> import_folder() const {
        const auto folder = home.data_root() / ".import";
        return fs::is_directory(folder) ? names_in(folder) : std::vector<std::string>();
    }

    TempHome home;
    VolumeFixture volumes;
    StandIns tools;
    const fs::path prefix = home.data_root() / "envs/lab";
};

TEST_F(SandboxProcessesTest, OfTwoHostsCreatingOneNameAtOnceOneFinishesAndTheOtherIsRefused) {
#ifdef __SANITIZE_THREAD__
    // On a loaded machine a host under ThreadSanitizer has stayed silent here for longer than a test waits; the lock
    // file's waits are checked in process by SandboxWriteLockTest there, and this test runs in the other builds.
    GTEST_SKIP() << "two hosts under ThreadSanitizer outlast the test's patience";
#endif
    // The micromamba that runs first waits, before it touches the prefix, until both hosts have accepted the request.
    const auto hold = home.path() / "hold";
    // The variable only names the file; whether it exists decides if the tool waits. It is set
    // before the hosts start, so that it reaches them and their tools.
    const ScopedEnv held("ORBIQUILL_STANDIN_HOLD", hold.string());
    const Json payload{{"payload",
                        {{"volumeName", "/"},
                         {"envName", "lab"},
                         {"pythonVersion", "3.11"},
                         {"initialPackages", {"numpy", "standin-hold-first"}}}}};
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE(trial);
        put_file(hold, "");
        Headless first;
        Headless second;
        // Both requests go out before either reply is read, so the two hosts work on the same name
        // at the same time.
        const int asked_first = first.send("create_conda_environment_cmd", payload);
        const int asked_second = second.send("create_conda_environment_cmd", payload);
        const auto accepted_first = first.reply_to(asked_first);
        const auto accepted_second = second.reply_to(asked_second);
        ASSERT_THAT(accepted_first, Succeeds());
        // Both must be accepted: the clash shows up only later, in the outcome of the tasks.
        ASSERT_THAT(accepted_second, Succeeds());
        fs::remove(hold);

        std::vector<Json> ends{finished_event(first, accepted_first->at("task_id")),
                               finished_event(second, accepted_second->at("task_id"))};
        // The projection is false for the finished task, and false sorts before true, so the
        // winner comes first whichever host it was. If both had finished, the check of the second
        // entry would fail.
        std::ranges::sort(ends, {}, [](const Json& end) { return end.at("status") != "finished"; });
        ASSERT_EQ(ends[0].at("status"), "finished") << ends[0];
        EXPECT_EQ(ends[1].at("status"), "failed") << ends[1];
        EXPECT_EQ(ends[1].at("message"), kExistsMessage);
        // Calls add up over the trials, one for each: 1 after the first, 10 after the last. The
        // refused host must not have run the tool at all.
        EXPECT_THAT(tools.calls("micromamba"), SizeIs(trial + 1));

        EXPECT_TRUE(fs::is_regular_file(prefix / "bin/python3.11"));
        EXPECT_TRUE(fs::exists(prefix / "conda-meta/numpy-1.0.0-standin_0.json"));
        EXPECT_THAT(first.call("scan_conda_environments_cmd", {{"args", {{"volumeName", "/"}}}}), Succeeds());
        EXPECT_EQ(first.finish(), 0);
        EXPECT_EQ(second.finish(), 0);
        // Looked at once both hosts have ended, so it covers all that the two wrote to the shared
        // database.
        EXPECT_THAT(run_sql(home.database_file(), "PRAGMA integrity_check"), ElementsAre("ok"));
        // Frees the name again; otherwise both hosts of the next trial would be refused.
        fs::remove_all(prefix);
    }
}

TEST_F(SandboxProcessesTest, AHostKilledDuringAnImportLeavesNothingThatKeepsTheNameFromBeingImportedAgain) {
    const auto hold = home.path() / "hold";
    const ScopedEnv held("ORBIQUILL_STANDIN_HOLD", hold.string());
    const auto holding = manifest_text({{"python", "3.11"}, {"standin-hold-first", ""}});
    // Seeded from the test run, so the same seed repeats the same delays.
    std::mt19937 random(UnitTest::GetInstance()->random_seed());
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        put_file(hold, "");
        {
            Headless doomed;
            const Json payload{{"payload", {{"volumeName", "/"}, {"yamlText", holding}}}};
            ASSERT_THAT(doomed.call("import_conda_environment_cmd", payload), Succeeds());
            // 0 to 149 milliseconds, so over the trials the kill can fall at different stages of
            // the import, before or after the tool has started.
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
            kill(doomed.process().pid(), SIGKILL);
            // Death by signal is reported as 128 plus its number, here 137.
            EXPECT_EQ(doomed.finish(), 128 + SIGKILL);
        }
        // A micromamba that the killed host started runs on by itself, holding the sandbox's lock: let go, it ends at
        // its first word to the dead host, before it touches the prefix, and the next import waits for that.
        fs::remove(hold);

        Headless next;
        // An answer means that start-up is over, and start-up is what has to clear the leftovers
        // checked next.
        ASSERT_THAT(next.call("get_app_version"), Succeeds());
        EXPECT_THAT(import_folder(), IsEmpty());
        // The same name without the holding package, so this import can run through.
        const Json payload{{"payload", {{"volumeName", "/"}, {"yamlText", manifest_text({{"python", "3.11"}})}}}};
        const auto started = next.call("import_conda_environment_cmd", payload);
        ASSERT_THAT(started, Succeeds());
        EXPECT_EQ(finished_event(next, started->at("task_id")).at("status"), "finished");
        EXPECT_THAT(import_folder(), IsEmpty());
        EXPECT_EQ(next.finish(), 0);
        fs::remove_all(prefix);
    }
}

TEST_F(SandboxProcessesTest, TheToolOfAKilledHostKeepsTheSandboxFromAnotherChangeUntilItEnds) {
    const auto hold = home.path() / "hold";
    const ScopedEnv held("ORBIQUILL_STANDIN_HOLD", hold.string());
    const auto lock_file = home.data_root() / sandbox::kSandboxLockFile;
    // Creation and import must leave the lock in the same state when their host dies, so both go
    // through the same steps below.
    const struct {
        const char* change;
        std::string command;
        Json payload;
    } cases[] = {
        {"creation",
         "create_conda_environment_cmd",
         {{"payload",
           {{"volumeName", "/"},
            {"envName", "lab"},
            {"pythonVersion", "3.11"},
            {"initialPackages", {"standin-hold-first"}}}}}},
        {"import",
         "import_conda_environment_cmd",
         {{"payload",
           {{"volumeName", "/"}, {"yamlText", manifest_text({{"python", "3.11"}, {"standin-hold-first", ""}})}}}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.change);
        put_file(hold, "");
        // The record of calls carries over from one case to the next, so the counts below are
        // relative to this.
        const auto calls_before = tools.calls("micromamba").size();
        {
            Headless doomed;
            ASSERT_THAT(doomed.call(each.command, each.payload), Succeeds());
            // The host may die only once the tool is running; killed earlier, it would leave no
            // process behind to hold the lock.
            ASSERT_TRUE(eventually([&] { return tools.calls("micromamba").size() > calls_before; }));
            kill(doomed.process().pid(), SIGKILL);
            EXPECT_EQ(doomed.finish(), 128 + SIGKILL);
        }
        // The newest call belongs to the killed host. The signal went to the host alone, so its
        // tool lives on.
        const int orphan = tools.calls("micromamba").back().pid;
        ASSERT_TRUE(is_running(orphan));
        // Locked although the host is dead, so the lock lasts as long as the tool and not just as
        // long as the host.
        EXPECT_TRUE(is_locked(lock_file));

        Headless next;
        const Json payload{{"payload", {{"volumeName", "/"}, {"yamlText", manifest_text({{"python", "3.11"}})}}}};
        const auto started = next.call("import_conda_environment_cmd", payload);
        ASSERT_THAT(started, Succeeds());
        const std::string task_id = started->at("task_id");
        // Brings the new host to the point where it waits for the lock. Without this, the two
        // checks below could pass simply because it had not got that far.
        next.await_event("cli-task-progress", [&](const Json& progress) {
            return progress.at("taskId") == task_id && progress.at("message") == "waitLock";
        });
        EXPECT_TRUE(is_running(orphan));
        // Still just the orphan's call: the waiting host has not started a micromamba of its own.
        EXPECT_THAT(tools.calls("micromamba"), SizeIs(calls_before + 1));

        // Lets the orphan end, which gives up the lock; only then can the waiting import go on, so
        // the orphan must be gone once that import has finished.
        fs::remove(hold);
        EXPECT_EQ(finished_event(next, task_id).at("status"), "finished");
        EXPECT_FALSE(is_running(orphan));
        EXPECT_THAT(tools.calls("micromamba"), SizeIs(calls_before + 2));
        EXPECT_EQ(next.finish(), 0);
        fs::remove_all(prefix);
    }
}

TEST_F(SandboxProcessesTest, ADeletionEndsWellThoughAnotherHostStartsWhileItPurges) {
    const CondaPrefix env(prefix);
    // Enough for the purge to be under way when the host is stopped.
    for (int folder = 0; folder < 40; ++folder) {
        for (int file = 0; file < 100; ++file) put_file(prefix / fmt::format("lib/p{}/f{}", folder, file), "");
    }
    Headless deleting;
    const Json payload{{"payload", {{"envName", "lab"}, {"pythonPath", (prefix / "bin/python").string()}}}};
    const auto started = deleting.call("delete_conda_environment_cmd", payload);
    ASSERT_THAT(started, Succeeds());
    const std::string task_id = started->at("task_id");
    // Stopping any earlier could catch the host before it has moved the environment away, and the
    // purge folder would have nothing in it to protect.
    deleting.await_event("cli-task-progress", [&](const Json& progress) {
        return progress.at("taskId") == task_id && progress.at("message") == "purgingFiles";
    });
    // Held where it purges while the other host starts.
    kill(deleting.process().pid(), SIGSTOP);
    {
        Headless starting;
        EXPECT_THAT(starting.call("get_app_version"), Succeeds());
        EXPECT_EQ(starting.finish(), 0);
    }
    // The start of the other host must leave alone what a living host is still purging, so the one
    // entry is still there.
    EXPECT_THAT(names_in(home.data_root() / "tmp/purge"), SizeIs(1));
    // The stopped host goes on from where it was and has to finish the purge itself.
    kill(deleting.process().pid(), SIGCONT);

    const auto finished = deleting.await_event("conda-delete-finished",
                                               [&](const Json& payload) { return payload.at("taskId") == task_id; });
    EXPECT_EQ(finished.at("status"), "finished") << finished;
    EXPECT_FALSE(fs::exists(prefix));
    // Empty at the end: the purge has removed its own entry as well as the environment's files.
    EXPECT_THAT(names_in(home.data_root() / "tmp/purge"), IsEmpty());
    EXPECT_EQ(deleting.finish(), 0);
}

}  // namespace
}  // namespace orbiquill::test

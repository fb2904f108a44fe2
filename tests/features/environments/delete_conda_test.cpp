/*
 * Exercises the deletion of a private conda environment from the command down to the disk. A
 * request either is refused in its reply or starts a background task, whose course the tests read
 * from recorded events, streamed text and the files left behind. To catch the task at a known
 * point, several tests take the sandbox write lock first, which parks it at its waitLock stage
 * until they let go. Replaced file removal, a fake clock and real child processes supply the
 * failures, waits and running interpreters that an ordinary run would not show.
 */
#include "features/environments/delete_conda.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <functional>
#include <memory>

#include "features/environments/delete_phases.h"
#include "features/environments/lifecycle_fixture.h"
#include "features/environments/purge.h"
#include "platform/linux/unique_fd.h"
#include "platform/process.h"
#include "sandbox/sandbox_lock.h"
#include "support/conda_prefix.h"
#include "support/fake_clock.h"

namespace orbiquill::test {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// The id is "delete-conda-env-" followed by the environment name, so a second deletion of the same
// name meets the id of the first. Tests with other names build their ids the same way.
constexpr const char* kTaskId = "delete-conda-env-lab1";

// Removals that leave the staging directory itself in place while saying they removed it, or fail for one name.
class StubbornFs final : public conda::Fs {
public:
    // The exchange hands back the file system that was active, which serves both as the delegate
    // for ordinary removals and as the one to restore. The deletion task reaches this object until
    // the destructor runs, so a test has to wait for the finishing event before it leaves scope.
    StubbornFs() : replaced_(conda::exchange_fs(*this)) {}
    ~StubbornFs() override { conda::exchange_fs(replaced_); }

    // Matches on the last path component alone, so an entry is caught wherever it lies, also after
    // its tree has been moved into staging.
    std::error_code remove(const fs::path& path) override {
        if (path.filename() == failing) return std::make_error_code(std::errc::permission_denied);
        if (keep_staging && path.filename().string().starts_with("dead_sandbox_")) {
            const std::lock_guard lock(mutex);
            staging_attempts.push_back(current_clock().steady_now());
            // An empty error code reports success, so the caller can learn that the directory
            // survived only by looking at the disk again.
            return {};
        }
        return replaced_.remove(path);
    }

    // Set this and keep_staging before sending the request: remove reads both without taking the
    // mutex, which guards only staging_attempts.
    std::string failing;
    bool keep_staging = false;
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> staging_attempts;

private:
    conda::Fs& replaced_;
};

class DeleteCondaTest : public LifecycleTest {
protected:
    // The base class and the prefix member are initialized before this body runs, so the path is
    // ready for use here.
    DeleteCondaTest() { CondaPrefix{prefix}.package("python", "3.11.9"); }

    // The reply covers only the checks made before the task starts; whatever happens later arrives
    // as events.
    Reply request(const std::string& name, const fs::path& python) {
        return invoke("delete_conda_environment_cmd",
                      {{"payload", {{"envName", name}, {"pythonPath", python.string()}}}});
    }

    // Throws because gtest's fatal assertions work only in functions that return void. The
    // interpreter path is that of lab1 whatever name is passed, so another name would be refused
    // as not matching its path.
    Json delete_and_finish(const std::string& name = "lab1") {
        const auto started = request(name, prefix / "bin/python");
        if (!started) throw std::runtime_error(started.error().dump());
        return await_event("conda-delete-finished", kTaskId);
    }

    static std::string conda_text(const std::string& detail) { return AppError::conda(detail).fmt_display(); }

    const fs::path prefix = envs / "lab1";
};

TEST_F(DeleteCondaTest, DeletesTheEnvironmentWithItsStagesTheLeftoversAndItsMarkers) {
    // Of these three entries the two whose names begin with dead_sandbox_, one a directory and one
    // a plain file, must be swept along with the deletion, while "other" must stay.
    put_file(root / "tmp/purge/dead_sandbox_1_2/lib/file", "");
    put_file(root / "tmp/purge/dead_sandbox_x", "");
    put_file(root / "tmp/purge/other/file", "");
    put_file(root / ".active_env", "lab1\n");
    put_file(root / ".active_env.json", "{}");

    // The spaces around the name must be trimmed: the task id and the result below both carry
    // plain lab1.
    const auto started = request(" lab1 ", prefix / "bin/python");
    ASSERT_THAT(started, SucceedsWith(Json{{"task_id", kTaskId}}));
    const auto finished = await_event("conda-delete-finished", kTaskId);

    // The canonical path is taken of envs and the name appended, since fs::canonical fails on a
    // path that no longer exists.
    EXPECT_EQ(finished, Json({{"taskId", kTaskId},
                              {"status", "finished"},
                              {"result", {{"envName", "lab1"}, {"prefix", fs::canonical(envs).string() + "/lab1"}}},
                              {"message", nullptr}}));
    // The exact order matters: the target is checked again only once the lock is held, processes
    // are ended before the directory moves, and the move into staging comes before the purge. The
    // stage deleteDone is expected twice.
    EXPECT_THAT(story(kTaskId),
                ElementsAre("lifecycle:started", "verifyingDeleteTarget", "resolveEnvPath", "waitLock", "lockAcquired",
                            "recheckPath", "checkDirType", "killPython", "cleaningProcesses", "prepareStaging",
                            "movingEnvDir", "purgingFiles", "verifyDelete", "cleanupDone", "deleteDone", "deleteDone",
                            "lifecycle:finished", "conda-delete-finished:finished"));
    EXPECT_THAT(
        events.payloads("cli-task-lifecycle"),
        ElementsAre(
            Json({{"task_id", kTaskId}, {"status", "started"}, {"exit_code", nullptr}, {"message", "删除环境 lab1"}}),
            Json({{"task_id", kTaskId}, {"status", "finished"}, {"exit_code", 0}, {"message", nullptr}})));
    const auto lines = stream_text(kTaskId);
    for (const char* rise : {"3% — verifyingDeleteTarget", "4% — resolveEnvPath", "42% — purgingFiles",
                             "99% — cleanupDone", "100% — deleteDone", "私有环境已删除: lab1"}) {
        EXPECT_THAT(lines, HasSubstr(rise));
    }
    EXPECT_FALSE(fs::exists(prefix));
    EXPECT_THAT(names_in(root / "tmp/purge"), ElementsAre("other"));
    EXPECT_FALSE(fs::exists(root / ".active_env"));
    EXPECT_FALSE(fs::exists(root / ".active_env.json"));
    EXPECT_FALSE(registry().is_registered(kTaskId));
}

TEST_F(DeleteCondaTest, CountsEachRemovedItemOfTheFirstPass) {
    // Swaps the fixture's environment for a tree of known size. It has no conda-meta, so this also
    // shows that deletion does not depend on that directory.
    fs::remove_all(prefix);
    put_file(prefix / "bin/python", "");
    ASSERT_EQ(delete_and_finish().at("status"), "finished");
    // bin/python, bin, the environment directory.
    EXPECT_THAT(stream_text(kTaskId), HasSubstr("首轮清理完成，共处理 3 项"));
}

TEST_F(DeleteCondaTest, RefusesBeforeAnyTaskAndTouchesNothing) {
    CondaPrefix{envs / "lab2"};
    CondaPrefix{envs / "env"};
    CondaPrefix{envs / "real"};
    CondaPrefix{envs / "lab3", false};
    fs::create_directories(envs / "lab3/bin");
    // The path for lab3 looks right as text, but the interpreter resolves into lab1, so only a
    // check of the resolved location can refuse it.
    fs::create_symlink(prefix / "bin/python", envs / "lab3/bin/python");
    fs::create_symlink(envs / "real", envs / "linked");
    // This path ends in the same Orbiquill/envs directories as a managed one but lies elsewhere,
    // so matching on directory names would not be enough.
    const fs::path outside = home.path() / "code/Orbiquill/envs/x";
    CondaPrefix{outside};
    const fs::path welcome = root / "env";
    CondaPrefix{welcome};

    // Each row is refused with its own message. For the length rule, abcdefghijk has 11
    // characters, one more than the 10 allowed.
    const struct {
        std::string name;
        fs::path python;
        std::string message;
    } cases[] = {
        {"env", envs / "env/bin/python", "不能删除应用内置环境"},
        {"orbiquill", envs / "env/bin/python", "不能删除应用内置环境"},
        {"1lab", prefix / "bin/python", "环境名称不能以数字开头"},
        {"abcdefghijk", prefix / "bin/python", "环境名称过长，请控制在 10 个字符以内"},
        {"lab1", " ", "pythonPath 不能为空，仅允许删除已确认的沙箱环境"},
        {"lab1", "envs/lab1/bin/python", "pythonPath 必须是绝对路径"},
        {"lab1", envs / "lab2/bin/python", "环境名与路径不一致：期望 'lab1'，路径为 " + (envs / "lab2").string()},
        {"linked", envs / "linked/bin/python", "拒绝删除符号链接形式的环境根目录"},
        {"x", outside / "bin/python", "越界操作：目标不在 Orbiquill 可管理 envs 沙箱内"},
        {"env", welcome / "bin/python", "不能删除应用内置环境"},
        {"lab3", envs / "lab3/bin/python", "pythonPath 不属于该私有环境，已拒绝删除（防止误删同名系统环境）"},
        {"lab1", prefix / "python", "pythonPath 不在环境 bin/Scripts 目录内"},
        {"lab1", prefix / "Scripts/python.exe", "pythonPath 不在环境 bin/Scripts 目录内"},
        {"gone", envs / "gone/bin/python", "私有环境不存在: gone"},
    };
    for (const auto& refused : cases) {
        const auto reply = request(refused.name, refused.python);
        ASSERT_FALSE(reply) << refused.name << " " << refused.python;
        EXPECT_EQ(reply.error().at("message"), conda_text(refused.message)) << refused.python;
    }
    // A started task announces itself with a lifecycle event, so an empty record shows that the
    // refusals came before that point.
    EXPECT_THAT(events.all(), IsEmpty());
    // Looking for conda-meta inside each directory also catches one that was emptied but left
    // standing.
    for (const auto& kept : {prefix, envs / "lab2", envs / "lab3", envs / "env", envs / "real", outside, welcome}) {
        EXPECT_TRUE(fs::exists(kept / "conda-meta")) << kept;
    }
    // The link is tested itself because fs::exists would follow it to its target.
    EXPECT_TRUE(fs::is_symlink(envs / "linked"));
}

TEST_F(DeleteCondaTest, RefusesASecondDeletionOfTheNameWhileTheFirstWaitsForTheLock) {
    // With the lock held here the first deletion cannot finish, so its id is certain to be still
    // taken when the second request arrives.
    auto lock = sandbox::SANDBOX_WRITE_LOCK.lock();
    ASSERT_THAT(request("lab1", prefix / "bin/python"), Succeeds());
    await_stage(kTaskId, "waitLock");

    const auto again = request("lab1", prefix / "bin/python");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().at("code"), "TASK_ALREADY_RUNNING");
    EXPECT_TRUE(fs::exists(prefix));

    lock.reset();
    EXPECT_EQ(await_event("conda-delete-finished", kTaskId).at("status"), "finished");
    EXPECT_FALSE(fs::exists(prefix));
}

TEST_F(DeleteCondaTest, ChecksTheTargetAgainUnderTheLockAndRefusesWhatChangedWhileItWaited) {
    const fs::path elsewhere = home.path() / "elsewhere";
    CondaPrefix{elsewhere};
    // Each change is made after the first checks have passed. The kept path names an environment
    // that must survive, and is empty where the change itself has already destroyed it.
    const struct {
        std::string name;
        std::function<void(const fs::path& prefix)> change;
        std::string message;
        fs::path kept;
    } cases[] = {
        {"linked",
         [&](const fs::path& dir) {
             // Following the new link would delete the environment now at envs/real.
             fs::rename(dir, envs / "real");
             fs::create_symlink(envs / "real", dir);
         },
         "拒绝删除符号链接形式的环境根目录", envs / "real"},
        {"gone", [](const fs::path& dir) { fs::remove_all(dir); }, "私有环境不存在: gone", {}},
        {"file",
         [](const fs::path& dir) {
             fs::remove_all(dir);
             put_file(dir, "");
         },
         "目标不是环境目录: " + (envs / "file").string(),
         {}},
        {"moved",
         [&](const fs::path& dir) {
             fs::remove(dir / "bin/python");
             fs::create_symlink(elsewhere / "bin/python", dir / "bin/python");
         },
         "pythonPath 不属于该私有环境，已拒绝删除（防止误删同名系统环境）", envs / "moved"},
    };
    // One lock holds back all four tasks, so every change is in place before any of them reaches
    // its second check.
    auto lock = sandbox::SANDBOX_WRITE_LOCK.lock();
    for (const auto& changed : cases) {
        CondaPrefix{envs / changed.name};
        ASSERT_THAT(request(changed.name, envs / changed.name / "bin/python"), Succeeds()) << changed.name;
        await_stage("delete-conda-env-" + changed.name, "waitLock");
        changed.change(envs / changed.name);
    }
    // The order in which the waiting tasks get the lock is not relied on: the loop below awaits
    // each by its own id.
    lock.reset();

    for (const auto& changed : cases) {
        const std::string task_id = "delete-conda-env-" + changed.name;
        const auto finished = await_event("conda-delete-finished", task_id);
        EXPECT_EQ(finished.at("message"), conda_text(changed.message)) << changed.name;
        EXPECT_THAT(story(task_id),
                    ElementsAre("lifecycle:started", "verifyingDeleteTarget", "resolveEnvPath", "waitLock",
                                "lockAcquired", "recheckPath", "lifecycle:failed", "conda-delete-finished:failed"))
            << changed.name;
        if (!changed.kept.empty()) {
            EXPECT_TRUE(fs::exists(changed.kept / "conda-meta")) << changed.name;
        }
    }
    EXPECT_TRUE(fs::exists(elsewhere / "bin/python"));
    // No staging directory was even created, as the refusal at recheckPath comes before
    // prepareStaging.
    EXPECT_FALSE(fs::exists(root / "tmp/purge"));
}

TEST_F(DeleteCondaTest, AStopWhileItWaitsForTheLockEndsItCancelledWithNothingDeletedNorANewerTaskFreed) {
    const auto lock_file = root / sandbox::kSandboxLockFile;
    const struct {
        const char* holder;
        // Erasing the type to shared_ptr<void> lets the loop release either kind of lock with the
        // same reset.
        std::function<std::shared_ptr<void>()> hold;
    } cases[] = {
        {"another task of this process", [] { return std::shared_ptr<void>(sandbox::SANDBOX_WRITE_LOCK.lock()); }},
        {"another process",
         [&] {
             // An flock lock belongs to the open file description, so a separate open in this
             // process conflicts with the task's own descriptor just as one held by another
             // process would.
             auto fd =
                 std::make_shared<platform::UniqueFd>(open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
             EXPECT_EQ(flock(fd->get(), LOCK_EX | LOCK_NB), 0);
             return std::shared_ptr<void>(fd);
         }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.holder);
        // Both rounds use the same task id, so events left from the first would satisfy the waits
        // of the second.
        events.clear();
        auto held = each.hold();
        ASSERT_THAT(request("lab1", prefix / "bin/python"), Succeeds());
        await_stage(kTaskId, "waitLock");
        ASSERT_THAT(invoke("stop_cli_task", {{"taskId", kTaskId}}), Succeeds());
        // Registering succeeds at once because the stop has freed the id. The cancelled task may
        // still be winding down, and its cleanup must not remove this newer entry, which is
        // checked below.
        auto newer = registry().register_task(kTaskId);
        ASSERT_TRUE(newer);

        // The lock is still held here, so the cancellation has to break into the wait instead of
        // being noticed after it.
        EXPECT_EQ(await_event("conda-delete-finished", kTaskId),
                  Json({{"taskId", kTaskId}, {"status", "cancelled"}, {"result", nullptr}, {"message", "用户取消"}}));
        EXPECT_THAT(story(kTaskId), ElementsAre("lifecycle:started", "verifyingDeleteTarget", "resolveEnvPath",
                                                "waitLock", "lifecycle:cancelled", "conda-delete-finished:cancelled"));
        EXPECT_EQ(
            events.payloads("cli-task-lifecycle").back(),
            Json({{"task_id", kTaskId}, {"status", "cancelled"}, {"exit_code", nullptr}, {"message", "用户取消"}}));
        EXPECT_TRUE(registry().is_registered(kTaskId));
        held.reset();
        EXPECT_TRUE(fs::exists(prefix / "conda-meta"));
        EXPECT_FALSE(fs::exists(root / "tmp/purge"));
        // Frees the id for the next round, whose request would otherwise be refused as already
        // running.
        newer->unregister();
    }
}

TEST_F(DeleteCondaTest, RetriesAStagingFolderThatSurvivesAndThenFails) {
    // The waits between retries pass on this clock, which is what makes the gaps measured below
    // exact.
    const FakeClock clock;
    StubbornFs removals;
    removals.keep_staging = true;

    const auto finished = delete_and_finish();
    ASSERT_EQ(finished.at("status"), "failed");
    // Only the beginning is compared, as the rest of the staging name differs from run to run.
    EXPECT_THAT(finished.at("message").get<std::string>(),
                testing::StartsWith(conda_text("环境未能彻底删除，残留暂存目录: " + fs::canonical(root).string() +
                                               "/tmp/purge/dead_sandbox_")));
    EXPECT_EQ(finished.at("result"), nullptr);
    const auto told = story(kTaskId);
    std::vector<std::string> retries;
    for (const auto& line : told) {
        if (line.starts_with("deleteRetry")) retries.push_back(line);
    }
    EXPECT_THAT(retries, ElementsAre("deleteRetry|1|5", "deleteRetry|2|5", "deleteRetry|3|5", "deleteRetry|4|5",
                                     "deleteRetry|5|5"));
    EXPECT_THAT(told, Not(Contains("cleanupDone")));
    EXPECT_EQ(told.back(), "conda-delete-finished:failed");

    // The first pass, then one pass after each wait.
    const std::lock_guard lock(removals.mutex);
    ASSERT_EQ(removals.staging_attempts.size(), 6U);
    std::vector<long> gaps;
    for (std::size_t i = 1; i < removals.staging_attempts.size(); ++i) {
        gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(removals.staging_attempts[i] -
                                                                             removals.staging_attempts[i - 1])
                           .count());
    }
    // Each wait doubles the one before, from 50 ms up to 800 ms, which makes 1550 ms in all before
    // the task gives up.
    EXPECT_THAT(gaps, ElementsAre(50, 100, 200, 400, 800));
}

TEST_F(DeleteCondaTest, AFailureOfTheFirstPassEndsTheDeletionWithoutRetries) {
    StubbornFs removals;
    // Matches the interpreter after its move into staging, as the path in the error message shows.
    removals.failing = "python";

    const auto finished = delete_and_finish();
    ASSERT_EQ(finished.at("status"), "failed");
    const auto message = finished.at("message").get<std::string>();
    EXPECT_THAT(
        message,
        testing::StartsWith(
            AppError::io("删除文件失败 " + fs::canonical(root).string() + "/tmp/purge/dead_sandbox_").fmt_display()));
    EXPECT_THAT(message, testing::EndsWith("/bin/python: Permission denied"));
    const auto told = story(kTaskId);
    EXPECT_THAT(told, Not(Contains("verifyDelete")));
    EXPECT_THAT(told, Not(Contains(testing::StartsWith("deleteRetry"))));
    // The environment is gone from its place although the task failed, because the move into
    // staging precedes the removal of files.
    EXPECT_FALSE(fs::exists(prefix));
}

// An interpreter of the environment that is running, as the python stand-in in the given mode.
class RunningInterpreter {
public:
    RunningInterpreter(const fs::path& python, const std::string& mode) {
        child_ = platform::ChildProcess::spawn(
                     {.program = python, .args = {"--version"}, .env = {{"ORBIQUILL_STANDIN_PYTHON", mode}}})
                     .value();
        char buffer[64];
        // The text is dropped; the read holds the test until the child shows output. A signal that
        // came before the child had set itself to ignore SIGTERM would end it too early.
        std::ignore = child_->read(platform::Stream::Stdout, buffer, {});
    }

    // Waits up to five seconds for the exit; a timeout comes back as an error and so gives false.
    bool ended() { return static_cast<bool>(child_->wait({}, Deadline(std::chrono::seconds(5)))); }

private:
    std::unique_ptr<platform::ChildProcess> child_;
};

TEST_F(DeleteCondaTest, EndsTheEnvironmentsInterpretersAndKillsOneThatIgnoresTheRequest) {
    fs::remove(prefix / "bin/python");
    tools.place(prefix / "bin/python");
    // The same program can now be reached under two names, yet the count of two log lines below
    // allows one for each process, not one for each name.
    fs::create_symlink("python", prefix / "bin/python3");
    RunningInterpreter stubborn(prefix / "bin/python", "ignore-sigterm");
    RunningInterpreter polite(prefix / "bin/python", "hang");

    const FakeClock clock;
    const auto before = clock.steady_now();
    conda::kill_env_python_processes(fs::canonical(prefix));
    // The total for both processes together, in the clock's own time.
    EXPECT_EQ(clock.steady_now() - before, std::chrono::milliseconds(350));
    EXPECT_TRUE(stubborn.ended());
    EXPECT_TRUE(polite.ended());
    EXPECT_EQ(log.count("终止环境内 Python 进程 pid="), 2U);

    // Nothing runs from it now: no signal and no wait.
    const auto after = clock.steady_now();
    conda::kill_env_python_processes(fs::canonical(prefix));
    EXPECT_EQ(clock.steady_now(), after);
}

TEST_F(DeleteCondaTest, LeavesRunningTheOutsideProgramThatAnInterpreterLinksTo) {
    const fs::path outside = home.path() / "opt/python3.11";
    fs::create_directories(outside.parent_path());
    fs::copy_file("/usr/bin/sleep", outside);
    // Seen from the environment this is an interpreter, but it resolves to a program outside it,
    // so a process running that program must not be ended.
    fs::create_symlink(outside, prefix / "bin/python3");
    auto stranger = platform::ChildProcess::spawn({.program = outside, .args = {"30"}}).value();

    EXPECT_EQ(delete_and_finish().at("status"), "finished");
    EXPECT_FALSE(fs::exists(prefix));
    // The timeout is the wanted result: it shows that the process is still running after the
    // deletion.
    EXPECT_EQ(stranger->wait({}, Deadline(std::chrono::seconds(1))).error(), std::errc::timed_out);
    EXPECT_EQ(log.count("终止环境内 Python 进程"), 0U);
    EXPECT_EQ(log.count("跳过环境外的解释器"), 1U);
    // Ends the process here, as it would otherwise sleep on for the rest of its 30 seconds.
    stranger->kill();
}

TEST_F(DeleteCondaTest, DeletesAnEnvironmentOnAnotherVolumeAndStagesItThere) {
    // It shares the name lab1 with the fixture's environment, which must survive: the interpreter
    // path, not the name alone, decides which one is deleted.
    const fs::path stick_env = stick / "Orbiquill/envs/lab1";
    CondaPrefix{stick_env};
    ASSERT_THAT(request("lab1", stick_env / "bin/python"), Succeeds());
    EXPECT_EQ(await_event("conda-delete-finished", kTaskId).at("status"), "finished");
    EXPECT_FALSE(fs::exists(stick_env));
    EXPECT_TRUE(fs::exists(prefix));
    // Staging lies on the environment's own volume because a rename cannot cross file systems.
    EXPECT_THAT(names_in(stick / "Orbiquill/tmp/purge"), IsEmpty());
}

}  // namespace
}  // namespace orbiquill::test

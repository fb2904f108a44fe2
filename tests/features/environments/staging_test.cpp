/*
 * Checks which leftovers of interrupted deletions and imports are cleared away, and which must
 * stay. Staging folders and import manifests carry the id of the process that made them, so most
 * tests plant names for ended, running and own processes and compare what remains. Some go through
 * start(), where the clean-up runs as part of the application's start, and others call the conda
 * functions directly. The permission tests switch the thread's filesystem user around the call and
 * must switch it back before looking at the result.
 */
#include "features/environments/staging.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

#include "features/environments/import_env_task.h"
#include "platform/linux/unique_fd.h"
#include "sandbox/sandbox_lock.h"
#include "support/app_fixture.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;

// The id of a process that has ended.
int dead_pid() {
    // The child leaves through _exit, so it runs none of the test program's exit handlers. Waiting
    // for it matters: an unreaped child keeps its id and would still look like an existing
    // process.
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A staging folder's name as a deletion of that process makes it at that time.
std::string staging_name(int pid, std::chrono::system_clock::time_point made) {
    // The parts are the process id and the nanoseconds since the epoch, for example
    // dead_sandbox_4711_1700000000000000000. The time allows a check against an id that was given
    // out again.
    return fmt::format("dead_sandbox_{}_{}", pid,
                       std::chrono::duration_cast<std::chrono::nanoseconds>(made.time_since_epoch()).count());
}

class StagingTest : public AppTest {
protected:
    fs::path staging = home.data_root() / "tmp/purge";
};

TEST_F(StagingTest, StartUpLeavesOnlyTheFoldersOfDeletionsWhoseProcessStillRuns) {
    // A process that runs until the test ends.
    const pid_t live = fork();
    // The child must never return into the test body; pause comes back after a handled signal,
    // hence the loop.
    if (live == 0) {
        while (true) pause();
    }
    const auto now = std::chrono::system_clock::now();
    // Process 1 does run, but a folder dated 1970 is older than it, so the id alone does not
    // protect the folder. One with this process's own id goes too, as it was there before the
    // application started. Names lacking an id or a time cannot be tied to a running process and
    // are removed.
    const struct {
        const char* owner;
        std::string name;
        bool kept;
    } cases[] = {
        {"another process that runs", staging_name(live, now), true},
        {"a process that has ended", staging_name(dead_pid(), now), false},
        {"this process", staging_name(getpid(), now), false},
        {"a process that got the id later", staging_name(1, std::chrono::system_clock::time_point()), false},
        {"a name without a process", "dead_sandbox_old", false},
        {"a name without a time", fmt::format("dead_sandbox_{}", live), false},
    };
    for (const auto& each : cases) put_file(staging / each.name / "lib/file", "");

    start();
    // The child has to live until start() has judged its folder. It is then ended and reaped so
    // that it does not outlast the test.
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    for (const auto& each : cases) EXPECT_EQ(fs::exists(staging / each.name), each.kept) << each.owner;
}

TEST_F(StagingTest, StartUpPurgesNoStagingWhileAnotherProcessHoldsTheSandboxAndDoesNotWaitForIt) {
    const auto dead = dead_pid();
    const auto leftover = staging / staging_name(dead, std::chrono::system_clock::now());
    put_file(leftover / "lib/file", "");
    const auto manifest = home.data_root() / fmt::format(".import/lab.{}-1.environment.yml", dead);
    put_file(manifest, "");
    const auto lock_file = home.data_root() / sandbox::kSandboxLockFile;
    // A flock belongs to the open file description, so this separate open conflicts with the
    // application's own even inside one process and can play the other process.
    const platform::UniqueFd other(open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(flock(other.get(), LOCK_EX | LOCK_NB), 0);

    start();
    // The folder's process is dead, so the held lock is what keeps it. The manifest goes all the
    // same: its removal does not depend on the sandbox lock.
    EXPECT_TRUE(fs::exists(leftover / "lib/file"));
    EXPECT_FALSE(fs::exists(manifest));
}

TEST_F(StagingTest, StartUpRemovesOnlyLeftoversAndFollowsNoLinks) {
    put_file(staging / "dead_sandbox_1/lib/file", "");
    put_file(staging / "other/file", "");
    // One link lies inside a leftover and one is itself named like a leftover. Both lead to
    // "other", whose file would vanish if the removal went through them.
    fs::create_symlink("../other", staging / "dead_sandbox_1/link");
    fs::create_symlink("other", staging / "dead_sandbox_2");

    start();
    EXPECT_THAT(names_in(staging), ElementsAre("other"));
    EXPECT_THAT(names_in(staging / "other"), ElementsAre("file"));
}

TEST_F(StagingTest, StartUpRemovesTheManifestsOfImportsWhoseProcessIsGone) {
    const auto folder = home.data_root() / ".import";
    const int dead = dead_pid();
    const auto named = [](const std::string& name, int pid) {
        return fmt::format("{}.{}-3.environment.yml", name, pid);
    };
    // Every planted file is dated two minutes back, so none of them looks freshly written.
    const auto stale = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    // Four of these go: the manifests of the dead process and of this one, the one without an id,
    // and the .tmp file. The rest stay, because their process runs or their name does not have the
    // expected form.
    for (const auto& name :
         {named("lab", dead), named("lab", getpid()), std::string("old.environment.yml"), named("live", 1),
          std::string("notes.txt"), std::string("lab.environment.yaml"), std::string("a.b.c.environment.yml"),
          std::string("1lab.environment.yml"), std::string(".tmpAbC123")}) {
        put_file(folder / name, "");
        fs::last_write_time(folder / name, stale);
    }
    put_file(home.path() / "elsewhere", "theirs");
    // The link and the directory below bear the name of a dead process's manifest, yet both stay,
    // since neither is a regular file.
    fs::create_symlink(home.path() / "elsewhere", folder / named("linked", dead));
    fs::create_directory(folder / named("dir", dead));

    start();
    EXPECT_THAT(names_in(folder), testing::UnorderedElementsAre("1lab.environment.yml", "a.b.c.environment.yml",
                                                                named("dir", dead), "lab.environment.yaml",
                                                                named("linked", dead), named("live", 1), "notes.txt"));
    EXPECT_EQ(file_content(home.path() / "elsewhere"), "theirs");
}

TEST_F(StagingTest, AnImportsPreparationLeavesTheManifestsOfThisProcessAndOfRunningOnes) {
    const auto folder = home.data_root() / ".import";
    start();
    // Planted after start(), which would have removed the manifest with this process's id.
    for (const auto pid : {static_cast<int>(getpid()), 1})
        put_file(folder / fmt::format("lab.{}-1.environment.yml", pid), "");
    put_file(folder / "lab.environment.yml", "");

    // With false, manifests of this process are kept, as another import may be using them. The one
    // without an id is still removed.
    conda::remove_import_leftovers(home.data_root(), false);
    EXPECT_THAT(names_in(folder), testing::UnorderedElementsAre(fmt::format("lab.{}-1.environment.yml", getpid()),
                                                                "lab.1-1.environment.yml"));
}

TEST_F(StagingTest, GoesOnPastALeftoverThatCannotBeRemoved) {
    const auto stuck = staging / "dead_sandbox_1";
    put_file(stuck / "file", "");
    put_file(staging / "dead_sandbox_2/file", "");
    // The acting user must be able to reach and empty everything except the stuck folder. The loop
    // does not visit the home folder itself, so that is opened separately, and the stuck folder is
    // closed only after the loop.
    fs::permissions(home.path(), fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) fs::permissions(entry, fs::perms::all);
    fs::permissions(stuck, static_cast<fs::perms>(0555));

    // Permissions do not bind root, so this thread acts as another user; for anyone else the calls do nothing.
    constexpr uid_t kNobody = 65534;
    // Changes the user for file access alone and for this thread alone. Another user can neither
    // delete from a 0555 folder nor change its mode, as that is the owner's right.
    setfsuid(kNobody);
    conda::purge_staging_leftovers(staging);
    setfsuid(geteuid());
    fs::permissions(stuck, fs::perms::all);

    // The second leftover is gone although the first one failed, and the single warning names both
    // the folder and the file that refused.
    EXPECT_THAT(names_in(staging), ElementsAre("dead_sandbox_1"));
    EXPECT_THAT(
        log.lines(),
        ElementsAre("[delete_conda][WARN] 清理僵尸暂存失败 " + stuck.string() + ": " +
                    AppError::io("删除文件失败 " + (stuck / "file").string() + ": Permission denied").fmt_display()));
}

TEST_F(StagingTest, OpensUpReadOnlyDirectoriesOfALeftover) {
    // As the owner of the files, without root's privilege to ignore their permissions.
    constexpr uid_t kNobody = 65534;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to another user";
    put_file(staging / "dead_sandbox_1/locked/inner/file", "");
    put_file(staging / "dead_sandbox_1/plain", "");
    // The iterator yields what is inside staging but not staging itself, which therefore gets its
    // own call below.
    for (const auto& entry : fs::recursive_directory_iterator(staging))
        ASSERT_EQ(lchown(entry.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(lchown(staging.c_str(), kNobody, kNobody), 0);
    // The other user needs search permission on each folder on the way down to staging.
    fs::permissions(staging.parent_path(), fs::perms::all);
    fs::permissions(home.path(), fs::perms::all);
    fs::permissions(home.path() / ".local", fs::perms::all);
    fs::permissions(home.path() / ".local/share", fs::perms::all);
    fs::permissions(home.data_root(), fs::perms::all);
    // Mode 0500 forbids deleting the file in "inner", and 0400 on "locked" even forbids reaching
    // "inner". The owner may change both modes, so the purge can open them and finish without a
    // warning.
    fs::permissions(staging / "dead_sandbox_1/locked/inner", static_cast<fs::perms>(0500));
    fs::permissions(staging / "dead_sandbox_1/locked", static_cast<fs::perms>(0400));

    setfsuid(kNobody);
    conda::purge_staging_leftovers(staging);
    setfsuid(geteuid());

    EXPECT_THAT(names_in(staging), testing::IsEmpty());
    EXPECT_THAT(log.lines(), testing::IsEmpty());
}

}  // namespace
}  // namespace orbiquill::test

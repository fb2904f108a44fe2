/*
 * Tests the two locks around a sandbox. The first is micromamba's own lock file, which is removed
 * unless pgrep reports another live micromamba. The second is the guard from lock_sandbox, which
 * joins the in-process SANDBOX_WRITE_LOCK with a flock on a file in the sandbox root. The tests
 * play the other side themselves: a script takes the place of pgrep, and a separate descriptor
 * that of another process. Where a lock must be waited for, a thread takes it and hands the guard
 * back through a promise.
 */
#include "sandbox/sandbox_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <functional>
#include <future>
#include <thread>

#include "platform/linux/unique_fd.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;

// The real pgrep would find the micromamba of any other test.
class StaleMambaLockTest : public testing::Test {
protected:
    void set_pgrep(const std::string& script) const {
        put_file(root.path() / "pgrep", "#!/bin/sh\n" + script);
        fs::permissions(root.path() / "pgrep", fs::perms::owner_all);
    }

    TempDir root;
    // With only this folder to search, pgrep is either the test's script or not found at all. The
    // scripts must therefore get by with the shell's builtins.
    ScopedEnv search_path{"PATH", root.path()};
    fs::path lock_file = root.path() / "mamba/pkgs/pkgs.lock";
    LogCapture log;
};

TEST_F(StaleMambaLockTest, WithoutALockNothingHappens) {
    EXPECT_THAT(sandbox::clean_stale_mamba_lock(root.path()), Succeeds());
    EXPECT_THAT(log.lines(), testing::IsEmpty());
}

TEST_F(StaleMambaLockTest, ALiveMicromambaKeepsItsLock) {
    put_file(lock_file, "");
    // The script answers only to the exact arguments expected. It prints its parent, which is the
    // process that asked, and then 1: the caller's own id does not count, so it is 1 that keeps
    // the lock.
    set_pgrep(R"([ "$*" = "-f micromamba" ] && printf '%s\n1\n' $PPID)");

    EXPECT_THAT(sandbox::clean_stale_mamba_lock(root.path()), Succeeds());
    EXPECT_TRUE(is_file(lock_file));
    EXPECT_THAT(log.lines(),
                ElementsAre("[sandbox_lock][INFO] 检测到存活的 micromamba 进程，保留锁文件 " + lock_file.string()));
}

TEST_F(StaleMambaLockTest, AnyOtherAnswerMeansTheLockIsStale) {
    // The case without pgrep must come first, because a script stays in place for the rounds after
    // it. The others are a plain failure, an id printed by a pgrep that failed, and a list with
    // nothing but the caller's own id among spaces and blank lines.
    for (const char* script : {"" /* no pgrep at all */, "exit 1", "echo 1; exit 2", R"(printf ' %s \r\n\n' $PPID)"}) {
        SCOPED_TRACE(script);
        put_file(lock_file, "");
        if (*script) set_pgrep(script);
        log.clear();

        EXPECT_THAT(sandbox::clean_stale_mamba_lock(root.path()), Succeeds());
        EXPECT_FALSE(is_file(lock_file));
        EXPECT_THAT(log.lines(),
                    ElementsAre("[sandbox_lock][WARN] 检测到陈旧的 mamba 锁文件 " + lock_file.string() + "，正在清理"));
    }
}

TEST_F(StaleMambaLockTest, ALockThatCannotBeRemovedIsAnError) {
    // This makes a folder with a file in it at the lock's path, which a plain remove refuses.
    put_file(lock_file / "file", "");
    EXPECT_THAT(sandbox::clean_stale_mamba_lock(root.path()),
                FailsWith(AppError::conda("清理陈旧的 mamba 锁失败 " + lock_file.string() + ": Directory not empty")));
}

// Another process's hold on a sandbox's lock file: a descriptor of its own, which conflicts with ours as another
// process's would.
class ForeignHold {
public:
    // O_CREAT is needed because the hold is taken before lock_sandbox has made the file. LOCK_NB
    // lets a lock that is already held fail the test instead of blocking it.
    explicit ForeignHold(const fs::path& file) : fd_(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_EQ(flock(fd_.get(), LOCK_EX | LOCK_NB), 0);
    }

    void release() { fd_.reset(); }

    // Whether the file's lock is free now (taken and given back at once).
    static bool is_free(const fs::path& file) {
        // Without O_CREAT a missing file counts as not free. Closing the probe on return gives the
        // lock back.
        const platform::UniqueFd probe(open(file.c_str(), O_RDWR | O_CLOEXEC));
        return probe && flock(probe.get(), LOCK_EX | LOCK_NB) == 0;
    }

private:
    platform::UniqueFd fd_;
};

// How many descriptors of this process are open on the file.
std::size_t descriptors_on(const fs::path& file) {
    // The links in /proc/self/fd show resolved paths, so the file's path has to be resolved as
    // well. The file must exist, or canonical throws.
    const auto wanted = fs::canonical(file);
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor may be closed by another thread between listing and reading; its link then
        // reads as an empty path and is not counted.
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable) == wanted) ++count;
    }
    return count;
}

class SandboxWriteLockTest : public testing::Test {
protected:
    TempDir root;
    const fs::path file = root.path() / sandbox::kSandboxLockFile;
    LogCapture log;
};

TEST_F(SandboxWriteLockTest, WaitsForAnotherProcessAndHoldsBothLocksUntilReset) {
    ForeignHold other(file);
    std::promise<sandbox::SandboxWriteGuard> taken;
    // The guard is taken on this thread but reset on the test's, so the hold must not be bound to
    // the thread that took it.
    std::jthread waiter([&] { taken.set_value(sandbox::lock_sandbox(root.path())); });
    auto result = taken.get_future();
    // Running into the timeout is the wanted result: the call is still waiting for the other hold.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    other.release();
    auto guard = result.get();
    ASSERT_TRUE(guard);
    EXPECT_FALSE(ForeignHold::is_free(file));
    std::stop_source stopped;
    stopped.request_stop();
    // The stop is already requested, so a lock that is held gives null at once instead of waiting
    // forever.
    EXPECT_EQ(sandbox::SANDBOX_WRITE_LOCK.lock(stopped.get_token()), nullptr);
    guard.reset();
    EXPECT_FALSE(guard);
    EXPECT_TRUE(ForeignHold::is_free(file));
    EXPECT_TRUE(sandbox::SANDBOX_WRITE_LOCK.lock());
}

TEST_F(SandboxWriteLockTest, AStopEndsTheWaitWithNothingHeld) {
    ForeignHold other(file);
    std::stop_source stop;
    std::promise<sandbox::SandboxWriteGuard> taken;
    std::jthread waiter([&] { taken.set_value(sandbox::lock_sandbox(root.path(), stop.get_token())); });
    // The waiter has the file open beside the other hold: it waits for the file's lock.
    ASSERT_TRUE(eventually([&] { return descriptors_on(file) == 2; }));
    auto result = taken.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    stop.request_stop();

    EXPECT_FALSE(result.get());
    // The one left is the other hold's: the stopped waiter has closed its own descriptor.
    EXPECT_EQ(descriptors_on(file), 1U);
    EXPECT_TRUE(sandbox::SANDBOX_WRITE_LOCK.lock());
}

TEST_F(SandboxWriteLockTest, ReplacesALinkOrAFifoAtTheNameAndGoesOnWithoutAFileItCannotMake) {
    const auto elsewhere = root.path() / "elsewhere";
    put_file(elsewhere, "theirs");
    const struct {
        const char* name;
        std::function<void()> plant;
        // Whether a regular file has taken the planted thing's place afterwards.
        bool replaced;
    } cases[] = {
        {"link", [&] { fs::create_symlink(elsewhere, file); }, true},
        {"fifo", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, true},
        {"directory", [&] { fs::create_directory(file); }, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Clears the round before; for a link this removes the link and not its target, and in the
        // first round there is nothing to remove.
        fs::remove(file);
        log.clear();
        each.plant();
        auto guard = sandbox::lock_sandbox(root.path());
        // The guard is given even for the directory, where the file cannot be locked and a warning
        // is logged instead.
        ASSERT_TRUE(guard);
        // symlink_status does not follow links, so a link left in place would not pass as the
        // regular file it points to.
        EXPECT_EQ(fs::symlink_status(file).type() == fs::file_type::regular, each.replaced);
        EXPECT_EQ(log.count("[sandbox_lock][WARN] 无法锁定沙箱锁文件 " + file.string()), each.replaced ? 0U : 1U);
        EXPECT_EQ(file_content(elsewhere), "theirs");
    }
}

}  // namespace
}  // namespace orbiquill::test

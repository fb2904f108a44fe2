#include "sandbox/sandbox_lock.h"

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
    set_pgrep(R"([ "$*" = "-f micromamba" ] && printf '%s\n1\n' $PPID)");

    EXPECT_THAT(sandbox::clean_stale_mamba_lock(root.path()), Succeeds());
    EXPECT_TRUE(is_file(lock_file));
    EXPECT_THAT(log.lines(),
                ElementsAre("[sandbox_lock][INFO] 检测到存活的 micromamba 进程，保留锁文件 " + lock_file.string()));
}

TEST_F(StaleMambaLockTest, AnyOtherAnswerMeansTheLockIsStale) {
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
    put_file(lock_file / "file", "");
    EXPECT_THAT(sandbox::clean_stale_mamba_lock(root.path()),
                FailsWith(AppError::conda("清理陈旧的 mamba 锁失败 " + lock_file.string() + ": Directory not empty")));
}

}  // namespace
}  // namespace orbiquill::test

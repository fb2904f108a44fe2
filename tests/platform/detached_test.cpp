/*
 * Exercises detached spawning, the search for processes by executable, and the argument forms of
 * several terminals. In the first test a shell records its session, folder and pid in a file, then
 * becomes sleep, so that it can be found by its executable and ended. Failures to execute are
 * expected back from the spawn call itself, as error codes.
 */
#include "platform/detached.h"

#include <unistd.h>

#include "platform/process_table.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(DetachedChild, RunsInItsOwnSessionAndFolderAndOutlivesTheCall) {
    const TempDir dir;
    const fs::path record = dir.path() / "record";
    // The record is written under a temporary name and then moved, so once it exists all three
    // lines are complete. `exec` keeps the pid, so the number recorded by the shell is later that
    // of sleep.
    const auto started =
        platform::spawn_detached({.program = "/bin/sh",
                                  .args = {"-c",
                                           "ps -o sid= -p $$ > record.tmp; pwd >> record.tmp; echo $$ >> record.tmp; "
                                           "mv record.tmp record; exec sleep 30"},
                                  .cwd = dir.path()});
    ASSERT_THAT(started, Succeeds());
    ASSERT_TRUE(eventually([&] { return fs::exists(record); }));

    // Extraction stops at whitespace, so the temporary folder's path must contain none.
    std::istringstream lines(file_content(record));
    int session = 0;
    std::string cwd;
    int pid = 0;
    lines >> session >> cwd >> pid;
    EXPECT_EQ(session, pid);  // its own session's leader
    EXPECT_NE(session, getsid(0));
    EXPECT_EQ(cwd, dir.path().string());
    EXPECT_NE(getppid(), pid);

    // The path is resolved because /bin or sleep may be a symbolic link, while the kernel reports
    // a running program by its resolved path.
    const std::vector<fs::path> sleep{fs::canonical("/bin/sleep")};
    // The record appears before the shell executes sleep, so the first search may come too early.
    ASSERT_TRUE(eventually(
        [&] { return testing::Value(platform::find_processes_by_executable(sleep), testing::Contains(pid)); }));
    platform::end_process(pid, platform::EndRequest::Force);
    EXPECT_TRUE(eventually([&] { return !is_running(pid); }));
}

TEST(DetachedChild, ReportsWhyItCouldNotBeExecuted) {
    const TempDir dir;
    put_file(dir.path() / "plain", "not a program");
    // A missing working folder gives the same error as a missing program, even though the third
    // program's own path is not at fault.
    const struct {
        fs::path program;
        fs::path cwd;
        std::errc error;
    } cases[] = {
        {dir.path() / "plain", dir.path(), std::errc::permission_denied},
        {dir.path() / "missing", dir.path(), std::errc::no_such_file_or_directory},
        {"/bin/true", dir.path() / "no-such-folder", std::errc::no_such_file_or_directory},
    };
    for (const auto& failing : cases) {
        const auto started = platform::spawn_detached({.program = failing.program, .cwd = failing.cwd});
        ASSERT_FALSE(started) << failing.program;
        EXPECT_TRUE(started.error() == failing.error) << failing.program << ": " << started.error().message();
    }
}

TEST(ProcessTable, FindsNothingForAProgramThatNothingRuns) {
    const TempDir dir;
    // The folder is new, so nothing can be running this path. Other processes named python must
    // not match by name alone.
    const std::vector<fs::path> none{dir.path() / "python"};
    EXPECT_THAT(platform::find_processes_by_executable(none), IsEmpty());
}

TEST(TerminalArguments, FollowEachTerminalsOwnForm) {
    const std::vector<std::string> command{"bash", "--rcfile", "/f", "-i"};
    // Only the leading switch differs between terminals; the command stays a list of separate
    // arguments and is not joined into one string.
    EXPECT_THAT(platform::terminal_arguments("gnome-terminal", command),
                ElementsAre("--", "bash", "--rcfile", "/f", "-i"));
    EXPECT_THAT(platform::terminal_arguments("xfce4-terminal", command),
                ElementsAre("-x", "bash", "--rcfile", "/f", "-i"));
    for (const char* terminal : {"x-terminal-emulator", "konsole", "xterm"}) {
        EXPECT_THAT(platform::terminal_arguments(terminal, command), ElementsAre("-e", "bash", "--rcfile", "/f", "-i"));
    }
}

}  // namespace
}  // namespace orbiquill::test

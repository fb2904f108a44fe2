/*
 * Runs real commands and checks what a child receives, what comes back from it and what outlives
 * it. Tests that need only the outcome use `run`, which collects the whole output. Those that must
 * act on a living child spawn it and wait for its first output, or for a file it writes, as the
 * sign that it is ready. Locks, stops and discarded handles are then judged by whether a process
 * or a lock is still there.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "platform/file_lock.h"
#include "platform/linux/unique_fd.h"
#include "platform/system.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

using namespace platform;
using namespace std::chrono_literals;

// Arguments appended after the script become `$0`, `$1` and so on, as `sh -c` numbers them.
ProcessCommand shell(std::string script) {
    return {.program = "sh", .args = {"-c", std::move(script)}};
}

ProcessOutput run(const ProcessCommand& command) {
    return run_process(command, {}, kPatience).value();
}

// Returns what one read gives, up to 4096 bytes, which may be only part of the output. An empty
// string marks the end of the stream.
std::string read_some(ChildProcess& child) {
    std::array<char, 4096> block;
    return {block.data(), child.read(Stream::Stdout, block, {}).value()};
}

TEST(Process, CollectsBothStreamsAndTheExitCode) {
    // More than a pipe holds, on standard error first.
    const auto output = run(shell("head -c 300000 /dev/zero >&2; printf out; exit 7"));

    EXPECT_EQ(output.status.code, 7);
    EXPECT_EQ(output.out, "out");
    // Reading standard output to its end first would hang, with the child stuck on a full error
    // pipe.
    EXPECT_EQ(output.err.size(), 300'000u);
    // A child ended by a signal has no exit code.
    EXPECT_EQ(run(shell("kill -9 $$")).status.code, std::nullopt);
}

TEST(Process, PassesArgumentsVariablesAndDirectoryUnchanged) {
    const TempDir directory;
    const ScopedEnv kept("KEPT", "inherited"), replaced("REPLACED", "ours");
    // printf repeats its format for each argument, so the bar after every value makes even the
    // empty `$1` visible.
    auto command = shell(R"(printf '%s|' "$0" "$1" "$KEPT" "$REPLACED" "$PWD")");
    command.args.insert(command.args.end(), {"a b; $(c) '", ""});
    // When a name is given twice the last value wins, and it also overrides the inherited one.
    command.env = {{"REPLACED", "first"}, {"REPLACED", "last"}};
    command.cwd = directory.path();

    EXPECT_EQ(run(command).out, "a b; $(c) '||inherited|last|" + directory.path().string() + "|");
    // The replacement applies to the child alone; our own environment keeps its value.
    EXPECT_EQ(environment_variable("REPLACED"), "ours");
}

TEST(Process, InheritsNoDescriptorsInputOrSignalState) {
    // F_DUPFD leaves close-on-exec off, so a plain exec would pass this descriptor on. The listing
    // is of the shell's own descriptors, and with no input given its descriptor 0 is /dev/null.
    const UniqueFd leaky(fcntl(STDERR_FILENO, F_DUPFD, 50));
    EXPECT_EQ(run(shell("ls /proc/$$/fd; readlink /proc/$$/fd/0")).out, "0\n1\n2\n/dev/null\n");

    // The signal mask belongs to a thread, so blocking everything here ends with this one. The
    // SIGUSR1 disposition is shared by the whole process and has to be put back.
    std::jthread([] {
        sigset_t blocked;
        sigfillset(&blocked);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        const auto previous = signal(SIGUSR1, SIG_IGN);
        EXPECT_EQ(run({.program = "grep", .args = {"SigBlk", "/proc/self/status"}}).out, "SigBlk:\t0000000000000000\n");
        // An ignored signal stays ignored across exec, so the shell dies of it only if the
        // disposition was reset for the child.
        EXPECT_EQ(run(shell("kill -USR1 $$")).status.code, std::nullopt);
        signal(SIGUSR1, previous);
    }).join();
}

TEST(Process, HandsAGivenLockOnAsItsOnlyOtherDescriptor) {
    const TempDir directory;
    const auto file = directory.path() / "lock";
    const UniqueFd leaky(fcntl(STDERR_FILENO, F_DUPFD, 50));
    const auto lock = FileLock::acquire(file).value();
    auto command = shell("ls /proc/$$/fd; readlink /proc/$$/fd/3");
    command.held_lock = &lock;
    // The lock arrives as descriptor 3, while the leaky one is still kept out.
    EXPECT_EQ(run(command).out, "0\n1\n2\n3\n" + fs::canonical(file).string() + "\n");
}

TEST(Process, AHandedLockStaysHeldAfterItsHolderDiesUntilTheChildEnds) {
    const TempDir directory;
    const auto file = directory.path() / "lock";
    int ends[2];
    // Close-on-exec keeps the long-lived child from holding the pipe's write end open.
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    // A holder that hands its lock to a child and dies at once, running no destructors, as a killed host does.
    const pid_t holder = fork();
    if (holder == 0) {
        auto lock = FileLock::acquire(file);
        if (!lock) _exit(1);
        auto command = shell("echo $$; exec sleep 600");
        command.held_lock = &*lock;
        auto child = ChildProcess::spawn(command);
        if (!child) _exit(1);
        // The pid arrives only once the shell is running, so the holder cannot die before its
        // child has the lock.
        const auto pid = read_some(**child);
        _exit(write(write_end.get(), pid.data(), pid.size()) < 0 ? 1 : 0);
    }
    ASSERT_GT(holder, 0);
    // With our copy of the write end closed, the read below meets the end of the pipe instead of
    // waiting if nothing was written.
    write_end.reset();
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_EQ(status, 0);
    // One byte is held back, so the zero-filled array always terminates the text for stoi.
    std::array<char, 32> text{};
    ASSERT_GT(read(read_end.get(), text.data(), text.size() - 1), 0);
    const int child = std::stoi(text.data());

    // The holder has already been reaped, so only the descriptor handed to the child can be
    // keeping the lock.
    EXPECT_TRUE(is_locked(file));
    kill(child, SIGKILL);
    EXPECT_TRUE(eventually([&] { return !is_locked(file); }));
}

TEST(Process, ReleasingAHandedLockFreesItThoughTheChildRuns) {
    const TempDir directory;
    const auto file = directory.path() / "lock";
    std::optional<FileLock> lock(FileLock::acquire(file).value());
    auto command = shell("echo started; exec sleep 600");
    command.held_lock = &*lock;
    const auto child = ChildProcess::spawn(command).value();
    ASSERT_EQ(read_some(*child), "started\n");

    EXPECT_TRUE(is_locked(file));
    // Closing our descriptor would not be enough, as the child's copy would keep the lock; the
    // release has to unlock the file itself.
    lock.reset();
    EXPECT_FALSE(is_locked(file));
}

TEST(Process, HandsAGivenTextToStandardInputAndEndsIt) {
    // wc finishes only when its input ends, so an answer proves that it was closed. cut drops the
    // varying number after `pipe:`.
    auto command = shell("wc -c; readlink /proc/$$/fd/0 | cut -c1-5");
    // Even an empty text is given as a pipe, unlike a command without input, which gets /dev/null.
    for (const std::string& text : {std::string("token\n"), std::string(300'000, 'x'), std::string()}) {
        command.input = text;
        EXPECT_EQ(run(command).out, std::to_string(text.size()) + "\npipe:\n");
    }
    command.input = std::string(64 << 20, 'x');  // more than an unprivileged pipe may hold
    EXPECT_FALSE(ChildProcess::spawn(command));
}

TEST(Process, ReportsWhyItCannotStart) {
    // The explicit length 7 keeps the zero inside the last argument. Exec arguments end at the
    // first zero, so the program would see just `cut`; the command is refused instead.
    const std::pair<ProcessCommand, std::errc> cases[] = {
        {{.program = "no-such-program"}, std::errc::no_such_file_or_directory},
        {{.program = "/dev/null"}, std::errc::permission_denied},
        {{.program = "true", .cwd = "/no/such/directory"}, std::errc::no_such_file_or_directory},
        {{.program = "true", .args = {std::string("cut\0off", 7)}}, std::errc::invalid_argument},
    };
    for (const auto& [command, error] : cases) {
        EXPECT_THAT(ChildProcess::spawn(command), FailsWith(std::make_error_code(error))) << command.program;
    }
}

TEST(Process, ALimitOrAStopEndsTheRun) {
    EXPECT_THAT(run_process(shell("sleep 600"), {}, 0s), FailsWith(std::make_error_code(std::errc::timed_out)));

    const TempDir directory;
    const auto pid_file = directory.path() / "pid";
    std::jthread runner([&pid_file](std::stop_token stop) {
        EXPECT_THAT(run_process(shell("sleep 600 & echo $! >" + pid_file.string() + "; wait"), stop, std::nullopt),
                    FailsWith(std::make_error_code(std::errc::operation_canceled)));
    });
    // The final newline shows that the pid is written whole and the script is under way before the
    // stop.
    ASSERT_TRUE(eventually([&] { return read_file(pid_file).value_or("").ends_with('\n'); }));
    // Assigning an empty jthread requests a stop on the old one and joins it, so the run has
    // returned by the next line.
    runner = {};
    // The pid is that of the background sleep, so this shows that more than the shell itself was
    // ended.
    EXPECT_TRUE(eventually([&] { return !is_running(std::stoi(file_content(pid_file))); }));
}

TEST(Process, DiscardingARunningChildKillsItsGroup) {
    auto child = ChildProcess::spawn(shell("sleep 600 & echo $!; wait")).value();
    const int grandchild = std::stoi(read_some(*child));

    child.reset();
    EXPECT_TRUE(eventually([&] { return !is_running(grandchild); }));
}

TEST(Process, WhatAFinishedChildLeftRunningNeitherHoldsUsUpNorIsKilled) {
    // The background sleep inherits standard output and keeps it open, so the run must end with
    // the shell and not wait for the end of the stream.
    const int grandchild = std::stoi(run(shell("sleep 600 & echo $!")).out);

    EXPECT_TRUE(is_running(grandchild));
    kill(grandchild, SIGKILL);
}

TEST(Process, ASlowReaderLosesNothing) {
    const auto child = ChildProcess::spawn(shell("head -c 20000 /dev/zero")).value();
    // The 20000 bytes fit in a pipe, so the child can finish before anything is read.
    ASSERT_THAT(child->wait({}), Succeeds());
    // The first read takes at most 4096 bytes, so the rest is still unread during the pause and
    // must survive it.
    auto size = read_some(*child).size();
    std::this_thread::sleep_for(1100ms);  // beyond the grace for other holders of the pipe

    while (const auto more = read_some(*child).size()) size += more;
    EXPECT_EQ(size, 20'000u);
}

}  // namespace
}  // namespace orbiquill::test

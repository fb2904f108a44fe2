#include "features/environments/activate_terminal.h"

#include <sstream>

#include "platform/process.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;

// getline drops the line breaks, and a final one adds no empty entry: "a\nb\n" gives two lines, so
// the expected list can be matched exactly.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

class ActivateTerminalTest : public testing::Test {
protected:
    ActivateTerminalTest() {
        fs::create_directories(prefix / "bin");
        put_file(prefix / "bin/python", "");
        tools.place(terminals / "x-terminal-emulator");
    }

    // bash with the rc file, in a tmux session of its own; each command's output goes to a file.
    std::string run_in_bash(const std::vector<std::string>& commands) {
        // A socket of its own gives the test a separate tmux server, so kill-server below cannot
        // end sessions of the person running the tests.
        const fs::path socket = dir.path() / "tmux.sock";
        // The fatal assertion inside returns from this lambda only, so the steps after a failed
        // tmux call are still tried.
        const auto tmux = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"-S", socket.string()});
            const auto ran =
                platform::run_process({.program = "/usr/bin/tmux", .args = args, .env = {{"PATH", "/usr/bin:/bin"}}},
                                      {}, std::chrono::seconds(10));
            ASSERT_TRUE(ran && ran->status.success()) << ran->err;
        };
        tmux({"new-session", "-d", "-x", "200", "-y", "50", "-c", prefix.string(),
              "/bin/bash --rcfile " + sh_quoted(script) + " -i"});
        // Everything becomes one line, as in "a >> out; b >> out; touch done". The commands share
        // one shell, so a deactivation is seen by those after it, and once done exists the output
        // is complete.
        std::string line;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            line += commands[i] + " >> " + (dir.path() / "out").string() + "; ";
        }
        line += "touch " + (dir.path() / "done").string();
        // With -l the text is typed as it is and not looked up as key names. Enter must therefore
        // be sent by a separate call without that flag.
        tmux({"send-keys", "-t", "0", "-l", line});
        tmux({"send-keys", "-t", "0", "Enter"});
        const bool finished = eventually([&] { return fs::exists(dir.path() / "done"); });
        // The server is ended before the throw, because otherwise a failed run would leave tmux
        // and bash behind.
        tmux({"kill-server"});
        if (!finished) throw std::runtime_error("bash did not run the commands");
        return file_content(dir.path() / "out");
    }

    static std::string sh_quoted(const fs::path& path) { return conda::sh_single_quote(path.string()); }

    TempDir dir;
    // The blank and the apostrophe make any missing quoting show up, both in the rc file and on
    // the command line that starts bash.
    const fs::path sandbox = dir.path() / "Lab's data/Orbiquill";
    const fs::path prefix = sandbox / "envs/lab1";
    const fs::path script = sandbox / "tmp/orbiquill_activate_lab1.sh";
    const fs::path terminals = dir.path() / "terminals";
    ScopedEnv search_path{"PATH", terminals.string()};
    // TMUX is set inside a tmux session. Taking it out makes the tests behave the same when they
    // are run from one.
    ScopedEnv outer_tmux{"TMUX", std::nullopt};
    StandIns tools;
};

TEST_F(ActivateTerminalTest, TheRcFilePutsTheEnvironmentFirstAndDeactivatesInItsWindowOnly) {
    ASSERT_THAT(conda::launch_activate_terminal(prefix, "lab1"), Succeeds());
    ASSERT_TRUE(eventually([&] { return !tools.calls("x-terminal-emulator").empty(); }));
    EXPECT_THAT(tools.calls("x-terminal-emulator")[0].args,
                ElementsAre("-e", "bash", "--rcfile", script.string(), "-i"));

    // "${VAR-unset}" prints the word only for a variable that does not exist, not for an empty
    // one, so it proves real removal. The brackets around the prompt make its trailing blank
    // visible, and the second deactivation shows that repeating it only prints a notice.
    const auto out = run_in_bash({
        R"(echo "$CONDA_PREFIX|$CONDA_DEFAULT_ENV|$ORBIQUILL_ENV_NAME|$PWD")",
        R"(echo "$PATH")",
        R"(echo "[$(orbiquill_prompt)]")",
        "orbiquill_deactivate",
        R"(echo "$PATH|${CONDA_PREFIX-unset}|${ORBIQUILL_ENV_NAME-unset}")",
        "orbiquill_deactivate",
    });
    const auto prefix_text = prefix.string();
    EXPECT_THAT(lines_of(out),
                ElementsAre(prefix_text + "|lab1|lab1|" + prefix_text, prefix_text + "/bin:/usr/bin:/bin", "[(lab1)> ]",
                            "Orbiquill Studio: deactivated in this window (user profile untouched)",
                            "/usr/bin:/bin|unset|unset", "Orbiquill Studio: no active environment in this shell"));
}

TEST_F(ActivateTerminalTest, ReplacesALinkAtTheRcFileInsteadOfWritingThroughIt) {
    const fs::path victim = dir.path() / "victim";
    put_file(victim, "keep");
    // The launch has not run yet, so the folder for the planted link has to be made here.
    fs::create_directories(script.parent_path());
    fs::create_symlink(victim, script);

    ASSERT_THAT(conda::launch_activate_terminal(prefix, "lab1"), Succeeds());
    EXPECT_EQ(file_content(victim), "keep");
    EXPECT_EQ(fs::symlink_status(script).type(), fs::file_type::regular);
    EXPECT_EQ(fs::status(script).permissions(), fs::perms(0600));
    EXPECT_EQ(file_content(script), conda::activate_bash_script(prefix, "lab1"));
    EXPECT_TRUE(eventually([&] { return !tools.calls("x-terminal-emulator").empty(); }));
}

// A folder cannot be replaced by the script, so the launch ends with an Io error that names the
// path, and no terminal is started without its rc file.
TEST_F(ActivateTerminalTest, FailsWhenADirectoryTakesTheRcFilesName) {
    fs::create_directories(script);

    EXPECT_THAT(conda::launch_activate_terminal(prefix, "lab1"),
                FailsWith(IsError(AppError::Kind::Io,
                                  "写入 Windows activate 脚本失败 " + script.string() + ": Is a directory")));
    EXPECT_TRUE(tools.calls("x-terminal-emulator").empty());
}

TEST(ActivateScripts, QuoteForBash) {
    // Nothing can be escaped inside single quotes, so the quoted part is closed, an escaped
    // apostrophe is added, and a new quoted part is opened.
    EXPECT_EQ(conda::sh_single_quote("it's"), R"('it'\''s')");
}

}  // namespace
}  // namespace orbiquill::test

/*
 * Sends the activate, deactivate and delete commands through the application and checks what they
 * leave behind: marker files in a sandbox, the default environment in the global config, and a
 * started terminal. The fixture builds one Conda prefix, lab1, in the sandbox on the stick, while
 * markers under root stand for a second sandbox. PATH points at a folder that holds no terminal
 * until a test places one, so each test decides what can be launched. Terminals start apart from
 * the command, so their calls are awaited, whereas markers and settings can be read as soon as the
 * reply is there.
 */
#include "features/environments/activate_env.h"

#include <sys/stat.h>

#include "config/state.h"
#include "features/environments/lifecycle_fixture.h"
#include "support/conda_prefix.h"

namespace orbiquill::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class ActivateEnvTest : public LifecycleTest {
protected:
    // The temporary is gone at the end of the statement, but the folders it makes stay on disk for
    // the tests. The members below are already initialised when this body runs, so prefix is
    // usable here.
    ActivateEnvTest() { CondaPrefix{prefix}; }

    Reply activate(const std::string& name, const fs::path& python) {
        return invoke("activate_conda_environment_cmd",
                      {{"payload", {{"envName", name}, {"pythonPath", python.string()}}}});
    }
    // Unlike activation, which takes an object with named keys, this command takes its payload as
    // an array: the name first, then the interpreter path.
    Reply deactivate(const std::string& name, const fs::path& python) {
        return invoke("deactivate_conda_environment_cmd", {{"payload", Json::array({name, python.string()})}});
    }

    std::string default_environment() {
        return app.state<config::GlobalConfigState>().snapshot().conda.default_environment;
    }
    // A fatal assertion needs a void function, and it leaves only this helper: the calling test
    // runs on after a failed update.
    void set_default_environment(const std::string& name) {
        ASSERT_TRUE(app.state<config::GlobalConfigState>().update(
            [&](config::AppSettings& settings) { settings.conda.default_environment = name; }));
    }

    // Only the terminals that the test puts there are found.
    fs::path terminals = home.path() / "terminals";
    // Members are initialised in the order of their declaration, so terminals must stay above this
    // line, just as sandbox, prefix and python must keep their order.
    ScopedEnv search_path{"PATH", terminals.string()};
    const fs::path sandbox = stick / "Orbiquill";
    const fs::path prefix = sandbox / "envs/lab1";
    const fs::path python = prefix / "bin/python";
};

// The environment lies on the stick while the old markers lie under root, so this shows that
// activating in one sandbox removes the markers of another.
TEST_F(ActivateEnvTest, WritesTheMarkersClearsTheOthersSetsTheDefaultAndOpensATerminal) {
    tools.place(terminals / "x-terminal-emulator");
    put_file(root / ".active_env", "other\n");
    put_file(root / ".active_env.json", "{}");
    // The reply, the snapshot and the terminal's working directory all carry the resolved path,
    // which can differ from prefix when the temporary folder is reached through a link.
    const auto canonical = fs::canonical(prefix).string();

    // The blanks around the name show that it is trimmed: the reply, the marker and the script's
    // file name all say lab1.
    const auto reply = activate(" lab1 ", python);
    ASSERT_THAT(reply, SucceedsWith(Json{{"success", true},
                                         {"envName", "lab1"},
                                         {"prefix", canonical},
                                         {"pythonPath", canonical + "/bin/python"},
                                         {"terminalOpened", true},
                                         {"terminalError", nullptr}}));
    EXPECT_EQ(file_content(sandbox / ".active_env"), "lab1\n");
    EXPECT_EQ(file_content(sandbox / ".active_env.json"), "{\n  \"envName\": \"lab1\",\n  \"prefix\": \"" + canonical +
                                                              "\",\n  \"pythonPath\": \"" + canonical +
                                                              "/bin/python\"\n}");
    EXPECT_FALSE(fs::exists(root / ".active_env"));
    EXPECT_FALSE(fs::exists(root / ".active_env.json"));
    EXPECT_EQ(default_environment(), "lab1");

    const fs::path script = fs::canonical(sandbox) / "tmp/orbiquill_activate_lab1.sh";
    // The terminal runs on by itself once started.
    ASSERT_TRUE(eventually([&] { return !tools.calls("x-terminal-emulator").empty(); }));
    const auto calls = tools.calls("x-terminal-emulator");
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_THAT(calls[0].args, ElementsAre("-e", "bash", "--rcfile", script.string(), "-i"));
    EXPECT_EQ(calls[0].cwd, canonical);
    EXPECT_EQ(calls[0].env.at("HOME"), home.path().string());
    struct stat info {};
    ASSERT_EQ(stat(script.c_str(), &info), 0);
    // The mask drops the file type bits, so a regular file with mode 0100600 compares as 0600.
    // Bash reads an --rcfile instead of executing it, so the script needs no execute bit.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(file_content(script).substr(0, 2), "# ");
}

// Opening a marker path for writing would follow the link and change a file outside the sandbox.
// The targets must keep their text, and the links themselves must have become ordinary files.
TEST_F(ActivateEnvTest, ReplacesPlantedMarkerLinksWithoutWritingThroughThem) {
    const fs::path elsewhere = home.path() / "elsewhere";
    put_file(elsewhere / "marker", "theirs");
    put_file(elsewhere / "snapshot", "theirs too");
    fs::create_symlink(elsewhere / "marker", sandbox / ".active_env");
    fs::create_symlink(elsewhere / "snapshot", sandbox / ".active_env.json");

    ASSERT_THAT(activate("lab1", python), Succeeds());

    EXPECT_EQ(file_content(elsewhere / "marker"), "theirs");
    EXPECT_EQ(file_content(elsewhere / "snapshot"), "theirs too");
    for (const char* name : {".active_env", ".active_env.json"}) {
        // symlink_status looks at the entry itself. With status, a link that was still there would
        // pass as a regular file, because its target is one.
        EXPECT_EQ(fs::symlink_status(sandbox / name).type(), fs::file_type::regular) << name;
        EXPECT_EQ(fs::status(sandbox / name).permissions(), fs::perms(0644)) << name;
    }
    EXPECT_EQ(file_content(sandbox / ".active_env"), "lab1\n");
    EXPECT_THAT(file_content(sandbox / ".active_env.json"), testing::HasSubstr("\"envName\": \"lab1\""));
}

// xterm is present in every row and placed first, yet it is used only when it stands alone, so the
// choice follows a fixed preference and not the order of placing. The flag before bash differs by
// terminal.
TEST_F(ActivateEnvTest, UsesTheFirstTerminalInItsOrderWithItsOwnArguments) {
    const struct {
        std::vector<std::string> present;
        std::string used;
        std::string flag;
    } cases[] = {
        {{"xterm", "gnome-terminal"}, "gnome-terminal", "--"},
        {{"xterm", "xfce4-terminal", "konsole"}, "konsole", "-e"},
        {{"xterm", "xfce4-terminal"}, "xfce4-terminal", "-x"},
        {{"xterm"}, "xterm", "-e"},
    };
    for (const auto& terminal : cases) {
        // Without this, konsole from the second row would still be on PATH in the third and would
        // win over xfce4-terminal.
        fs::remove_all(terminals);
        for (const auto& name : terminal.present) tools.place(terminals / name);
        // The wait is for one call more than before, so it stays right even if two rows use the
        // same terminal.
        const auto before = tools.calls(terminal.used).size();
        ASSERT_THAT(activate("lab1", python), Succeeds());
        ASSERT_TRUE(eventually([&] { return tools.calls(terminal.used).size() == before + 1; })) << terminal.used;
        const auto calls = tools.calls(terminal.used);
        EXPECT_EQ(calls.back().args.at(0), terminal.flag) << terminal.used;
        EXPECT_EQ(calls.back().args.at(1), "bash") << terminal.used;
    }
}

// Opening the terminal is an extra: when it fails, the command still reports success, writes the
// marker and sets the default, and the reason goes into terminalError and the log.
TEST_F(ActivateEnvTest, ActivatesAlsoWhenNoTerminalStarts) {
    const struct {
        bool present;
        // The first row has no terminal on PATH and gets the general text. The second has a file
        // of the right name that cannot be executed, so the system's reason is appended.
        std::string error;
    } cases[] = {{false, "启动终端失败"}, {true, "无法启动终端: Permission denied"}};
    for (const auto& terminal : cases) {
        fs::remove_all(terminals);
        if (terminal.present) put_file(terminals / "x-terminal-emulator", "not a program");
        // Removes the marker of the round before, so that finding it below proves that this round
        // wrote it.
        fs::remove(sandbox / ".active_env");
        const auto reply = activate("lab1", python);
        ASSERT_THAT(reply, Succeeds());
        EXPECT_EQ(reply->at("success"), true);
        EXPECT_EQ(reply->at("terminalOpened"), false);
        EXPECT_EQ(reply->at("terminalError"), terminal.error);
        EXPECT_EQ(file_content(sandbox / ".active_env"), "lab1\n");
        EXPECT_EQ(default_environment(), "lab1");
        EXPECT_EQ(log.count("环境已激活，但拉起终端失败: " + terminal.error), 1U);
    }
}

// Each row breaks one rule, and the exact message shows which check answered. The environments
// built first are otherwise complete, so that nothing else can be the cause of the refusal.
TEST_F(ActivateEnvTest, RefusesWhatIsNoPrivateEnvironmentAndWritesNothing) {
    CondaPrefix{sandbox / "envs/base"};
    CondaPrefix{sandbox / "envs/real"};
    fs::create_symlink(sandbox / "envs/real", sandbox / "envs/linked");
    CondaPrefix{sandbox / "envs/nometa"};
    fs::remove_all(sandbox / "envs/nometa/conda-meta");
    // This path has the same Orbiquill/envs/name shape as a real sandbox but lies under the home
    // folder, which shows that the shape alone is not enough.
    const fs::path outside = home.path() / "code/Orbiquill/envs/x";
    CondaPrefix{outside};
    const auto text = [](const std::string& detail) { return AppError::conda(detail).fmt_display(); };

    // The row named env uses lab1's path and still gets the reserved-name message, so that check
    // comes before the comparison of name and path. The long name has 11 letters, one above the
    // limit, and Lab1 against lab1 shows that case counts.
    const struct {
        std::string name;
        fs::path python;
        std::string message;
    } cases[] = {
        {"base", sandbox / "envs/base/bin/python", "不能激活应用内置或 base 环境，请选择私有用户环境"},
        {"env", python, "不能激活应用内置或 base 环境，请选择私有用户环境"},
        {"lab-1", python, "环境名称仅允许字母、数字和下划线"},
        {"abcdefghijk", python, "环境名称过长，请控制在 10 个字符以内"},
        {"1lab", python, "环境名称不能以数字开头"},
        {"lab1", "", "pythonPath 不能为空，仅允许激活已确认的私有环境"},
        {"lab1", "bin/python", "pythonPath 必须是绝对路径"},
        {"Lab1", python, "环境名与路径不一致：期望 'Lab1'，路径为 " + prefix.string()},
        {"linked", sandbox / "envs/linked/bin/python", "拒绝激活符号链接形式的环境根目录"},
        {"nometa", sandbox / "envs/nometa/bin/python", "目标缺少 conda-meta，不是有效 Conda 环境"},
        {"x", outside / "bin/python", "仅允许激活 Orbiquill 私有目录下的用户环境"},
        {"lab1", prefix / "Scripts/python.exe", "pythonPath 不在环境 bin/Scripts 目录内"},
    };
    for (const auto& refused : cases) {
        const auto reply = activate(refused.name, refused.python);
        ASSERT_FALSE(reply) << refused.name;
        EXPECT_EQ(reply.error().at("message"), text(refused.message)) << refused.name;
    }
    EXPECT_FALSE(fs::exists(sandbox / ".active_env"));
    // Two levels above envs/x is the look-alike sandbox folder, where a marker for the outside
    // environment would have been written.
    EXPECT_FALSE(fs::exists(outside.parent_path().parent_path() / ".active_env"));
    EXPECT_NE(default_environment(), "lab1");
}

// Markers and default are judged separately. In the first call the marker names another
// environment but the default names lab1, and in the second it is the other way round.
TEST_F(ActivateEnvTest, DeactivatesOnlyItsOwnMarkersAndClearsTheDefaultThatNamesIt) {
    set_default_environment("lab1");
    put_file(sandbox / ".active_env", "other\n");
    put_file(sandbox / ".active_env.json", "{}");
    ASSERT_THAT(deactivate("lab1", python),
                SucceedsWith(Json{{"success", true}, {"envName", "lab1"}, {"markersCleared", false}}));
    EXPECT_EQ(file_content(sandbox / ".active_env"), "other\n");
    EXPECT_TRUE(fs::exists(sandbox / ".active_env.json"));
    EXPECT_EQ(default_environment(), "");

    set_default_environment("other");
    // The marker ends in a Windows line break and the request starts with a blank. Both must be
    // stripped before the names are compared, or the marker would count as someone else's.
    put_file(sandbox / ".active_env", "lab1\r\n");
    ASSERT_THAT(deactivate(" lab1", python),
                SucceedsWith(Json{{"success", true}, {"envName", "lab1"}, {"markersCleared", true}}));
    // Listing the whole sandbox shows that both markers are gone and that no temporary file was
    // left beside them.
    EXPECT_THAT(names_in(sandbox), ElementsAre("envs"));
    EXPECT_EQ(default_environment(), "other");

    // Deactivating again is no error: nothing is left to clear, so markersCleared is false while
    // success stays true.
    ASSERT_THAT(deactivate("lab1", python),
                SucceedsWith(Json{{"success", true}, {"envName", "lab1"}, {"markersCleared", false}}));
    EXPECT_EQ(deactivate("base", python).error().at("message"),
              AppError::conda("不能激活应用内置或 base 环境，请选择私有用户环境").fmt_display());
}

TEST_F(ActivateEnvTest, DeletingTheActiveEnvironmentClearsItsMarkers) {
    put_file(sandbox / ".active_env", "lab1\n");
    put_file(sandbox / ".active_env.json", "{}");
    put_file(root / ".active_env", "lab1\n");
    ASSERT_THAT(
        invoke("delete_conda_environment_cmd", {{"payload", {{"envName", "lab1"}, {"pythonPath", python.string()}}}}),
        Succeeds());
    // The reply only says that the deletion was accepted. The files may be checked once the finish
    // event of the task, whose id is made from the name, has arrived.
    EXPECT_EQ(await_event("conda-delete-finished", "delete-conda-env-lab1").at("status"), "finished");
    EXPECT_FALSE(fs::exists(sandbox / ".active_env"));
    EXPECT_FALSE(fs::exists(sandbox / ".active_env.json"));
    // Another sandbox's marker is that sandbox's own affair.
    EXPECT_EQ(file_content(root / ".active_env"), "lab1\n");
}

}  // namespace
}  // namespace orbiquill::test

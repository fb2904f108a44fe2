// What a fresh or damaged home, a killed save and hostile calls leave of the application.
#include <signal.h>
#include <sys/stat.h>

#include <random>

#include "config/models.h"
#include "json/codec.h"
#include "sandbox/locations.h"
#include "support/headless.h"
#include "support/standins.h"

namespace orbiquill::test {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

// Owner read and write and nothing else, 0600. The log test compares with equality, so a group,
// other or execute bit on a log file fails it.
constexpr auto kPrivateFile = fs::perms::owner_read | fs::perms::owner_write;

// Reading a line this long takes ThreadSanitizer longer than a test waits for an answer.
#ifdef __SANITIZE_THREAD__
constexpr std::size_t kHugeNameBytes = 8 << 20;
#else
// 64 << 20 is 67,108,864 bytes, and that is the command name alone; the JSON around it comes on
// top.
constexpr std::size_t kHugeNameBytes = 64 << 20;
#endif

// A start that blocks on the file never answers; a sanitizer's start on a busy machine takes a few seconds anyway.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds kPromptStart{10};
#else
constexpr std::chrono::seconds kPromptStart{2};
#endif

// Each draw of the engine gives 8 bits, so one call makes one byte, NUL and invalid UTF-8
// included. The result type is unsigned because the standard library engines do not accept a char
// type. The seed differs on every run.
std::string random_bytes(std::size_t count) {
    std::independent_bits_engine<std::mt19937, 8, unsigned> engine{std::random_device{}()};
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(engine());
    return bytes;
}

// Looks at the name prefix only, not at age or content. It returns bare names, so a caller has to
// put the directory in front again before touching a file.
std::vector<std::string> temporary_files_in(const fs::path& directory) {
    std::vector<std::string> found;
    for (const auto& name : names_in(directory)) {
        if (name.starts_with(".tmp")) found.push_back(name);
    }
    return found;
}

// The home is shared by all starts within one test, so what one start leaves is what the next one
// finds.
class HardeningTest : public testing::Test {
protected:
    // Starts on what the home holds and expects the defaults, answered at once.
    void expect_start_with_defaults() {
        // The clock starts before the host is built, so the limit covers launching the process,
        // its start-up and the first answer together.
        const auto started = std::chrono::steady_clock::now();
        Headless host;
        EXPECT_THAT(host.call("get_settings"), SucceedsWith(json::encode(config::AppSettings::defaults())));
        EXPECT_LT(std::chrono::steady_clock::now() - started, kPromptStart);
        // Every log folder entry is checked, so a crash log left by an earlier start in the same
        // test fails here too.
        for (const auto& name : names_in(home.log_dir())) EXPECT_FALSE(name.starts_with("crash-")) << name;
    }

    TempHome home;
    const fs::path settings = home.settings_file();
    // += appends to the file name without a separator, so x.json gives x.json.damaged beside it.
    // Both paths are read from home, which has to be declared first.
    const fs::path damaged = fs::path(settings) += ".damaged";
};

TEST_F(HardeningTest, EveryDamagedSettingsFileStillStarts) {
    // The length is spelled out because the literal holds NUL bytes; without it the string would
    // end after the first brace. 28 is the two-byte order mark plus 13 characters of two bytes
    // each.
    const std::string utf16 = std::string("\xFF\xFE{\0\"\0t\0h\0e\0m\0e\0\"\0:\0\"\0\xE9\0\"\0}\0", 28);
    // substr(2) drops the byte order mark and leaves 26 bytes, so the same text is also tried
    // without any hint of its encoding.
    for (const auto& bytes : {random_bytes(512), utf16, utf16.substr(2)}) {
        put_file(settings, bytes);
        expect_start_with_defaults();
        EXPECT_EQ(file_content(damaged), bytes);
        // Frees the plain name for the next round; with the copy still there, the next one would
        // go to a numbered name, as TwoDamagesInARowKeepTwoCopies shows.
        fs::remove(damaged);
    }

    // mkfifo refuses a path that exists, so the file has to go first. Opening a pipe for reading
    // normally waits for a writer, which is what the time limit in expect_start_with_defaults
    // would catch.
    fs::remove(settings);
    ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
    expect_start_with_defaults();
    EXPECT_EQ(fs::status(damaged).type(), fs::file_type::fifo);

    // Clears the whole folder, the pipe now lying under the damaged name included, before a
    // dangling link is put in place.
    fs::remove_all(settings.parent_path());
    fs::create_directories(settings.parent_path());
    fs::create_symlink("nowhere.json", settings);
    expect_start_with_defaults();
    // symlink_status does not follow links, so a link that survived the start would not pass as a
    // regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(settings)));

    fs::remove(settings);
    fs::create_directory(settings);
    expect_start_with_defaults();
    // A directory is the one case here that stays where it is: the host still answers with the
    // defaults, and the failed write shows only in the log.
    EXPECT_TRUE(fs::is_directory(settings));
    EXPECT_THAT(file_content(home.log_file()), HasSubstr("[config][ERROR] 回滚写盘失败: "));
}

TEST_F(HardeningTest, TwoDamagesInARowKeepTwoCopies) {
    // The second text is 301 bytes against 300, so the two can never be equal and a mixed-up copy
    // is noticed.
    const auto first = random_bytes(300), second = "{" + random_bytes(300);
    put_file(settings, first);
    expect_start_with_defaults();
    put_file(settings, second);
    expect_start_with_defaults();

    EXPECT_EQ(file_content(damaged), first);
    EXPECT_EQ(file_content(fs::path(damaged) += ".1"), second);
}

TEST_F(HardeningTest, AKilledSaveLeavesNoTemporaryFileOnceItIsOld) {
    int acknowledged = -1;
    {
        Headless host;
        std::vector<int> ids;
        // All 200 calls are sent before a reply is read, so the kill can fall while later saves
        // are still under way.
        for (int i = 0; i < 200; ++i) {
            ids.push_back(host.send("patch_settings", {{"patch", {{"lastUpdateCheckAt", std::to_string(i)}}}}));
        }
        for (int i = 0; i < 40; ++i) {
            ASSERT_THAT(host.reply_to(ids[i]), Succeeds());
            // Ends at 39, the last value whose save the host has confirmed.
            acknowledged = i;
        }
        kill(host.process().pid(), SIGKILL);
        host.process().wait();
        host.finish();
    }
    // What a killed writer leaves, aged past the limit, and a save of another process that is still running.
    put_file(settings.parent_path() / ".tmpK1lled", "{\"theme\":");
    // Ages whatever the kill really left as well as the planted file. The kill may leave none, so
    // the planted one makes sure there is something to clear.
    for (const auto& name : temporary_files_in(settings.parent_path())) {
        fs::last_write_time(settings.parent_path() / name, fs::file_time_type::clock::now() - std::chrono::minutes(2));
    }
    // Written after the loop so that it keeps a fresh time; the next start must spare it.
    put_file(settings.parent_path() / ".tmpBu5y00", "{\"theme\":");

    Headless host;
    const auto saved = host.call("get_settings").value().at("last_update_check_at").get<std::string>();
    // At least, not equal: the host may have saved further values whose replies were not read. A
    // stored 57 is fine, a stored 38 would mean a confirmed save was lost.
    EXPECT_GE(std::stoi(saved), acknowledged);
    EXPECT_EQ(temporary_files_in(settings.parent_path()), std::vector<std::string>{".tmpBu5y00"});
}

TEST_F(HardeningTest, LogsArePrivateAndHostileCallsGetShortRefusals) {
    fs::create_directories(home.log_dir());
    // The folder exists beforehand as 0744, so the test sees the start tighten it to 0700 and not
    // merely create it that way.
    fs::permissions(home.log_dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    {
        Headless host;
        const auto reply = host.call(std::string(kHugeNameBytes, 'x'));
        ASSERT_FALSE(reply);
        // The limit holds for the encoded error, so the huge name must not be echoed whole; the
        // ellipsis in the next check marks the cut.
        EXPECT_LT(json::to_compact(reply.error()).size(), 1024u);
        EXPECT_THAT(reply.error().get<std::string>(), AllOf(StartsWith("Command xxx"), HasSubstr("… not found")));
    }
    // The crasher runs in the same home after the host has ended, so its files face the same
    // permission check.
    EXPECT_EQ(Child({built_program("crasher"), "panic"}, home.path()).wait(), 101);

    EXPECT_EQ(fs::status(home.log_dir()).permissions(), fs::perms::owner_all);
    for (const auto& name : names_in(home.log_dir())) {
        EXPECT_EQ(fs::status(home.log_dir() / name).permissions(), kPrivateFile) << name;
    }
    // Also keeps the loop above from passing on an empty folder.
    EXPECT_EQ(names_in(home.log_dir()).size(), 2u);
}

TEST_F(HardeningTest, ArgumentsMustBeAnObject) {
    // Raw lines are written here because the exact form of args matters: a string and an array are
    // refused, while null and a left-out key both count as no arguments.
    Child host({built_program("orbiquill-headless")});
    host.write_line(R"({"id":1,"cmd":"get_app_version","args":"x"})");
    host.write_line(R"({"id":2,"cmd":"get_app_version","args":[]})");
    host.write_line(R"({"id":3,"cmd":"get_app_version","args":null})");
    host.write_line(R"({"id":4,"cmd":"get_app_version"})");
    host.close_input();

    EXPECT_EQ(host.read_line(), R"({"id":1,"ok":false,"error":"invalid args for command `get_app_version`: )"
                                R"(invalid type: string \"x\", expected a map"})");
    EXPECT_EQ(host.read_line(), R"({"id":2,"ok":false,"error":"invalid args for command `get_app_version`: )"
                                R"(invalid type: sequence, expected a map"})");
    EXPECT_THAT(host.read_line(), testing::Optional(StartsWith(R"({"id":3,"ok":true)")));
    EXPECT_THAT(host.read_line(), testing::Optional(StartsWith(R"({"id":4,"ok":true)")));
    EXPECT_EQ(host.wait(), 0);
}

TEST_F(HardeningTest, AHungToolchainCheckHoldsUpNoOtherCall) {
    const StandIns tools;
    tools.place(sandbox::resolve_sandbox_python(home.data_root()));
    tools.place(sandbox::resolve_gcloud_cmd(home.data_root()));
    // Set before the host starts, since a process takes its environment over at launch and hands
    // it on to the tools it runs.
    const ScopedEnv hang("ORBIQUILL_STANDIN_GCLOUD", "hang");
    Headless host;

    const int check = host.send("check_welcome_environment");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(host.call("get_app_version"), Succeeds());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // The check must have reached gcloud before the kill below, which takes the process id from
    // the first recorded call.
    ASSERT_TRUE(eventually([&tools] { return !tools.calls("gcloud").empty(); }));

    kill(tools.calls("gcloud").at(0).pid, SIGKILL);
    // Killing the tool releases the check, which then reports the environment as absent and does
    // not fail as a call.
    EXPECT_EQ(host.reply_to(check).value().at("isEnvExists"), false);
}

}  // namespace
}  // namespace orbiquill::test

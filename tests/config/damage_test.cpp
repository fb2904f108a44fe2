// Settings files that are not files, and what interrupted saves leave behind.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "config/state.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using namespace config;
using testing::ElementsAre;
using testing::StartsWith;

// Gives each test a home of its own. The members are built in the order declared, so home must
// stay ahead of the paths derived from it.
class SettingsEntry : public testing::Test {
protected:
    // Reads the file anew on each call, as another start of the program would, and moves the state
    // out of the temporary result.
    std::unique_ptr<GlobalConfigState> load() { return std::move(init_config_state().value()); }

    TempHome home;
    LogCapture log;
    const fs::path file = home.settings_file();
    const fs::path directory = file.parent_path();
    const fs::path damaged_copy = directory / "settings.json.damaged";
};

// bind() creates the entry in the file system, and it stays there after the descriptor is closed.
// The address starts zeroed and the copy stops one byte short of the array, so the path keeps its
// terminator.
void make_socket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);
}

TEST_F(SettingsEntry, AnEntryThatIsNotAFileIsNeverReadAndIsMovedAside) {
    // kept is the type expected of the entry after the move, judged without following links.
    struct Case {
        std::string name;
        std::function<void()> put;
        fs::file_type kept;
    };
    for (const auto& [name, put, kept] : std::vector<Case>{
             {"FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, fs::file_type::fifo},
             {"device", [&] { fs::create_symlink("/dev/zero", file); }, fs::file_type::symlink},
             {"socket", [&] { make_socket(file); }, fs::file_type::socket},
         }) {
        SCOPED_TRACE(name);
        // The directory is removed at the end of each pass, so every case starts without an
        // earlier copy and gets the plain name "settings.json.damaged".
        fs::create_directories(directory);
        put();
        log.clear();

        // Reading would not come back here: opening a FIFO blocks until a writer appears, and
        // /dev/zero has no end.
        EXPECT_EQ(load()->snapshot(), AppSettings::defaults());
        // symlink_status looks at the entry itself, which shows for the device case that the link
        // was moved and not its target.
        EXPECT_EQ(fs::symlink_status(damaged_copy).type(), kept);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(log.count("[config][ERROR] 配置文件损坏，回滚到默认值: 不是普通文件"), 1u);
        EXPECT_EQ(log.count("[config][WARN] 已备份损坏的配置文件: " + damaged_copy.string()), 1u);
        fs::remove_all(directory);
    }
}

// A file too large to be settings is moved aside unread, as a FIFO is; one at the limit is read.
TEST_F(SettingsEntry, AFileOverTheLimitIsMovedAsideUnread) {
    // 16 << 20 is 16777216, the number the log message quotes.
    constexpr std::uintmax_t kLimit = 16 << 20;
    fs::create_directories(directory);
    const std::string settings = R"({"theme":"dark","language":"fr-FR"})";
    put_file(file, settings);
    // Growing the file fills it with zero bytes, to one byte over the limit.
    fs::resize_file(file, kLimit + 1);

    EXPECT_EQ(load()->snapshot(), AppSettings::defaults());
    EXPECT_EQ(fs::file_size(damaged_copy), kLimit + 1);
    EXPECT_EQ(log.count("[config][ERROR] 配置文件损坏，回滚到默认值: 文件过大（上限 16777216 字节）"), 1u);
    EXPECT_EQ(log.count("[config][WARN] 已备份损坏的配置文件: " + damaged_copy.string()), 1u);

    fs::remove(damaged_copy);
    // Spaces after the object are valid JSON, so this file is exactly as long as the limit and
    // still parses.
    put_file(file, settings + std::string(kLimit - settings.size(), ' '));
    EXPECT_EQ(load()->snapshot().theme, "dark");
}

TEST_F(SettingsEntry, ADirectoryInItsPlaceIsLeftAloneAndSavesFail) {
    // The inner directory shows later that nothing below the entry was removed.
    fs::create_directories(file / "inside");
    const auto state = load();

    EXPECT_EQ(state->snapshot(), AppSettings::defaults());
    EXPECT_EQ(log.count("[config][ERROR] 配置文件损坏，回滚到默认值: 不是普通文件 (目录)"), 1u);
    // A directory is not moved aside as a FIFO is, so writing the defaults over it fails as well.
    // Loading still yields a usable state that holds the defaults.
    EXPECT_EQ(log.count("[config][ERROR] 回滚写盘失败: "), 1u);
    EXPECT_EQ(log.count("替换配置文件失败: "), 1u);
    EXPECT_THAT(state->update([](AppSettings& settings) { settings.theme = "dark"; }),
                FailsWith(IsError(AppError::Kind::Config, StartsWith("替换配置文件失败: "))));
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    // A single name means that there is neither a damaged copy nor a leftover temporary file.
    EXPECT_THAT(names_in(directory), ElementsAre("settings.json"));

    // The same state object can save again as soon as the obstacle is gone; no reload is needed.
    fs::remove_all(file);
    EXPECT_THAT(state->update([](AppSettings& settings) { settings.theme = "dark"; }), Succeeds());
}

TEST_F(SettingsEntry, LinksAreFollowed) {
    const fs::path target = home.path() / "kept/settings.json";
    put_file(target, R"({"theme":"dark","language":"fr-FR"})");
    fs::create_directories(directory);
    fs::create_symlink(target, file);
    EXPECT_EQ(load()->snapshot().theme, "dark");

    // The link now points nowhere, which counts as having no file and not as damage. Saving the
    // defaults then puts a regular file in place of the link.
    fs::remove(target);
    EXPECT_EQ(load()->snapshot(), AppSettings::defaults());
    EXPECT_EQ(log.count("[config][INFO] 未检测到配置文件，初始化默认配置"), 1u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
}

TEST_F(SettingsEntry, OnlyStaleTemporaryFilesOfTheWriterAreRemoved) {
    // Two minutes is old enough to count as stale, while the file written just now is kept as a
    // save that may still be running.
    const auto stale = fs::file_time_type::clock::now() - std::chrono::minutes(2);
    const auto put_old = [&](const std::string& name) {
        put_file(directory / name, "partial");
        fs::last_write_time(directory / name, stale);
    };
    // The names that qualify are ".tmp" followed by six letters or digits; this one and the next
    // are the two that go.
    put_old(".tmpAb12Cd");
    put_old(".tmp9zZ0aA");
    put_old(".tmpAb12Cde");  // not a name the writer makes
    put_old("x.tmpAb12Cd");
    put_old("other");
    put_file(directory / ".tmpFresh1", "a save in progress");
    put_old("target");
    // The link has a fitting name and an old target, yet stays because it is not a regular file;
    // the directory below stays for the same reason.
    fs::create_symlink(directory / "target", directory / ".tmpLink00");
    fs::create_directory(directory / ".tmpDir000");
    fs::last_write_time(directory / ".tmpDir000", stale);

    load();
    EXPECT_THAT(names_in(directory), ElementsAre(".tmpAb12Cde", ".tmpDir000", ".tmpFresh1", ".tmpLink00", "other",
                                                 "settings.json", "target", "x.tmpAb12Cd"));
    EXPECT_EQ(log.count("[config][INFO] 已清理中断保存留下的临时文件: "), 2u);
}

}  // namespace
}  // namespace orbiquill::test

/*
 * Checks how the application's folders follow the XDG variables, the owner of the runtime folder
 * and the user's directory file. Each test works in a temporary home, so fallbacks can be compared
 * with paths below it.
 */
#include "platform/folders.h"

#include <unistd.h>

#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

TEST(Folders, FollowAbsoluteXdgVariablesOnly) {
    const TempHome home;
    // One absolute, one relative and one empty value: the first is followed, the other two give
    // way to the defaults under the home.
    const ScopedEnv config("XDG_CONFIG_HOME", "/config");
    const ScopedEnv data("XDG_DATA_HOME", "relative");
    const ScopedEnv state("XDG_STATE_HOME", "");

    EXPECT_THAT(platform::app_config_dir(), SucceedsWith("/config/com.ortwell.orbiquill"));
    EXPECT_THAT(platform::app_data_dir(), SucceedsWith(home.app_data_dir()));
    EXPECT_EQ(platform::local_data_dir(), home.path() / ".local/state");
}

TEST(Folders, AnotherUsersRuntimeFolderIsLeftAloneEvenByRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
    const TempHome home;
    EXPECT_THAT(platform::app_runtime_dir(), SucceedsWith(home.path() / "run/com.ortwell.orbiquill"));

    // Root could still write to the folder after giving it away, so ownership has to decide, and
    // the path moves below .local/state.
    ASSERT_EQ(chown((home.path() / "run").c_str(), 65534, 65534), 0);
    EXPECT_THAT(platform::app_runtime_dir(), SucceedsWith(home.path() / ".local/state/com.ortwell.orbiquill"));
}

TEST(Folders, DownloadsComesFromTheUserDirectories) {
    const TempHome home;
    const auto fallback = home.path() / "Downloads";
    EXPECT_EQ(platform::downloads_dir(), fallback);

    // The commented line and the music entry must be passed over, $HOME expanded and escaped
    // quotes restored. A relative or unterminated value leads back to the fallback.
    for (const auto& [lines, folder] : std::vector<std::pair<std::string, fs::path>>{
             {"# XDG_DOWNLOAD_DIR=\"/no\"\nXDG_DOWNLOAD_DIR=\"$HOME/下载\"\nXDG_MUSIC_DIR=\"/m\"\n",
              home.path() / "下载"},
             {R"(XDG_DOWNLOAD_DIR="/mnt/my \"files\"")", "/mnt/my \"files\""},
             {R"(XDG_DOWNLOAD_DIR="relative")", fallback},
             {R"(XDG_DOWNLOAD_DIR="/unterminated)", fallback},
         }) {
        put_file(home.path() / ".config/user-dirs.dirs", lines);
        EXPECT_EQ(platform::downloads_dir(), folder);
    }
}

}  // namespace
}  // namespace orbiquill::test

/*
 * Follows the settings file from a first start through partial, damaged and unwritable states to
 * concurrent updates. load() builds a state from whatever lies in the temporary home, and update()
 * changes that state and saves it. The tests then compare the snapshot, the bytes on disk, the
 * names in the directory and the log, since these must agree after a success and stay as they were
 * after a failed save.
 */
#include <thread>

#include "config/state.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

using namespace config;
using testing::ElementsAre;
using testing::StartsWith;

// Compared byte for byte, so the key order, the indentation of two spaces and the lack of a final
// newline all count.
constexpr std::string_view kDefaultFile = R"({
  "theme": "system",
  "language": "en-US",
  "welcome_completed": false,
  "last_position": null,
  "conda": {
    "auto_activate": false,
    "default_environment": "base"
  },
  "gcloud": {
    "executable_path": "",
    "current_project": "",
    "active_account": "",
    "username": "",
    "organization_id": "",
    "organization_display_name": "",
    "organization_directory_customer_id": "",
    "organizations": []
  },
  "auto_check_update": true,
  "update_check_frequency": "weekly",
  "last_update_check_at": null
})";

// home is declared first because the paths below are computed from it.
class SettingsStore : public testing::Test {
protected:
    std::unique_ptr<GlobalConfigState> load() { return std::move(init_config_state().value()); }

    TempHome home;
    LogCapture log;
    const fs::path file = home.settings_file();
    const fs::path directory = file.parent_path();
    const fs::path damaged_copy = directory / "settings.json.damaged";
};

TEST_F(SettingsStore, AFirstStartWritesTheDefaults) {
    EXPECT_EQ(load()->snapshot(), AppSettings::defaults());
    EXPECT_EQ(file_content(file), kDefaultFile);
    EXPECT_THAT(log.lines(), ElementsAre("[config][INFO] 配置文件路径: " + file.string(),
                                         "[config][INFO] 未检测到配置文件，初始化默认配置",
                                         "[config][INFO] 配置已持久化: " + file.string()));
}

TEST_F(SettingsStore, APartialFileIsOnlyRewrittenByTheNextSave) {
    const std::string partial = R"({"theme":"dark","language":"fr-FR","stranger":1})";
    put_file(file, partial);
    const auto state = load();
    EXPECT_EQ(state->snapshot().update_check_frequency, "weekly");
    // Loading fills the gaps in memory only; the file keeps its bytes, unknown key included.
    EXPECT_EQ(file_content(file), partial);

    // Even an update that changes nothing writes the file, now with all nine top-level keys and
    // without the unknown one.
    ASSERT_THAT(state->update([](AppSettings&) {}), Succeeds());
    const auto saved = Json::parse(file_content(file));
    EXPECT_EQ(saved.size(), 9u);
    EXPECT_FALSE(saved.contains("stranger"));
}

TEST_F(SettingsStore, ADamagedFileIsKeptAsideAndReplacedByTheDefaults) {
    const std::string valid = R"({"theme":"dark","language":"fr-FR"})";
    // The length is given because the text contains zero bytes: nine characters of two bytes each,
    // low byte first, make 18. Further down, dropping the first byte and appending a zero turns
    // the pairs high byte first.
    const std::string utf16 = std::string("{\0\"\0t\0\"\0:\0\"\0\xE9\0\"\0}\0", 18);
    // Each damage keeps its own copy: the earliest is never overwritten.
    const std::vector<std::pair<std::string, std::string>> damages{
        {valid + " x", "settings.json.damaged"},
        {std::string(), "settings.json.damaged.1"},
        {"\xEF\xBB\xBF" + valid, "settings.json.damaged.2"},
        {std::string(R"({"theme":5})"), "settings.json.damaged.3"},
        {"\x9C\xF3\x01\xFF\xFE\x80\x00\xC3", "settings.json.damaged.4"},
        {"\xFF\xFE" + utf16, "settings.json.damaged.5"},
        {"\xFE\xFF" + utf16.substr(1) + '\0', "settings.json.damaged.6"},
        {utf16, "settings.json.damaged.7"},
    };
    // The passes build on each other: copies from earlier ones stay, so the first damage takes the
    // plain name and the next seven take .1 to .7.
    for (const auto& [damaged, copy] : damages) {
        SCOPED_TRACE(copy);
        log.clear();
        put_file(file, damaged);

        EXPECT_EQ(load()->snapshot(), AppSettings::defaults());
        EXPECT_EQ(file_content(file), kDefaultFile);
        EXPECT_EQ(file_content(directory / copy), damaged);
        // The copy is readable and writable by its owner alone.
        EXPECT_EQ(fs::status(directory / copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(log.count("[config][ERROR] 配置文件损坏，回滚到默认值: "), 1u);
        EXPECT_EQ(log.count((directory / copy).string()), 1u);
    }
    // The first copy is checked again after seven more damages, to show that none replaced it.
    EXPECT_EQ(file_content(damaged_copy), valid + " x");
}

TEST_F(SettingsStore, ADamagedFileStaysWhenItCannotBeKeptAside) {
    put_file(file, "{oops");
    put_file(damaged_copy, "");
    // Together with the plain name this occupies .1 to .999, a thousand names, and leaves none for
    // a copy. The damaged file must then stay, because writing the defaults would destroy its only
    // instance.
    for (int i = 1; i < 1000; ++i) put_file(fs::path(damaged_copy) += "." + std::to_string(i), "");

    EXPECT_EQ(load()->snapshot(), AppSettings::defaults());
    EXPECT_EQ(file_content(file), "{oops");
    EXPECT_EQ(log.count("[config][ERROR] 回滚写盘失败: "), 1u);
}

TEST_F(SettingsStore, LoadingFailsWithoutAUsableDirectory) {
    // A plain file sits where the directory should be, so it cannot be created.
    put_file(directory, "a file in the directory's place");
    EXPECT_THAT(init_config_state(), FailsWith(IsError(AppError::Kind::Config, StartsWith("无法创建配置目录: "))));

    // Without HOME the failure comes earlier, when the directory's path is worked out.
    const ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_THAT(init_config_state(),
                FailsWith(IsError(AppError::Kind::Config, StartsWith("无法解析应用配置目录 (app_config_dir): "))));
}

TEST_F(SettingsStore, AFailedSaveChangesNothingAndLeavesNoTemporaryFile) {
    const auto state = load();
    fs::remove(file);
    // A directory under the file's name lets the save get as far as the final replacement and fail
    // there.
    fs::create_directory(file);

    EXPECT_THAT(state->update([](AppSettings& settings) { settings.theme = "dark"; }),
                FailsWith(IsError(AppError::Kind::Config, StartsWith("替换配置文件失败: "))));
    // The new theme must not show in memory either, since a change counts only once it is saved.
    EXPECT_EQ(state->snapshot(), AppSettings::defaults());
    EXPECT_THAT(names_in(directory), ElementsAre("settings.json"));
}

TEST_F(SettingsStore, ConcurrentUpdatesLoseNothing) {
    const auto state = load();
    {
        // The threads are joined when this vector leaves the inner scope, before the result is
        // counted.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 16; ++i) {
            threads.emplace_back([&state] {
                // Each thread appends one entry. If two updates started from the same settings,
                // one entry would vanish and the total would fall below 16.
                EXPECT_THAT(state->update([](AppSettings& s) { s.gcloud.organizations.emplace_back(); }), Succeeds());
            });
        }
    }
    EXPECT_EQ(state->snapshot().gcloud.organizations.size(), 16u);
    EXPECT_EQ(load()->snapshot(), state->snapshot());
}

TEST_F(SettingsStore, TheCurrentProjectIsClearedOnlyByItsOwnId) {
    const auto state = load();
    // The id is stored with its blanks. Clearing ignores them in the comparison but respects case,
    // so "My-Project" clears nothing and still succeeds, while "my-project" matches.
    ASSERT_THAT(set_current_project_setting(*state, " my-project "), Succeeds());

    EXPECT_FALSE(clear_current_project_setting(*state, "My-Project").value().cleared);
    EXPECT_EQ(state->snapshot().gcloud.current_project, " my-project ");
    EXPECT_TRUE(clear_current_project_setting(*state, "my-project").value().cleared);
    EXPECT_EQ(state->snapshot().gcloud.current_project, "");
}

}  // namespace
}  // namespace orbiquill::test

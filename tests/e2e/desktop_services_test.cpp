// The real notifier and opener, against a private session bus and stand-in programs.
#include "support/headless.h"
#include "support/session_bus.h"

namespace orbiquill::test {
namespace {

using testing::HasSubstr;

class DesktopServices : public testing::Test {
protected:
    // Makes a script the user's file manager; it appends what it is asked to open to `opened`.
    void install_file_manager() {
        const auto script = home.path() / "file-manager";
        put_file(script, "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        put_file(home.path() / ".local/share/applications/files.desktop",
                 "[Desktop Entry]\nType=Application\nName=Files\nExec=" + script.string() + " %f\n");
        put_file(home.path() / ".config/mimeapps.list", "[Default Applications]\ninode/directory=files.desktop\n");
    }

    bool file_manager_opens(const fs::path& directory) {
        return eventually([&] { return read_file(opened).value_or("").ends_with(directory.string() + "\n"); });
    }

    TempHome home;
    SessionBus bus{home};
    const fs::path opened = home.path() / "opened";
};

TEST_F(DesktopServices, NotifiesAndRevealsThroughTheSessionsServices) {
    Child services({built_program("fake_desktop_services")});
    ASSERT_EQ(services.read_line(), "ready");
    Headless host;

    EXPECT_THAT(host.call("show_system_notification", {{"title", " Task <1> "}, {"body", "<b>a</b> & b"}}), Succeeds());
    EXPECT_EQ(services.read_line(),
              "Notify('Orbiquill', 0, 'com.ortwell.orbiquill', 'Task <1>', "
              "'&lt;b&gt;a&lt;/b&gt; &amp; b', [], {}, -1)");

    const std::string archive = host.call("export_logs").value();
    EXPECT_EQ(services.read_line(), "ShowItems(['file://" + archive + "'], '')");
}

TEST_F(DesktopServices, WithoutThemFoldersOpenInTheDefaultFileManager) {
    install_file_manager();
    Headless host;

    EXPECT_THAT(host.call("open_log_dir"), Succeeds());
    EXPECT_TRUE(file_manager_opens(home.log_dir()));
    EXPECT_THAT(host.call("export_logs"), Succeeds());
    EXPECT_TRUE(file_manager_opens(home.path() / "Downloads"));
    EXPECT_THAT(host.call("show_system_notification", {{"title", "Done"}, {"body", ""}}),
                FailsWith(IsJson(HasSubstr("系统通知失败: "))));
}

}  // namespace
}  // namespace orbiquill::test

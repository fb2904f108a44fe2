// A running desktop application. Create a TempHome and a Screen first.
#pragma once

#include "support/printers.h"
#include "support/recorders.h"
#include "window/screen.h"

namespace orbiquill::test {

class DesktopApp {
public:
    // With the real interface.
    DesktopApp();
    // With a page that runs `script` as the body of an async function, after test_page.js; `program` is the
    // orbiquill-test-page to run, by default the one built.
    explicit DesktopApp(const std::string& script, const std::vector<std::string>& arguments = {},
                        const fs::path& program = {});
    // Ends the process with SIGTERM, and expects status 0, unless the test has called wait().
    ~DesktopApp();

    // Reads on to the next log record that contains the text, and returns what follows that text.
    std::string await_log(std::string_view text);
    // The next value that a page gives to report().
    Json next_report() { return Json::parse(await_log("[webview][INFO] report ")); }

    pid_t pid() const { return process_.pid(); }
    // The exit status, once the process and its helpers have ended.
    int wait();

private:
    std::optional<ScopedEnv> script_;
    Child process_;
    bool ended_ = false;
};

// Writes the default settings with one of them changed.
void store_setting(const TempHome& home, const char* key, const Json& value);

class DesktopTest : public testing::Test {
protected:
    Json stored_settings() const { return Json::parse(file_content(home.settings_file())); }
    // Starting from the defaults.
    void store_setting(const char* key, const Json& value) const { test::store_setting(home, key, value); }

    TempHome home;
    Screen screen;
};

}  // namespace orbiquill::test

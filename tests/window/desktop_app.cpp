/*
 * Runs the application or its test page as a child process, follows it through the lines it
 * prints, and ends it with a signal.
 */
#include "window/desktop_app.h"

#include <signal.h>

#include "config/models.h"
#include "json/codec.h"

namespace orbiquill::test {
namespace {

std::vector<std::string> test_page_with(std::vector<std::string> arguments, const fs::path& program) {
    arguments.insert(arguments.begin(),
                     program.empty() ? std::string(built_program("orbiquill-test-page")) : program.string());
    return arguments;
}

}  // namespace

DesktopApp::DesktopApp() : process_({built_program("orbiquill")}) {}

// script_ is declared before process_, so the variable is already set when the child starts and
// inherits it.
DesktopApp::DesktopApp(const std::string& script, const std::vector<std::string>& arguments, const fs::path& program)
    : script_(std::in_place, "ORBIQUILL_TEST_SCRIPT", script), process_(test_page_with(arguments, program)) {}

DesktopApp::~DesktopApp() {
    if (ended_) return;
    kill(pid(), SIGTERM);
    EXPECT_NO_THROW(EXPECT_EQ(wait(), 0));
}

// Lines passed over are consumed, so texts have to be awaited in the order they are logged.
std::string DesktopApp::await_log(std::string_view text) {
    while (const auto line = process_.read_line()) {
        if (const auto found = line->find(text); found != std::string::npos) return line->substr(found + text.size());
    }
    throw std::runtime_error("the application ended without logging " + std::string(text));
}

int DesktopApp::wait() {
    // Set first, so that the destructor neither signals nor waits again, even if this throws.
    ended_ = true;
    while (process_.read_line()) continue;
    return process_.wait();
}

void store_setting(const TempHome& home, const char* key, const Json& value) {
    auto settings = json::encode(config::AppSettings{});
    // at() throws for a key that the defaults lack, so a misspelt name fails the test.
    settings.at(key) = value;
    put_file(home.settings_file(), json::to_pretty(settings));
}

}  // namespace orbiquill::test

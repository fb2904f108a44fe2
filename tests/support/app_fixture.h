// The fixture for tests that need an application in this process.
#pragma once

#include "commands/call.h"
#include "lifecycle/main_window.h"
#include "support/fake_desktop.h"
#include "support/printers.h"
#include "support/recorders.h"
#include "support/temp_home.h"

namespace orbiquill {
class CommandRegistry;
}

namespace orbiquill::test {

// Dispatches a call and waits for its answer.
Reply invoke_on(const CommandRegistry& commands, App& app, std::string command, Json args = Json::object());

class AppTest : public testing::Test {
protected:
    AppTest();
    ~AppTest() override;

    // Runs the real setup, then forgets what it logged and emitted.
    void start();

    // Calls a command of the real table.
    Reply invoke(std::string command, Json args = Json::object());

    TempHome home;
    LogCapture log;
    std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    lifecycle::WindowlessMainWindow windowless;
    App app{notifier, opener};
    EventRecorder events{app};
};

}  // namespace orbiquill::test

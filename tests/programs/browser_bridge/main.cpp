// orbiquill-browser-bridge: the application with a browser in place of its windows, for tests. See docs/bridge.md.
#include "logs/log.h"
#include "platform/system.h"
#include "programs/browser_bridge/browser_host.h"
#include "setup.h"
#include "shell/glib_loop.h"

int main(int argc, char** argv) {
    using namespace orbiquill;
    prepare_process();
    // The desktop takes standard output before logging is set up, since its JSON lines are what a
    // test reads there.
    const auto desktop = std::make_shared<test::RecordingDesktop>(platform::take_standard_output());
    logs::init_file_logging();
    const auto context = shell::build_generated_context(shell::embedded_interface());

    shell::GlibLoop loop;
    lifecycle::WindowlessMainWindow main_window;
    App app(desktop, desktop);
    app.set_main_window(&main_window);
    // Declared last and so destroyed first, while the application, loop and desktop it refers to
    // still exist.
    test::BrowserHost host(app, context, loop, *desktop);
    host.create_configured_windows();
    setup_app_or_exit(app, std::vector<std::string>(argv, argv + argc));
    // Printed only after the setup, so a test that waits for this line finds the application
    // ready.
    desktop->record({{"url", host.url_of(std::string(shell::kMainWindowLabel))}});

    const auto ending = loop.run();
    // A restart is only recorded; the process still ends.
    if (ending.restart) desktop->record({{"action", "restart"}});
    shut_down(app, ending.exit_status);
    return ending.exit_status;
}

// orbiquill-headless: the application without its window. Standard output carries only the protocol of JsonLinesHost;
// the console log goes to standard error.
#include <iostream>

#include "command_table.h"
#include "headless/json_lines_host.h"
#include "lifecycle/main_window.h"
#include "logs/log.h"
#include "platform/system.h"
#include "setup.h"

int main(int argc, char** argv) {
    using namespace orbiquill;
    prepare_process();
    std::FILE* protocol = platform::take_standard_output();
    logs::init_file_logging();

    lifecycle::WindowlessMainWindow window;
    App app;
    app.set_main_window(&window);
    setup_app_or_exit(app, std::vector<std::string>(argv, argv + argc));

    JsonLinesHost host(app, command_table(), protocol);
    host.serve(std::cin);
    shut_down(app);
}

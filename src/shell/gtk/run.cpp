#include "shell/gtk/run.h"

#include <clocale>

#include "identity.h"
#include "lifecycle/open_files.h"
#include "platform/single_instance.h"
#include "platform/system.h"
#include "setup.h"
#include "shell/glib_loop.h"
#include "shell/gtk/desktop_host.h"
#include "shell/log.h"
#include "util/files.h"

namespace orbiquill::shell {
namespace {

void open_display() {
    // The desktop finds a window's launcher and icon by this name.
    const std::string identifier(kAppIdentifier);
    g_set_prgname(identifier.c_str());
    g_set_application_name(std::string(kProductName).c_str());
    if (!gtk_init_check(nullptr, nullptr)) fail_to_start("cannot open the display");
    // GTK has adopted the user's locale, but numbers in files and in tools' output keep their decimal point.
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace

int run(const std::vector<std::string>& argv, AssetTable assets) {
    prepare_process();
    // Answers are built on worker threads; what a large one took must not stay in that thread's heap.
    platform::return_large_blocks_at_once();
    // Now, while the file is still the one that runs: an update replaces it.
    const auto program = platform::executable_path();
    GlibLoop loop;
    App app;

    std::error_code no_directory;
    const auto claim = platform::claim_single_instance({argv, fs::current_path(no_directory)}, [&](auto launch) {
        loop.dispatch_to_main([&app, launch] { lifecycle::on_second_instance(app, launch.argv, launch.cwd); });
    });
    if (!claim) fail_to_start(claim.error());
    if (!*claim) return 0;

    logs::init_file_logging();
    const auto context = build_generated_context(assets);
    open_display();
    DesktopHost host(app, context, loop);
    host.create_configured_windows();
    setup_app_or_exit(app, argv);

    const auto ending = loop.run();
    (*claim)->stop_receiving();
    host.hide_windows();
    shut_down(app, ending.exit_status, [&] {
        if (ending.restart) logs::error(kLogTarget, "重启失败: {}", platform::replace_process(program).message());
    });
    return ending.exit_status;
}

}  // namespace orbiquill::shell

/*
 * Runs dispatched work and signal handlers as sources of GLib's default main context. Quitting
 * only stores the ending, which the loop checks between iterations.
 */
#include "shell/glib_loop.h"

#include <glib-unix.h>

#include <utility>

namespace orbiquill::shell {

GlibLoop::GlibLoop() {
    const auto on_signal = [](gpointer self) -> gboolean {
        static_cast<GlibLoop*>(self)->quit({});
        return G_SOURCE_CONTINUE;
    };
    for (const int number : {SIGINT, SIGTERM}) g_unix_signal_add(number, on_signal, this);
}

// The signal sources have this object as their user data; queued work has its own and is not
// removed here.
GlibLoop::~GlibLoop() {
    while (g_source_remove_by_user_data(this)) continue;
}

void GlibLoop::dispatch_to_main(std::function<void()> work, std::chrono::milliseconds delay) {
    using Work = std::function<void()>;
    const auto run = [](gpointer queued) -> gboolean {
        // Taken out, so that what it holds is released here and not on whichever thread drops the source.
        std::exchange(*static_cast<Work*>(queued), {})();
        return G_SOURCE_REMOVE;
    };
    const auto release = [](gpointer queued) { delete static_cast<Work*>(queued); };
    // Even without a delay the work waits for a turn of the loop. The release function frees it
    // whether it ran or not.
    g_timeout_add_full(G_PRIORITY_DEFAULT, delay.count(), run, new Work(std::move(work)), release);
}

Ending GlibLoop::run() {
    while (!ending_) g_main_context_iteration(nullptr, TRUE);
    return *ending_;
}

}  // namespace orbiquill::shell

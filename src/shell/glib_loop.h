#pragma once

#include <optional>

#include "shell/event_loop.h"

namespace orbiquill::shell {

// GLib's default main context, on which GTK runs. One per process; from its creation, SIGINT and SIGTERM make it quit.
class GlibLoop final : public EventLoop {
public:
    GlibLoop();
    GlibLoop(const GlibLoop&) = delete;
    ~GlibLoop() override;

    void dispatch_to_main(std::function<void()> work, std::chrono::milliseconds delay = {}) override;
    void quit(Ending ending) override { ending_ = ending; }

    Ending run();

private:
    std::optional<Ending> ending_;
};

}  // namespace orbiquill::shell

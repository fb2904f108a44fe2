// The main thread's loop.
#pragma once

#include <chrono>
#include <functional>

namespace orbiquill::shell {

// How the application was asked to end.
struct Ending {
    int exit_status = 0;
    bool restart = false;
};

class EventLoop {
public:
    virtual ~EventLoop() = default;

    // The one way to the main thread, from any thread. The work never runs at once; without a delay it runs in the
    // order in which it was dispatched.
    virtual void dispatch_to_main(std::function<void()> work, std::chrono::milliseconds delay = {}) = 0;
    // Main thread only.
    virtual void quit(Ending ending) = 0;
};

}  // namespace orbiquill::shell

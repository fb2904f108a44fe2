// What the desktop application and the browser-test bridge have in common: the windows by label, the calls of their
// pages and the events that go to them. Main thread only.
#pragma once

#include <map>
#include <memory>

#include "commands/registry.h"
#include "shell/context.h"
#include "shell/event_router.h"
#include "shell/window.h"

namespace orbiquill::shell {

// Where a call comes from. The host knows this by itself; none of it is read from the call.
struct Caller {
    std::string window_label;
    PageId page;
    Origin origin;
};

class Host {
public:
    // Receives the JSON text of wrap_reply(), once, on the main thread, to keep: a reply may be large.
    using Answer = std::function<void(std::string reply)>;

    // The application's background work must have been shut down before the host goes away.
    Host(App& app, const CommandRegistry& commands, const Context& context, EventLoop& loop);
    virtual ~Host() = default;

    // Serves the JSON text {"command": …, "args": {…}}. Events that came before the answer reach the page before it.
    void invoke(const Caller& caller, std::string_view request, Answer answer);

    // Those of the application's configuration; a failure is fatal.
    void create_configured_windows();
    [[nodiscard]] platform::Outcome<> create_window(const WindowConfig& config);
    // Takes effect in a later turn of the loop. The application ends with its last window.
    void close_window(const std::string& label);
    void announce_resize(const std::string& label, int width, int height);

    // Null when there is none.
    Window* find_window(const std::string& label) const;
    std::vector<std::string> window_labels() const;
    virtual std::optional<Monitor> primary_monitor() = 0;

    App& app() { return app_; }
    const Context& context() const { return context_; }
    EventLoop& loop() { return loop_; }
    EventRouter& events() { return events_; }

protected:
    // The configuration's `url` begins with a slash.
    virtual std::unique_ptr<Window> make_window(const WindowConfig& config) = 0;
    // For a subclass's destructor, while what its windows use is still there.
    void destroy_windows() { windows_.clear(); }

private:
    void dispatch(const Caller& caller, const Call& call);
    void remove_window(const std::string& label);

    App& app_;
    const CommandRegistry& commands_;
    const Context& context_;
    EventLoop& loop_;
    EventRouter events_;
    std::map<std::string, std::unique_ptr<Window>> windows_;
    Subscription app_events_;
    Subscription log_records_;
};

}  // namespace orbiquill::shell

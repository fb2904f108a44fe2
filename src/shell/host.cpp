/*
 * Carries a page's request from JSON text to its answer, and keeps the windows by label. invoke()
 * decodes the request and wraps the answer in a responder; dispatch() asks the access rules, then
 * offers the call to the shell's operations, the updater and the command registry, in that order.
 * Whichever thread responds, the reply goes back through the main thread. Application events and
 * log records take the other way, into the event router that serves the pages.
 */
#include "shell/host.h"

#include <utility>

#include "logs/log.h"
#include "logs/redact.h"
#include "platform/system.h"
#include "shell/operations.h"
#include "updater/updater.h"
#include "util/text.h"

namespace orbiquill::shell {
namespace {

// Once a request larger than this has been answered, what it took from the heap is handed back to the system.
constexpr std::size_t kLargeRequestBytes = 1 << 20;

struct Request {
    std::string command;
    Json args = Json::object();
};

void describe(json::RecordSchema<Request>& schema) {
    schema.named("Request", "orbiquill_lib::shell");
    schema.field("command", &Request::command);
    schema.field("args", &Request::args).defaulted();
}

Json log_payload(const logs::Record& record) {
    return {{"level", text::to_ascii_lower(logs::level_name(record.level))}, {"message", record.line}};
}

}  // namespace

// Both subscriptions publish into events_, so the order of the members in the header matters:
// events_ is built before them and destroyed after them.
Host::Host(App& app, const CommandRegistry& commands, const Context& context, EventLoop& loop)
    : app_(app),
      commands_(commands),
      context_(context),
      loop_(loop),
      events_(loop),
      app_events_(app.listen([this](std::string_view event, const Json& payload) { events_.publish(event, payload); })),
      log_records_(
          logs::listen([this](const logs::Record& record) { events_.publish("log://log", log_payload(record)); })) {}

void Host::invoke(const Caller& caller, std::string_view request, Answer answer) {
    // The responder is copied to other threads, but what `answer` holds belongs to this one: it is moved back whole.
    Responder respond = [this, page = caller.page, held = std::make_shared<Answer>(std::move(answer)),
                         large = request.size() > kLargeRequestBytes](Reply reply) {
        // The JSON text is made in the capture, on the thread that responds, which leaves the main
        // thread only the delivery. The exchange empties the shared holder, so a responder serves
        // for one reply.
        loop_.dispatch_to_main([this, page, large, answer = std::exchange(*held, {}),
                                text = json::to_compact(wrap_reply(std::move(reply)))]() mutable {
            events_.flush(page);
            answer(std::move(text));
            if (large) platform::release_free_memory();
        });
    };
    auto decoded = json::decode_text<Request>(request);
    if (!decoded) return respond(reject("invalid request: " + decoded.error()));
    dispatch(caller, {std::move(decoded->command), std::move(decoded->args), std::move(respond)});
}

// The access check comes first, so a refused command reaches no handler. The shell and the updater
// return false for a command that is not theirs, and only then does the registry get it.
void Host::dispatch(const Caller& caller, const Call& call) {
    if (!context_.access.admits(call.command, caller.window_label, caller.origin)) {
        call.respond(reject(fmt::format("Command {} not allowed by ACL", logs::echo_input(call.command))));
    } else if (!run_shell_operation(*this, caller, call) && !updater::serve_updater_call(app_, call)) {
        commands_.dispatch(app_, call);
    }
}

void Host::create_configured_windows() {
    for (const auto& window : context_.config.windows) {
        if (const auto created = create_window(window); !created) fail_to_start(created.error());
    }
}

platform::Outcome<> Host::create_window(const WindowConfig& config) {
    if (windows_.contains(config.label)) {
        return tl::unexpected(fmt::format("a window with label `{}` already exists", config.label));
    }
    // A colon could give the address a scheme and `//` a host, so `https:...` and `//name/x` are
    // both refused. A colon counts anywhere in the url, even in a query.
    if (config.url.find(':') != std::string::npos || config.url.starts_with("//")) {
        return tl::unexpected(fmt::format("`{}` is not a page of the application", config.url));
    }
    auto normalised = config;
    // `settings.html` becomes `/settings.html`, and an empty url becomes `/`.
    if (!config.url.starts_with('/')) normalised.url = '/' + config.url;
    windows_.emplace(config.label, make_window(normalised));
    events_.publish("window://created", {{"label", config.label}});
    return {};
}

void Host::close_window(const std::string& label) {
    // The label is captured by value, as the task may run after the caller's string is gone.
    loop_.dispatch_to_main([this, label] { remove_window(label); });
}

void Host::remove_window(const std::string& label) {
    // Two closes of one window may be queued; the second finds nothing and ends here.
    if (!windows_.contains(label)) return;
    // The close handler runs, and the application's main window is cleared, before erase()
    // destroys the window.
    if (auto* main = app_.main_window(); main && label == kMainWindowLabel) {
        if (main->on_close_requested) main->on_close_requested();
        app_.set_main_window(nullptr);
    }
    windows_.erase(label);
    events_.publish("window://destroyed", {{"label", label}});
    if (windows_.empty()) loop_.quit({});
}

void Host::announce_resize(const std::string& label, int width, int height) {
    events_.publish("window://resized", {{"label", label}, {"width", width}, {"height", height}});
}

Window* Host::find_window(const std::string& label) const {
    const auto found = windows_.find(label);
    return found == windows_.end() ? nullptr : found->second.get();
}

std::vector<std::string> Host::window_labels() const {
    std::vector<std::string> labels;
    // The labels come out sorted, as windows_ is an ordered map.
    for (const auto& entry : windows_) labels.push_back(entry.first);
    return labels;
}

}  // namespace orbiquill::shell

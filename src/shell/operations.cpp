/*
 * Answers the calls that the shell handles itself, such as events, windows, log lines and links.
 * run_shell_operation() looks the command up in kOperations, bundles host, caller and call into an
 * Invocation and runs the function it found. That function reads its arguments through the
 * Invocation, acts on the host and returns a Json value or an error text, which becomes the one
 * resolve or reject. A bad argument or an unknown window ends the function early with its error
 * text.
 */
#include "shell/operations.h"

#include "logs/log.h"
#include "logs/redact.h"
#include "util/text.h"

namespace orbiquill::shell {
namespace {

using platform::Outcome;
using Value = Outcome<Json>;  // or the text that rejects the call

// Holds references only and lives as long as one operation runs, so nothing may keep it for later
// work.
struct Invocation {
    template <class T>
    Outcome<T> argument(std::string_view key) const {
        return decode_argument<T>(call.command, call.args, key);
    }

    // The window that the call names, else the one that it comes from.
    Outcome<std::string> window_label() const {
        OQ_TRY_ASSIGN(const auto named, argument<std::optional<std::string>>("label"));
        // `label` is optional: a page that leaves it out means its own window.
        auto label = named.value_or(caller.window_label);
        if (!host.find_window(label))
            return tl::unexpected(fmt::format("window `{}` not found", logs::echo_input(label)));
        return label;
    }

    Outcome<Window*> window() const {
        // The label has just been looked up, so the pointer is not null when there is a value.
        return window_label().map([this](const std::string& label) { return host.find_window(label); });
    }

    Host& host;
    const Caller& caller;
    const Call& call;
};

// Operations with nothing to report call this without an argument and so answer null.
Value value(Json result = nullptr) {
    return Value(tl::in_place, std::move(result));
}

Value listen(const Invocation& in) {
    OQ_TRY_ASSIGN(auto event, in.argument<std::string>("event"));
    // The subscription belongs to the page that calls, as the host knows it, not to one named in
    // the arguments. unlisten() passes the same page along with the number.
    return value(in.host.events().listen(in.caller.page, std::move(event)));
}

Value unlisten(const Invocation& in) {
    OQ_TRY_ASSIGN(const auto subscription, in.argument<std::uint64_t>("eventId"));
    in.host.events().unlisten(in.caller.page, subscription);
    return value();
}

Value emit(const Invocation& in) {
    OQ_TRY_ASSIGN(const auto event, in.argument<std::string>("event"));
    // The event goes to the application, whose events the host passes on to its router. A call
    // without `payload` sends null.
    OQ_TRY(in.host.app().emit(event, in.call.args.value("payload", Json())));
    return value();
}

// Turns a window method without arguments or result into a function of the table's type, so that
// each such operation needs only an entry in kOperations.
template <void (Window::*Action)()>
Value act_on_window(const Invocation& in) {
    OQ_TRY_ASSIGN(Window* const window, in.window());
    (window->*Action)();
    return value();
}

Value close(const Invocation& in) {
    OQ_TRY_ASSIGN(const auto label, in.window_label());
    // Closing goes by label, not by pointer, because the window is removed in a later turn of the
    // loop and may be gone by then.
    in.host.close_window(label);
    return value();
}

Value is_maximized(const Invocation& in) {
    OQ_TRY_ASSIGN(Window* const window, in.window());
    return value(window->is_maximized());
}

Value set_title(const Invocation& in) {
    OQ_TRY_ASSIGN(Window* const window, in.window());
    // The new title comes under the key `value`, while `label` may name the window.
    OQ_TRY_ASSIGN(const auto title, in.argument<std::string>("value"));
    window->set_title(title);
    return value();
}

// Gives a monitor the shape that the page receives, shared by the current and the primary monitor.
// Null stands for no monitor.
Value monitor_value(const std::optional<Monitor>& monitor) {
    if (!monitor) return value();
    const auto& area = monitor->area;
    return value({{"name", monitor->name},
                  {"position", {{"x", area.x}, {"y", area.y}}},
                  {"size", {{"width", area.width}, {"height", area.height}}},
                  {"scaleFactor", monitor->scale_factor}});
}

Value current_monitor(const Invocation& in) {
    OQ_TRY_ASSIGN(Window* const window, in.window());
    return monitor_value(window->current_monitor());
}

Value create_webview_window(const Invocation& in) {
    OQ_TRY_ASSIGN(const auto options, in.argument<WindowConfig>("options"));
    // A label already in use or a url outside the application comes back as an error text and
    // rejects the call.
    OQ_TRY(in.host.create_window(options));
    return value();
}

Value open_url(const Invocation& in) {
    OQ_TRY_ASSIGN(const auto url, in.argument<std::string>("url"));
    OQ_TRY_ASSIGN(const auto program, in.argument<std::optional<std::string>>("with"));
    // Only ever the user's own handler: a page must not choose what runs.
    if (program)
        return tl::unexpected(
            fmt::format("Not allowed to open url {} with {}", logs::echo_input(url), logs::echo_input(*program)));
    // The access rules admit addresses separately from commands, so a page that may call this
    // operation can still be refused a particular url.
    if (!in.host.context().access.admits_url(url))
        return tl::unexpected("Not allowed to open url " + logs::echo_input(url));
    OQ_TRY(in.host.app().opener().open_url(url));
    return value();
}

Value exit(const Invocation& in) {
    OQ_TRY_ASSIGN(const auto code, in.argument<std::optional<int>>("code"));
    // A call without `code` ends the application with status 0.
    in.host.loop().quit({.exit_status = code.value_or(0)});
    return value();
}

Value restart(const Invocation& in) {
    in.host.loop().quit({.restart = true});
    return value();
}

Value log(const Invocation& in) {
    using enum logs::Level;
    OQ_TRY_ASSIGN(const auto name, in.argument<std::string>("level"));
    OQ_TRY_ASSIGN(const auto message, in.argument<std::string>("message"));
    // Letter case is ignored, so two spellings that differ only in case pick the same level. A
    // name that matches none of the five falls through to the rejection below.
    for (const auto level : {Trace, Debug, Info, Warn, Error}) {
        if (!text::equals_ignore_ascii_case(name, logs::level_name(level))) continue;
        logs::write(level, "webview", message);
        return value();
    }
    return tl::unexpected(
        invalid_args_text(in.call.command, "level", fmt::format("unknown level `{}`", logs::echo_input(name))));
}

// Commands by their full name. An operation is reachable only through an entry here; a name that
// is absent goes on to the updater and the registry. The lambdas capture nothing, as the entries
// are plain function pointers.
const std::map<std::string_view, Value (*)(const Invocation&)> kOperations{
    {"plugin:event|emit", emit},
    {"plugin:event|listen", listen},
    {"plugin:event|unlisten", unlisten},
    {"plugin:log|log", log},
    // The desktop's notification service asks no permission.
    {"plugin:notification|is_permission_granted", [](const Invocation&) { return value(true); }},
    {"plugin:notification|request_permission", [](const Invocation&) { return value("granted"); }},
    {"plugin:opener|open_url", open_url},
    {"plugin:process|exit", exit},
    {"plugin:process|restart", restart},
    {"plugin:webview|create_webview_window", create_webview_window},
    {"plugin:window|close", close},
    {"plugin:window|current_monitor", current_monitor},
    {"plugin:window|get_all_windows", [](const Invocation& in) { return value(in.host.window_labels()); }},
    {"plugin:window|hide", act_on_window<&Window::hide>},
    {"plugin:window|is_maximized", is_maximized},
    {"plugin:window|minimize", act_on_window<&Window::minimize>},
    {"plugin:window|primary_monitor", [](const Invocation& in) { return monitor_value(in.host.primary_monitor()); }},
    {"plugin:window|set_focus", act_on_window<&Window::set_focus>},
    {"plugin:window|set_title", set_title},
    {"plugin:window|show", act_on_window<&Window::show>},
    {"plugin:window|start_dragging", act_on_window<&Window::start_dragging>},
    {"plugin:window|toggle_maximize", act_on_window<&Window::toggle_maximize>},
    {"plugin:window|unminimize", act_on_window<&Window::unminimize>},
};

}  // namespace

bool run_shell_operation(Host& host, const Caller& caller, const Call& call) {
    const auto operation = kOperations.find(call.command);
    // Returning before the responder is used leaves the call whole for the next handler.
    if (operation == kOperations.end()) return false;
    auto result = operation->second({host, caller, call});
    call.respond(result ? resolve(std::move(*result)) : reject(std::move(result.error())));
    return true;
}

}  // namespace orbiquill::shell

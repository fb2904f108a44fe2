/*
 * Runs the application's interface in an ordinary browser: files go out over loopback HTTP, calls
 * and events over WebSockets. A page loads the transport script and connects; check_handshake lets
 * it in, accept ties the socket to a window, receive dispatches its calls, and forget clears up
 * when the socket closes. Window operations are recorded on the desktop. The connection whose call
 * is running is kept in calling_, so that a window opened by the call can be shown by that page.
 */
#include "programs/browser_bridge/browser_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <random>

#include "command_table.h"
#include "json/json.h"
#include "shell/page_script.h"
#include "util/text.h"

namespace orbiquill::embedded {
std::string_view socket_channel_js();
}  // namespace orbiquill::embedded

namespace orbiquill::test {
namespace {

constexpr const char* kSocketPath = "/__bridge/socket";
constexpr std::string_view kScriptPath = "/__bridge/transport.js";
// A larger message is answered with an error. The socket reads a few times as much before it gives up and closes.
constexpr std::size_t kMaxMessageBytes = 64 << 20;
// A message between 64 MiB and 256 MiB therefore still reaches receive and gets its error reply.
constexpr guint64 kMaxSocketMessageBytes = 4 * guint64{kMaxMessageBytes};

// Four values of 32 bits, each padded to eight digits, give 32 hexadecimal digits.
std::string random_token() {
    std::random_device source;
    return fmt::format("{:08x}{:08x}{:08x}{:08x}", source(), source(), source(), source());
}

std::optional<std::string> query_value(SoupServerMessage* message, const char* key) {
    // The query is null when the address has none. The value belongs to the table, which is freed
    // on return, so the result is a copy.
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    g_autoptr(GHashTable) values = soup_form_decode(query ? query : "");
    const auto* value = static_cast<const char*>(g_hash_table_lookup(values, key));
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void send(SoupWebsocketConnection* socket, const std::string& text) {
    // A reply can come after its page has gone, and libsoup accepts text only on an open socket.
    if (soup_websocket_connection_get_state(socket) != SOUP_WEBSOCKET_STATE_OPEN) return;
    soup_websocket_connection_send_text(socket, text.c_str());
}

// The script goes first in the head so that it runs before the page's own scripts. A page without
// a literal <head> stays unchanged.
void add_transport_script(std::string& html) {
    constexpr std::string_view kHead = "<head>";
    if (const auto head = html.find(kHead); head != std::string::npos) {
        html.insert(head + kHead.size(), fmt::format("<script src=\"{}\"></script>", kScriptPath));
    }
}

// The page numbers its calls; whatever else it sends as an id comes back as a string.
Json id_of(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The number must take up the whole text: "12" becomes 12, but "12a" stops at the a and stays
    // a string, as does an empty id.
    if (error == std::errc() && end == text.data() + text.size()) return number;
    return text::to_utf8_lossy(text);
}

}  // namespace

// A window without a surface of its own: operations become records, and the maximised state is
// only a flag. It refers to its host, which must outlive it.
class BrowserHost::BrowserWindow final : public shell::Window {
public:
    BrowserWindow(BrowserHost& host, shell::WindowConfig config) : host_(host), config_(std::move(config)) {}

    ~BrowserWindow() override {
        record("close");
        // Tells the pages of this window to close. When a closed page was the cause, its
        // connection is still listed, but send passes over the closed socket.
        for (const auto& connection : host_.connections_) {
            if (connection.caller.window_label == config_.label) send(connection.socket.get(), R"({"close":true})");
        }
    }

    void minimize() override { record("minimize"); }
    void unminimize() override { record("unminimize"); }
    void show() override { record("show"); }
    void hide() override { record("hide"); }
    void set_focus() override { record("set_focus"); }
    void start_dragging() override { record("start_dragging"); }
    bool is_maximized() override { return maximized_; }
    std::optional<shell::Monitor> current_monitor() override { return RecordingDesktop::monitor(); }

    void set_title(const std::string& title) override {
        host_.desktop_.record({{"action", "set_title"}, {"window", config_.label}, {"title", title}});
    }

    void toggle_maximize() override {
        record("toggle_maximize");
        maximized_ = !maximized_;
        const auto screen = RecordingDesktop::monitor().area;
        // No real window changes size here, so the host has to announce it: the whole screen, 1920
        // by 1080, when maximised, otherwise the configured size but not less than the minimum.
        host_.announce_resize(config_.label, maximized_ ? screen.width : std::max(config_.width, config_.min_width),
                              maximized_ ? screen.height : std::max(config_.height, config_.min_height));
    }

private:
    void record(const char* action) { host_.desktop_.record({{"action", action}, {"window", config_.label}}); }

    BrowserHost& host_;
    shell::WindowConfig config_;
    bool maximized_ = false;
};

BrowserHost::BrowserHost(App& app, const shell::Context& context, shell::EventLoop& loop, RecordingDesktop& desktop)
    : Host(app, command_table(), context, loop), desktop_(desktop), token_(random_token()) {
    g_autoptr(GError) error = nullptr;
    // Port 0 lets the system pick a free one, which is then read back for the origin.
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        throw std::runtime_error(error->message);
    }
    g_autoslist(GUri) uris = soup_server_get_uris(server_);
    origin_ = fmt::format("http://127.0.0.1:{}", g_uri_get_port(static_cast<GUri*>(uris->data)));

    const auto on_request = [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
        static_cast<BrowserHost*>(self)->serve_file(message);
    };
    const auto on_handshake = [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
        static_cast<BrowserHost*>(self)->check_handshake(message);
    };
    const auto on_socket = [](SoupServer*, SoupServerMessage* message, const char*, SoupWebsocketConnection* socket,
                              gpointer self) { static_cast<BrowserHost*>(self)->accept(message, socket); };
    soup_server_add_handler(server_, nullptr, on_request, this, nullptr);
    // The early handler runs before the upgrade to a WebSocket, so a status set there refuses the
    // handshake.
    soup_server_add_early_handler(server_, kSocketPath, on_handshake, this, nullptr);
    soup_server_add_websocket_handler(server_, kSocketPath, nullptr, nullptr, on_socket, this, nullptr);
}

BrowserHost::~BrowserHost() {
    // Windows go first, because their destructor still uses the connections and the desktop.
    destroy_windows();
    // The handlers hold the address of a list element, and a reply still pending may keep the
    // socket alive longer than that element.
    for (auto& connection : connections_) g_signal_handlers_disconnect_by_data(connection.socket.get(), &connection);
    g_object_unref(server_);
}

std::string BrowserHost::url_of(const std::string& label, const std::string& path) const {
    // The encoding escapes the values, so a label may hold characters that are special in a query.
    g_autofree char* query = soup_form_encode("token", token_.c_str(), "window", label.c_str(), nullptr);
    return fmt::format("{}{}?{}", origin_, path, query);
}

std::unique_ptr<shell::Window> BrowserHost::make_window(const shell::WindowConfig& config) {
    // The server cannot open a tab itself, so it asks the page whose call is running. Outside a
    // call, as at the start, no order is sent and the page has to be opened by its address.
    if (calling_) {
        const Json order{
            {"open", url_of(config.label, config.url)}, {"width", config.width}, {"height", config.height}};
        send(calling_->socket.get(), json::to_compact(order));
    }
    return std::make_unique<BrowserWindow>(*this, config);
}

void BrowserHost::serve_file(SoupServerMessage* message) {
    const char* path = g_uri_get_path(soup_server_message_get_uri(message));
    // The script's path is compared first, so an asset of that name would not be served.
    auto asset = path == kScriptPath
                     ? shell::Asset{shell::page_script(embedded::socket_channel_js()), "text/javascript"}
                     : shell::resolve_asset(context().assets, path);
    if (!asset) return soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);

    if (std::string_view(asset->content_type) == "text/html") add_transport_script(asset->content);
    soup_message_headers_append(soup_server_message_get_response_headers(message), "Content-Security-Policy",
                                shell::kContentSecurityPolicy);
    // The asset is local to this method, so libsoup must copy its content.
    soup_server_message_set_response(message, asset->content_type, SOUP_MEMORY_COPY, asset->content.data(),
                                     asset->content.size());
    soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
}

void BrowserHost::check_handshake(SoupServerMessage* message) {
    const char* origin = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Origin");
    // Needs both the server's own origin and the token; a missing one counts as wrong. Returning
    // without a status lets the handshake go on.
    if (origin && origin == origin_ && query_value(message, "token") == token_) return;
    soup_server_message_set_status(message, SOUP_STATUS_FORBIDDEN, nullptr);
}

void BrowserHost::accept(SoupServerMessage* message, SoupWebsocketConnection* socket) {
    const auto label = query_value(message, "window").value_or(std::string(shell::kMainWindowLabel));
    // A window other than the main one is closed along with its page, so a tab that is reloaded
    // needs it made again.
    std::ignore = create_window({.label = label});  // unless it exists

    // The callback holds a bare pointer, valid because the connection owns a reference and forget
    // closes the page before dropping it. The batch is already JSON and goes in as it is.
    const auto page =
        events().open_page([socket](const std::string& batch) { send(socket, "{\"events\":" + batch + '}'); });
    // A list keeps its elements in place, which the signal handlers below rely on, as they are
    // given the element's address.
    auto& connection = connections_.emplace_back(
        Connection{*this, {g_object_ref(socket), g_object_unref}, {label, page, shell::Origin::Local}});

    const auto on_message = +[](SoupWebsocketConnection*, int, GBytes* bytes, Connection* from) {
        from->host.receive(*from,
                           {static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), g_bytes_get_size(bytes)});
    };
    const auto on_closed = +[](SoupWebsocketConnection*, Connection* closed) { closed->host.forget(*closed); };
    soup_websocket_connection_set_max_incoming_payload_size(socket, kMaxSocketMessageBytes);
    g_signal_connect(socket, "message", G_CALLBACK(on_message), &connection);
    g_signal_connect(socket, "closed", G_CALLBACK(on_closed), &connection);
}

void BrowserHost::receive(Connection& connection, std::string_view message) {
    // The id ends at the first space and the rest is passed on with that space: "7 x" gives "7"
    // and " x". Without a space the whole message is the id and the rest is empty.
    const auto id = message.substr(0, message.find(' '));
    if (message.size() > kMaxMessageBytes) {
        const auto refusal =
            reject(fmt::format("message of {} bytes refused: the limit is {} bytes", message.size(), kMaxMessageBytes));
        send(connection.socket.get(), fmt::format(R"({{"id":{},"reply":{}}})", json::to_compact(id_of(id)),
                                                  json::to_compact(wrap_reply(refusal))));
        return;
    }
    calling_ = &connection;
    invoke(connection.caller, message.substr(id.size()),
           [socket = connection.socket, id = json::to_compact(id_of(id))](const std::string& reply) {
               send(socket.get(), fmt::format(R"({{"id":{},"reply":{}}})", id, reply));
           });
    // Cleared as soon as the dispatch returns, so that a window made later is not announced to a
    // page that did not ask for it.
    calling_ = nullptr;
}

// The main window outlasts its page, so that a test can reload it; any other window goes with its tab.
void BrowserHost::forget(Connection& connection) {
    // The page is closed first, as its callback uses the socket. Removal comes last, since it
    // destroys the connection that the lines before it still read.
    events().close_page(connection.caller.page);
    if (connection.caller.window_label != shell::kMainWindowLabel) close_window(connection.caller.window_label);
    connections_.remove_if([&connection](const Connection& other) { return &other == &connection; });
}

}  // namespace orbiquill::test

// Who may talk to orbiquill-browser-bridge. The interface's own browser tests go through the rest of it.
#include <libsoup/soup.h>

#include "shell/assets.h"
#include "support/child.h"
#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

// Each test gets its own bridge process in a temporary home. The socket callbacks run only while a
// helper iterates the default main context, so they need no locks.
class BrowserBridgeTest : public testing::Test {
protected:
    BrowserBridgeTest() { soup_session_set_proxy_resolver(session, nullptr); }
    ~BrowserBridgeTest() override { g_object_unref(session); }

    // The HTTP status that answers a WebSocket handshake: 101 when it is accepted. A null
    // from_origin sends no Origin header. The connection itself is never collected, since only the
    // status is asked for.
    unsigned handshake_status(const std::string& with_query, const char* from_origin) {
        g_autoptr(SoupMessage) message = soup_message_new("GET", (origin + "/__bridge/socket" + with_query).c_str());
        bool ended = false;
        const auto on_end = [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; };
        // The callback writes to `ended` in this stack frame, so the loop below must not stop
        // before it has run.
        soup_session_websocket_connect_async(session, message, from_origin, nullptr, 0, nullptr, on_end, &ended);
        while (!ended) g_main_context_iteration(nullptr, TRUE);
        return soup_message_get_status(message);
    }

    // The messages received until the socket closes, or until `enough` holds.
    struct Socket {
        SoupWebsocketConnection* connection = nullptr;
        std::vector<Json> received;
        bool closed = false;
    };

    void connect(Socket& socket) {
        g_autoptr(SoupMessage) message = soup_message_new("GET", (origin + "/__bridge/socket" + query).c_str());
        soup_session_websocket_connect_async(
            session, message, origin.c_str(), nullptr, 0, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* opened = static_cast<Socket*>(data);
                // Finish hands over a reference, which the caller of connect() releases. A failed
                // handshake gives null, and `closed` then ends the wait.
                opened->connection = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, nullptr);
                if (!opened->connection) opened->closed = true;
            },
            &socket);
        while (!socket.connection && !socket.closed) g_main_context_iteration(nullptr, TRUE);
        ASSERT_NE(socket.connection, nullptr);
        g_signal_connect(socket.connection, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection*, int, GBytes* bytes, Socket* to) {
                             const std::string text(static_cast<const char*>(g_bytes_get_data(bytes, nullptr)),
                                                    g_bytes_get_size(bytes));
                             // An exception must not unwind through GLib's C frames; text that is
                             // not JSON is kept as a discarded value instead, for the test to
                             // find.
                             to->received.push_back(Json::parse(text, nullptr, /*allow_exceptions=*/false));
                         }),
                         &socket);
        g_signal_connect(socket.connection, "closed",
                         G_CALLBACK(+[](SoupWebsocketConnection*, Socket* to) { to->closed = true; }), &socket);
    }

    // The reply with that id; discarded (null) when the socket closes first.
    Json reply_to(Socket& socket, const Json& id) {
        while (true) {
            // The scan starts over each time and removes nothing, so a reply already received is
            // found at once, and an id used again would match its old reply.
            for (const auto& message : socket.received) {
                if (message.is_object() && message.contains("reply") && message.at("id") == id) return message;
            }
            // Looked at after the scan, so that a reply which came just before the close still
            // counts.
            if (socket.closed) return nullptr;
            g_main_context_iteration(nullptr, TRUE);
        }
    }

    // Members are initialised in this order: the home before the process that runs in it, then the
    // address from the first line that the process prints.
    TempHome home;
    Child bridge{{built_program("orbiquill-browser-bridge")}};
    const std::string url = Json::parse(bridge.read_line().value()).at("url");
    // The part before "/?" has no trailing slash, as an Origin header requires; the query keeps
    // its "?" so that it can be appended to a path.
    const std::string origin = url.substr(0, url.find("/?"));
    const std::string query = url.substr(url.find('?'));
    SoupSession* session = soup_session_new();
};

TEST_F(BrowserBridgeTest, TheSocketDemandsTheTokenAndTheServedOrigin) {
    EXPECT_THAT(origin, testing::StartsWith("http://127.0.0.1:"));
    for (const char* wrong : {"", "?token=", "?token=0123456789abcdef0123456789abcdef"}) {
        EXPECT_EQ(handshake_status(wrong, origin.c_str()), SOUP_STATUS_FORBIDDEN) << wrong;
    }
    EXPECT_EQ(handshake_status(query, "http://evil.test"), SOUP_STATUS_FORBIDDEN);
    EXPECT_EQ(handshake_status(query, nullptr), SOUP_STATUS_FORBIDDEN);
    EXPECT_EQ(handshake_status(query, origin.c_str()), SOUP_STATUS_SWITCHING_PROTOCOLS);
}

TEST_F(BrowserBridgeTest, WhatIsServedCarriesThePolicyAndNeverTheToken) {
    const auto token = query.substr(query.find('=') + 1, 32);
    for (const char* path : {"/", "/__bridge/transport.js"}) {
        g_autoptr(SoupMessage) message = soup_message_new("GET", (origin + path).c_str());
        g_autoptr(GBytes) body = soup_session_send_and_read(session, message, nullptr, nullptr);
        ASSERT_EQ(soup_message_get_status(message), SOUP_STATUS_OK);
        EXPECT_STREQ(
            soup_message_headers_get_one(soup_message_get_response_headers(message), "Content-Security-Policy"),
            shell::kContentSecurityPolicy);
        const std::string text(static_cast<const char*>(g_bytes_get_data(body, nullptr)), g_bytes_get_size(body));
        // The word expected in both bodies shows that real content came back; an empty body would
        // lack the token too.
        EXPECT_THAT(text, testing::AllOf(testing::HasSubstr("transport"), testing::Not(testing::HasSubstr(token))));
    }
}

TEST_F(BrowserBridgeTest, RepliesParseWhateverTheIdAndHugeMessagesAreAnswered) {
    Socket socket;
    connect(socket);
    soup_websocket_connection_send_text(socket.connection, R"(7 {"command":"get_app_version"})");
    // The id is what precedes the first space. Pasted unescaped into the reply, this one would
    // close its string and add a member x.
    soup_websocket_connection_send_text(socket.connection, R"(a"},"x":{"y {"command":"get_app_version"})");
    EXPECT_EQ(reply_to(socket, 7).at("reply").at("ok"), true);
    EXPECT_EQ(reply_to(socket, R"(a"},"x":{"y)").at("reply").at("ok"), true);
    for (const auto& message : socket.received) EXPECT_FALSE(message.is_discarded());

    // A message over the limit is answered with an error that names it, and the connection stays for the next call.
    const std::string limit = std::to_string(64 << 20);
    for (const auto& [size, refused] :
         std::vector<std::pair<std::size_t, bool>>{{64 << 20, false}, {(64 << 20) + 1, true}}) {
        // Two bytes of id and separator plus size - 2 spaces make exactly `size` bytes: 67108864,
        // then 67108865.
        const std::string huge = "8 " + std::string(size - 2, ' ');
        soup_websocket_connection_send_text(socket.connection, huge.c_str());
        const auto reply = reply_to(socket, 8);
        ASSERT_FALSE(reply.is_null()) << size;
        // Both sizes fail, since spaces are no command; only the message one byte over has the
        // limit in its error.
        EXPECT_EQ(reply.at("reply").at("ok"), false) << size;
        const auto error = reply.at("reply").at("error").dump();
        EXPECT_EQ(error.find(limit) != std::string::npos, refused) << error;
        // Both rounds use id 8; a reply left here would answer the second round at once.
        socket.received.clear();
    }
    soup_websocket_connection_send_text(socket.connection, R"(9 {"command":"get_app_version"})");
    EXPECT_EQ(reply_to(socket, 9).at("reply").at("ok"), true);
    EXPECT_FALSE(socket.closed);
    g_object_unref(socket.connection);
}

}  // namespace
}  // namespace orbiquill::test

// Who may talk to orbiquill-browser-bridge. The interface's own browser tests go through the rest of it.
#include <libsoup/soup.h>

#include "shell/assets.h"
#include "support/child.h"
#include "support/printers.h"
#include "support/temp_home.h"

namespace orbiquill::test {
namespace {

class BrowserBridgeTest : public testing::Test {
protected:
    BrowserBridgeTest() { soup_session_set_proxy_resolver(session, nullptr); }
    ~BrowserBridgeTest() override { g_object_unref(session); }

    unsigned handshake_status(const std::string& with_query, const char* from_origin) {
        g_autoptr(SoupMessage) message = soup_message_new("GET", (origin + "/__bridge/socket" + with_query).c_str());
        bool ended = false;
        const auto on_end = [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; };
        soup_session_websocket_connect_async(session, message, from_origin, nullptr, 0, nullptr, on_end, &ended);
        while (!ended) g_main_context_iteration(nullptr, TRUE);
        return soup_message_get_status(message);
    }

    TempHome home;
    Child bridge{{built_program("orbiquill-browser-bridge")}};
    const std::string url = Json::parse(bridge.read_line().value()).at("url");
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
        EXPECT_THAT(text, testing::AllOf(testing::HasSubstr("transport"), testing::Not(testing::HasSubstr(token))));
    }
}

}  // namespace
}  // namespace orbiquill::test

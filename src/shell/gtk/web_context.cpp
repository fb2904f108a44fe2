#include "shell/gtk/web_context.h"

#include <map>

#include "platform/folders.h"
#include "platform/system.h"

namespace orbiquill::shell {
namespace {

constexpr const char* kScheme = "app";
constexpr std::string_view kReplyPath = "/.reply/";

struct HeldReply {
    WebKitWebView* view;
    std::string text;
};

std::map<std::string, HeldReply, std::less<>>& held_replies() {
    static std::map<std::string, HeldReply, std::less<>> replies;
    return replies;
}

void fail(WebKitURISchemeRequest* request, const char* why) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, error);
}

// The text as bytes, without a copy; once the bytes are let go, the heap gives what the text took back to the system.
GBytes* bytes_taking(std::string text) {
    auto* held = new std::string(std::move(text));
    return g_bytes_new_with_free_func(
        held->data(), held->size(),
        [](gpointer text) {
            delete static_cast<std::string*>(text);
            platform::release_free_memory();
        },
        held);
}

// Once, and only to the view that it was held for.
void serve_reply(WebKitURISchemeRequest* request, std::string_view token) {
    auto& replies = held_replies();
    const auto found = replies.find(token);
    if (found == replies.end() || found->second.view != webkit_uri_scheme_request_get_web_view(request)) {
        return fail(request, "no such reply");
    }
    g_autoptr(GBytes) content = bytes_taking(std::move(found->second.text));
    replies.erase(found);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(content);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(content)));
    webkit_uri_scheme_response_set_content_type(response, "application/json");
    webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve(WebKitURISchemeRequest* request, gpointer assets) {
    if (const std::string_view path = webkit_uri_scheme_request_get_path(request); path.starts_with(kReplyPath)) {
        return serve_reply(request, path.substr(kReplyPath.size()));
    }
    const auto asset =
        resolve_asset(*static_cast<const AssetTable*>(assets), webkit_uri_scheme_request_get_path(request));
    if (!asset) return fail(request, "no such embedded file");
    g_autoptr(GBytes) content = g_bytes_new(asset->content.data(), asset->content.size());
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(content);
    g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, asset->content.size());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", asset->content_type);
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, asset->content_type);
    webkit_uri_scheme_request_finish_with_response(request, response);
}

WebKitWebsiteDataManager* new_data_manager() {
    const auto app_data = platform::app_data_dir();
    // Setup is about to fail for the same reason, and says why.
    if (!app_data) return webkit_website_data_manager_new_ephemeral();
    const auto data = *app_data / "webview";
    const auto cache = data / "cache";
    return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                           nullptr);
}

}  // namespace

bool is_app_url(const char* url) {
    return url && std::string_view(url).starts_with(std::string(kAppOrigin) + '/');
}

Owned<WebKitWebContext> make_web_context(const AssetTable& assets) {
    const Owned<WebKitWebsiteDataManager> data(new_data_manager());
    Owned<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
    // One page, from memory, but with a cache that keeps what nothing holds yet: without one, the modules that the page
    // preloads are dropped as they arrive and fetched again when they are imported, a turn later.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    // Installed as it is built: lib/orbiquill/web-process beside the program's bin.
    const auto extensions = platform::executable_path().parent_path().parent_path() / "lib/orbiquill/web-process";
    webkit_web_context_set_web_extensions_directory(context.get(), extensions.c_str());
    webkit_web_context_register_uri_scheme(context.get(), kScheme, serve, const_cast<AssetTable*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    return context;
}

std::string hold_reply(WebKitWebView* view, std::string reply) {
    g_autofree char* token = g_uuid_string_random();
    held_replies().insert_or_assign(token, HeldReply{view, std::move(reply)});
    return std::string(kReplyPath) + token;
}

void drop_replies(WebKitWebView* view) {
    std::erase_if(held_replies(), [view](const auto& entry) { return entry.second.view == view; });
}

}  // namespace orbiquill::shell

#include "shell/gtk/web_view.h"

#include "shell/app_config.h"
#include "shell/ascii_json.h"
#include "shell/gtk/automation.h"

#include "platform/memory_file.h"
#include "shell/gtk/deferred_arrays.h"
#include "shell/gtk/web_context.h"
#include "shell/gtk/web_process/protocol.h"
#include "shell/log.h"
#include "shell/page_script.h"
#include "util/files.h"

namespace orbiquill::embedded {
std::string_view webkit_channel_js();
}  // namespace orbiquill::embedded

namespace orbiquill::shell {
namespace {

constexpr const char* kMessageHandler = "orbiquill";
constexpr const char* kGraphicsDevices = "/dev/dri";
constexpr std::size_t kHeldReplyBytes = 1 << 20;

// The interface's --bg-main, for the moments in which the page has not painted yet.
constexpr const char* kLightBackground = "#f2f2f7";
constexpr const char* kDarkBackground = "#141416";

// Without graphics devices the web view draws without OpenGL, and then draws no backdrop-filter, although its CSS
// still says it supports one.
bool draws_with_gpu() {
    std::error_code unknown;
    return fs::exists(kGraphicsDevices, unknown);
}

WebKitWebView* new_web_view(WebKitWebContext* context, bool automated) {
    const Owned<WebKitSettings> settings(webkit_settings_new());
    // Emulated OpenGL takes half a second to start, and is then slower than plain drawing.
    if (!draws_with_gpu()) {
        webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // A task that ends plays its sound, however long ago the user last clicked.
    const Owned<WebKitWebsitePolicies> policies(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    return WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                                          settings.get(), "website-policies", policies.get(),
                                                          "is-controlled-by-automation", automated, nullptr)));
}

// The address without its fragment.
std::string_view page_of(const char* url) {
    const std::string_view address = url ? url : "";
    return address.substr(0, address.find('#'));
}

}  // namespace

WebView::WebView(Host& host, WebKitWebContext* context, const WindowConfig& config, std::function<void()> on_ready)
    : host_(host),
      label_(config.label),
      on_ready_(std::move(on_ready)),
      view_(new_web_view(context, automation_enabled())) {
    install_transport();
    confine_navigation();
    follow_loading();
    follow_web_process();
    match_background_to_theme();
    signals_.connect(gtk_settings_get_default(), "notify::gtk-application-prefer-dark-theme",
                     [this](GParamSpec*) { match_background_to_theme(); });
    webkit_web_view_load_uri(view_.get(), (std::string(kAppOrigin) + config.url).c_str());
}

WebView::~WebView() {
    g_cancellable_cancel(closed_.get());
    drop_replies(view_.get());
    host_.events().close_page(page_);
}

void WebView::install_transport() {
    const auto source =
        page_script(fmt::format("const windowLabel = {};\nconst drawsBackdropBlur = {};\n{}", json::to_compact(label_),
                                draws_with_gpu(), embedded::webkit_channel_js()));
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_.get());
    webkit_user_content_manager_add_script(content, script);
    signals_.connect(content, "script-message-with-reply-received",
                     [this](JSCValue* message, WebKitScriptMessageReply* reply) -> gboolean {
                         receive(message, reply);
                         return TRUE;
                     });
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
}

void WebView::confine_navigation() {
    // This also covers what is dropped on the window, such as a picture from another of our own. Links to the outside
    // go through the opener.
    const auto decide = [this](WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const bool own_page = is_app_url(url) && page_of(url) == page_of(webkit_web_view_get_uri(view_.get()));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page) return FALSE;
        logs::warn(kLogTarget, "已拒绝导航: {}", url);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    };
    signals_.connect(view_.get(), "decide-policy", decide);

    // Cut, copy and paste are wanted; a browser's Back, Reload and Open Link are not.
    const auto suppress_menu = [](WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit) -> gboolean {
        const bool on_text =
            webkit_hit_test_result_context_is_editable(hit) || webkit_hit_test_result_context_is_selection(hit);
        return !on_text || webkit_hit_test_result_context_is_link(hit) || webkit_hit_test_result_context_is_image(hit);
    };
    signals_.connect(view_.get(), "context-menu", suppress_menu);
}

void WebView::follow_loading() {
    signals_.connect(view_.get(), "load-changed", [this](WebKitLoadEvent event) {
        if (event == WEBKIT_LOAD_COMMITTED) {
            host_.events().close_page(std::exchange(page_, open_page()));
            drop_replies(view_.get());
        }
        loaded_ = event == WEBKIT_LOAD_FINISHED;
        // Shown now, the window is mapped while the page's scripts start: later, the engine would hold this thread
        // while the page builds its first view, and every answer with it.
        if (loaded_) on_ready_();
    });
    // Without its page a frameless window has no controls left. A page that dies while it loads would only die again.
    signals_.connect(view_.get(), "web-process-terminated", [this](WebKitWebProcessTerminationReason) {
        logs::error(kLogTarget, "窗口 {} 的页面进程异常终止", label_);
        direct_replies_ = false;
        if (std::exchange(loaded_, false)) webkit_web_view_reload(view_.get());
    });
}

void WebView::follow_web_process() {
    signals_.connect(view_.get(), "user-message-received", [this](WebKitUserMessage* message) -> gboolean {
        if (std::string_view(webkit_user_message_get_name(message)) != web_process::kDirectReplies) return FALSE;
        direct_replies_ = true;
        return TRUE;
    });
}

namespace {

struct HandedReply {
    // The reply's text, and after it the text without its deferred arrays.
    std::string contents;
    std::size_t reply_size;
    // The message's (web_process::kDeferredArrays), floating; none when the reply has no array to leave.
    GVariant* parameters = nullptr;
};

// Found here, while the page is still being built, the arrays cost its thread nothing.
HandedReply with_deferred_arrays(std::string reply) {
    const auto reply_size = reply.size();
    const auto arrays = deferred_arrays(reply, kLeastDeferred, kLargeDeferred);
    if (arrays.empty()) return {std::move(reply), reply_size};
    const auto rest = without(reply, arrays);
    std::string paths = "[";
    GVariantBuilder spans;
    g_variant_builder_init(&spans, G_VARIANT_TYPE("at"));
    for (const auto& array : arrays) {
        if (paths.size() > 1) paths += ',';
        paths += array.path;
        g_variant_builder_add(&spans, "t", static_cast<guint64>(array.begin));
        g_variant_builder_add(&spans, "t", static_cast<guint64>(array.end));
    }
    paths += ']';
    const auto rest_begins = reply_size + 1;
    reply.reserve(rest_begins + rest.size());
    reply.push_back('\0');
    reply += rest;
    auto* parameters =
        g_variant_new(web_process::kDeferredArrays, static_cast<guint64>(rest_begins), paths.c_str(), &spans);
    return {std::move(reply), reply_size, parameters};
}

}  // namespace

std::string WebView::hand_over(std::string reply) {
    if (!direct_replies_) return hold_reply(view_.get(), std::move(reply));
    auto handed = with_deferred_arrays(std::move(reply));
    // With its terminating zero: the web process reads it where it lies, and nothing is copied on the way. Where no
    // such file can be made, the page fetches the reply instead.
    const auto file =
        platform::sealed_memory_file("orbiquill-reply", {handed.contents.c_str(), handed.contents.size() + 1});
    g_autoptr(GUnixFDList) files = g_unix_fd_list_new();
    if (!file || g_unix_fd_list_append(files, file->get(), nullptr) < 0) {
        if (handed.parameters) g_variant_unref(g_variant_ref_sink(handed.parameters));
        handed.contents.resize(handed.reply_size);
        return hold_reply(view_.get(), std::move(handed.contents));
    }
    static std::uint64_t last_id = 0;
    const auto id = std::to_string(++last_id);
    const auto name = std::string(web_process::kReplyPrefix) + id;
    webkit_web_view_send_message_to_page(view_.get(),
                                         webkit_user_message_new_with_fd_list(name.c_str(), handed.parameters, files),
                                         nullptr, nullptr, nullptr);
    return "#" + id;
}

GdkRGBA WebView::background() {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    GdkRGBA colour;
    gdk_rgba_parse(&colour, dark ? kDarkBackground : kLightBackground);
    return colour;
}

void WebView::match_background_to_theme() {
    const auto colour = background();
    webkit_web_view_set_background_color(view_.get(), &colour);
}

PageId WebView::open_page() {
    return host_.events().open_page([this](const std::string& batch) {
        const auto script = fmt::format("document.dispatchEvent(new CustomEvent('orbiquill:events', {{detail: {}}}))",
                                        json::to_compact(batch));
        webkit_web_view_evaluate_javascript(view_.get(), script.data(), script.size(), nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    });
}

void WebView::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
    const auto origin = is_app_url(webkit_web_view_get_uri(view_.get())) ? Origin::Local : Origin::Remote;
    g_autofree char* request = jsc_value_to_string(message);
    const std::shared_ptr<JSCContext> context(g_object_ref(jsc_value_get_context(message)), Unref{});
    const std::shared_ptr<WebKitScriptMessageReply> pending(webkit_script_message_reply_ref(reply),
                                                            webkit_script_message_reply_unref);
    const auto answer = [this, context, pending, page = page_,
                         closed = std::shared_ptr<GCancellable>(G_CANCELLABLE(g_object_ref(closed_.get())), Unref{})](
                            std::string text) {
        // In one byte a character on its way and in the page (ascii_json.h).
        auto reply = escape_beyond_ascii(std::move(text));
        // A large one goes its own way: as a script value it would be converted here, and kept here until this
        // process's own collector ran. Whatever the page that asked has become, nothing more is sent to it.
        if (reply.size() > kHeldReplyBytes && !g_cancellable_is_cancelled(closed.get())) {
            reply = page == page_ ? hand_over(std::move(reply)) : std::string();
        }
        const Owned<JSCValue> value(jsc_value_new_string(context.get(), reply.c_str()));
        webkit_script_message_reply_return_value(pending.get(), value.get());
    };
    host_.invoke({label_, page_, origin}, request ? request : "", answer);
}

}  // namespace orbiquill::shell

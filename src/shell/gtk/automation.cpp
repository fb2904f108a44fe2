/*
 * In test builds, lets the web context accept automation sessions when the switch is on; in other
 * builds the switch reads false and allowing them does nothing. A session that starts is told the
 * application's name and version, and later gets its view from the stored callback.
 */
#include "shell/gtk/automation.h"

#include <string>

#include "identity.h"
#include "overrides.h"

namespace orbiquill::shell {
namespace {

#ifdef ORBIQUILL_TEST_BUILD
using MainView = std::function<WebKitWebView*()>;

WebKitWebView* give_main_view(WebKitAutomationSession*, gpointer main_view) {
    return (*static_cast<MainView*>(main_view))();
}

void describe_session(WebKitWebContext*, WebKitAutomationSession* session, gpointer main_view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kProductName).c_str());
    const auto version = std::string(kAppVersion);
    guint64 major = 0, minor = 0, micro = 0;
    // Parts that cannot be read stay 0: "1.4" gives 1, 4 and 0.
    std::sscanf(version.c_str(), "%lu.%lu.%lu", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // Only borrows the callback, which belongs to the context's "automation-started" handler.
    g_signal_connect(session, "create-web-view", G_CALLBACK(give_main_view), main_view);
}
#endif

}  // namespace

bool automation_enabled() {
#ifdef ORBIQUILL_TEST_BUILD
    return overrides::kAutomation.resolve();
#else
    return false;
#endif
}

void allow_automation([[maybe_unused]] WebKitWebContext* context,
                      [[maybe_unused]] std::function<WebKitWebView*()> main_view) {
#ifdef ORBIQUILL_TEST_BUILD
    if (!automation_enabled()) return;
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Lives as long as the context, which lives as long as the process.
    auto* held = new MainView(std::move(main_view));
    // The closure owns the callback and deletes it when the handler goes.
    g_signal_connect_data(
        context, "automation-started", G_CALLBACK(describe_session), held,
        [](gpointer data, GClosure*) { delete static_cast<MainView*>(data); }, GConnectFlags{});
#endif
}

}  // namespace orbiquill::shell

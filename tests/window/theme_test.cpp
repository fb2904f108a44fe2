/*
 * Checks how the application settles on light or dark, first with a desktop portal and then with
 * GTK's settings alone. The fake portal takes the real one's name on a session bus, answers reads
 * with dark and can announce a change, while a script in the page reports the themes that result.
 * Bus, portal and application have to start in that order, because the portal takes the bus
 * address from the environment and the application asks for the scheme when it starts.
 */
#include <gio/gio.h>

#include "support/session_bus.h"
#include "window/desktop_app.h"

namespace orbiquill::test {
namespace {

constexpr guint32 kPreferLight = 2;

// The settings of a desktop portal, dark at first.
class FakePortal {
public:
    FakePortal() {
        // A filter answers on GDBus's own thread, while the test's thread waits for the application.
        g_dbus_connection_add_filter(bus_, answer_read, nullptr, nullptr);
        // The call is synchronous, so the name is taken before an application can start and look
        // for it. The filter is already in place by then, and no early read goes unanswered.
        g_variant_unref(g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/", "org.freedesktop.DBus",
                                                    "RequestName",
                                                    g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    }
    ~FakePortal() { g_object_unref(bus_); }

    void announce(guint32 scheme) {
        // Without a destination the signal goes to everyone on the bus who subscribed to it.
        g_dbus_connection_emit_signal(
            bus_, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged",
            g_variant_new_parsed("('org.freedesktop.appearance', 'color-scheme', <%u>)", scheme), nullptr);
    }

private:
    // A filter sees messages in both directions and owns the one it is given. It passes a message
    // on by returning it; if it returns null, it has to release the message itself.
    static GDBusMessage* answer_read(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer) {
        if (!incoming || g_strcmp0(g_dbus_message_get_member(message), "Read") != 0) return message;
        g_autoptr(GDBusMessage) reply = g_dbus_message_new_method_reply(message);
        // The value is wrapped in two variants, as the portal's Read method returns it, and 1
        // means that dark is preferred.
        g_dbus_message_set_body(reply, g_variant_new_parsed("(<<uint32 1>>,)"));
        g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(message);
        return nullptr;
    }

    // A connection of its own, made before the constructor's body runs, so the bus address must
    // already be in the environment.
    GDBusConnection* bus_ =
        g_dbus_connection_new_for_address_sync(g_getenv("DBUS_SESSION_BUS_ADDRESS"),
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
};

using ThemeTest = DesktopTest;

// Reports the desktop's theme, the one in force and whether the webview is dark; then each change.
constexpr const char* kReportTheme = R"js(
    const { systemTheme, resolvedTheme } = await call('get_startup_context');
    await listen('app-theme-changed', report);
    report([systemTheme, resolvedTheme, matchMedia('(prefers-color-scheme: dark)').matches]);)js";

TEST_F(ThemeTest, FollowsThePortalsColourScheme) {
    const SessionBus bus(home);
    FakePortal portal;
    DesktopApp app(kReportTheme);
    EXPECT_THAT(app.next_report(), IsJson(R"(["dark","dark",true])"));

    // The first report came from the read at the start, so this one can only come from the signal.
    portal.announce(kPreferLight);
    EXPECT_THAT(app.next_report(), IsJson(R"({"preference":"system","systemTheme":"light","resolvedTheme":"light"})"));
}

TEST_F(ThemeTest, WithoutAPortalGtksPreferenceCountsAndTheChosenThemeDoesNotHideIt) {
    // Either GTK setting makes the desktop dark: a theme name that ends in -dark, or the
    // preference. The second and third cases choose a theme that differs from the desktop's, which
    // must still be reported as it is.
    const struct {
        const char* gtk_setting;
        const char* preference;
        const char* report;
    } cases[] = {
        {"gtk-theme-name=Adwaita-dark", "system", R"(["dark","dark",true])"},
        {"gtk-application-prefer-dark-theme=1", "early_bird", R"(["dark","early_bird",false])"},
        {"gtk-theme-name=Adwaita", "dark", R"(["light","dark",true])"},
    };
    for (const auto& [gtk_setting, preference, report] : cases) {
        put_file(home.path() / ".config/gtk-3.0/settings.ini", std::string("[Settings]\n") + gtk_setting);
        store_setting("theme", preference);
        // The temporary application is destroyed at the end of the statement, before the next case
        // rewrites the settings.
        EXPECT_THAT(DesktopApp(kReportTheme).next_report(), IsJson(report));
    }
}

}  // namespace
}  // namespace orbiquill::test

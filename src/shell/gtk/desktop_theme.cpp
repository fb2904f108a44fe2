/*
 * Works out whether the desktop is light or dark and reports when that answer changes. The
 * portal's scheme, read once at the start and then updated by its signal, comes before the GTK
 * settings. The portal signal and a new GTK theme name both end in a comparison with the last
 * announced answer, so the callback runs only when it differs.
 */
#include "shell/gtk/desktop_theme.h"

#include "util/text.h"

namespace orbiquill::shell {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
constexpr const char* kSchemeGroup = "org.freedesktop.appearance";
constexpr const char* kSchemeKey = "color-scheme";
constexpr guint32 kSchemeDark = 1;
constexpr guint32 kSchemeLight = 2;
// The window waits for the answer.
constexpr int kPortalTimeoutMs = 1000;

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

}  // namespace

// Without a session bus the GTK settings alone decide. The first answer is stored before the theme
// name is watched, so the state at the start is not announced as a change.
DesktopTheme::DesktopTheme(std::function<void(Appearance)> on_changed)
    : on_changed_(std::move(on_changed)), bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_object_get(settings_, kPreferDark, &user_prefers_dark_, nullptr);
    if (bus_) watch_portal();
    announced_ = system();
    signals_.connect(settings_, "notify::gtk-theme-name", [this](GParamSpec*) { announce_change(); });
}

DesktopTheme::~DesktopTheme() {
    if (bus_) g_dbus_connection_signal_unsubscribe(bus_.get(), portal_subscription_);
}

DesktopTheme::Appearance DesktopTheme::system() const {
    if (portal_scheme_) return *portal_scheme_;
    g_autofree char* name = nullptr;
    g_object_get(settings_, "gtk-theme-name", &name, nullptr);
    // A theme such as Adwaita-dark counts as dark by its name.
    const bool dark_theme = name && text::to_ascii_lower(name).find("-dark") != std::string::npos;
    return user_prefers_dark_ || dark_theme ? Appearance::Dark : Appearance::Light;
}

void DesktopTheme::apply(std::optional<Appearance> theme) {
    // The answer of system() rests on the preference saved at the start, not on the value written
    // here, so forcing one appearance does not change what is taken for the desktop's.
    g_object_set(settings_, kPreferDark, gboolean{theme.value_or(system()) == Appearance::Dark}, nullptr);
}

void DesktopTheme::watch_portal() {
    const auto on_setting_changed = [](GDBusConnection*, const char*, const char*, const char*, const char*,
                                       GVariant* parameters, gpointer self) {
        // The type must match before the format below unpacks the values.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        const char* key = nullptr;
        g_autoptr(GVariant) value = nullptr;
        g_variant_get(parameters, "(&s&sv)", nullptr, &key, &value);
        // The subscription filters by group only, so the group's other keys arrive here too.
        if (!g_str_equal(key, kSchemeKey)) return;
        static_cast<DesktopTheme*>(self)->set_portal_scheme(value);
        static_cast<DesktopTheme*>(self)->announce_change();
    };
    // GIO would otherwise end the process when the session bus closes.
    g_dbus_connection_set_exit_on_close(bus_.get(), FALSE);
    portal_subscription_ =
        g_dbus_connection_signal_subscribe(bus_.get(), kPortal, kPortalSettings, "SettingChanged", kPortalPath,
                                           kSchemeGroup, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, this, nullptr);

    // Read only after subscribing, so that a change in between is not lost. If the call fails or
    // times out, no scheme is stored and the GTK settings apply.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus_.get(), kPortal, kPortalPath, kPortalSettings, "Read", g_variant_new("(ss)", kSchemeGroup, kSchemeKey),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, nullptr);
    if (!reply) return;
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    set_portal_scheme(value);
}

void DesktopTheme::set_portal_scheme(GVariant* value) {
    // Portals wrap the number once or twice.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        g_autoptr(GVariant) inner = g_variant_get_variant(value);
        return set_portal_scheme(inner);
    }
    // A value of another type counts as 0, which, like any number but the two known ones, clears
    // the scheme and leaves the decision to the GTK settings.
    switch (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(value) : 0) {
        case kSchemeDark: portal_scheme_ = Appearance::Dark; break;
        case kSchemeLight: portal_scheme_ = Appearance::Light; break;
        default: portal_scheme_.reset();
    }
}

void DesktopTheme::announce_change() {
    const auto now = system();
    // The new answer is stored before the callback runs, so a repeated signal with the same result
    // stays silent.
    if (std::exchange(announced_, now) != now) on_changed_(now);
}

}  // namespace orbiquill::shell

// The desktop's light or dark appearance, and the one that the application's own windows and dialogs take.
#pragma once

#include <gtk/gtk.h>

#include "lifecycle/main_window.h"
#include "shell/gtk/gobject.h"

namespace orbiquill::shell {

class DesktopTheme {
public:
    using Appearance = lifecycle::Appearance;

    explicit DesktopTheme(std::function<void(Appearance)> on_changed);
    ~DesktopTheme();

    // The desktop portal's colour scheme; where it states none, what the user's GTK settings say.
    Appearance system() const;

    // Empty: follow the desktop.
    void apply(std::optional<Appearance> theme);

private:
    void watch_portal();
    void set_portal_scheme(GVariant* value);
    void announce_change();

    std::function<void(Appearance)> on_changed_;
    GtkSettings* settings_ = gtk_settings_get_default();
    gboolean user_prefers_dark_ = FALSE;  // as it was before apply() took the setting over
    std::optional<Appearance> portal_scheme_;
    Appearance announced_ = Appearance::Light;
    Owned<GDBusConnection> bus_;
    guint portal_subscription_ = 0;
    Signals signals_;
};

}  // namespace orbiquill::shell

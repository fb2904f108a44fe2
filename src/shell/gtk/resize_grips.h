// Invisible strips along a frameless window's edges, by which the user resizes it.
#pragma once

#include <gtk/gtk.h>

#include "shell/gtk/gobject.h"

namespace orbiquill::shell {

// The grips lie over the content of `overlay`, which fills `window`, and are away while the window is maximised.
void add_resize_grips(GtkWindow* window, GtkOverlay* overlay, Signals& signals);

}  // namespace orbiquill::shell

/*
 * Lays eight unseen event boxes over a window's content, along its edges and in its corners, from
 * one table of edge, alignment and cursor. Entering a box sets its cursor; a primary press starts
 * GTK's own resize drag from that edge.
 */
#include "shell/gtk/resize_grips.h"

namespace orbiquill::shell {
namespace {

constexpr int kEdgeWidth = 5;
constexpr int kCornerSize = 10;

struct Grip {
    GdkWindowEdge edge;
    GtkAlign horizontal;
    GtkAlign vertical;
    const char* cursor;
};

// The corners come last, so that they lie on top.
constexpr Grip kGrips[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
};

GtkWidget* new_grip_widget(const Grip& grip) {
    GtkWidget* widget = gtk_event_box_new();
    // Without a visible window the box only takes input, and the content beneath shows through.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(widget), FALSE);
    gtk_widget_set_halign(widget, grip.horizontal);
    gtk_widget_set_valign(widget, grip.vertical);
    // A filled axis stretches past its request, so there the size sets only the thickness: the
    // north strip is as wide as the overlay and 5 high, while the north-west corner fills neither
    // axis and stays 10 by 10.
    const int size = grip.horizontal == GTK_ALIGN_FILL || grip.vertical == GTK_ALIGN_FILL ? kEdgeWidth : kCornerSize;
    gtk_widget_set_size_request(widget, size, size);
    return widget;
}

}  // namespace

void add_resize_grips(GtkWindow* window, GtkOverlay* overlay, Signals& signals) {
    for (const Grip& grip : kGrips) {
        GtkWidget* widget = new_grip_widget(grip);
        gtk_overlay_add_overlay(overlay, widget);
        g_object_bind_property(window, "is-maximized", widget, "visible", G_BINDING_INVERT_BOOLEAN);

        // The captured reference outlives this loop, as it points into kGrips, which has static
        // storage.
        signals.connect(widget, "enter-notify-event", [&grip](GdkEventCrossing* event) -> gboolean {
            const Owned<GdkCursor> cursor(gdk_cursor_new_from_name(gdk_display_get_default(), grip.cursor));
            gdk_window_set_cursor(event->window, cursor.get());
            return FALSE;
        });
        signals.connect(widget, "button-press-event", [window, &grip](GdkEventButton* event) -> gboolean {
            // Double and triple clicks also arrive on this signal, with types of their own, and
            // start no further drag.
            if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
            gtk_window_begin_resize_drag(window, grip.edge, event->button, event->x_root, event->y_root, event->time);
            return TRUE;
        });
    }
}

}  // namespace orbiquill::shell

#pragma once

// How drags of Wayland programs can reach a window of the app's on XWayland that the window
// manager leaves alone (the notch), as far as the compositor of the session shows it.
enum class WaylandDragPath {
    // No Wayland session, or its compositor does not answer.
    NotWayland,
    // Through a layer surface of the app's own (KWin, sway and the other wlroots compositors).
    LayerShell,
    // The compositor hands them to XWayland windows itself (GNOME's mutter).
    XWaylandBridge,
    // Neither (weston).
    None,
};

// Asks the compositor that WAYLAND_DISPLAY names; a round trip on a connection of its own.
WaylandDragPath waylandDragPath();

#pragma once

#include <optional>
#include <xcb/shape.h>
#include <xcb/xcb.h>

class QRegion;

// The X11 connection of the app's windows, or null on another platform (offscreen, Wayland).
xcb_connection_t *x11Connection();

// A connection of its own to the display of the app's windows, with its screen's root window:
// for event masks and windows that must leave the toolkit's connection alone.
struct DisplayConnection
{
    xcb_connection_t *connection = nullptr;
    int screenNumber = 0;
    xcb_window_t root = XCB_WINDOW_NONE;
};
// Nothing when the app's windows are not on X11 or the display does not answer.
std::optional<DisplayConnection> openDisplayConnection();

// The atom of name, interned on connection; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name);

// Sets one of a window's shapes: where it is drawn (XCB_SHAPE_SK_BOUNDING) or where it takes the
// pointer and drags (XCB_SHAPE_SK_INPUT; XDND sources look at both). region is in Qt's logical
// pixels; the server's are scale (the window's device pixel ratio) times larger, and every
// pixel a logical one touches is in the shape.
void setWindowShape(xcb_connection_t *connection, xcb_window_t window, xcb_shape_sk_t kind,
                    const QRegion &region, double scale);

// Gives window the keyboard at once, as a window the window manager leaves alone has to take it
// itself (no timestamp of the app's own would be recent enough: the request comes from another
// process, not from an input event). Answers the window that had it, to give it back to.
xcb_window_t takeInputFocus(xcb_connection_t *connection, xcb_window_t window);
// Gives the keyboard back to previous, if window still has it (the user may have moved on since).
// A previous window that has gone meanwhile leaves the focus where the server puts it.
void returnInputFocus(xcb_connection_t *connection, xcb_window_t window, xcb_window_t previous);

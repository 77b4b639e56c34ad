#pragma once

#include <xcb/shape.h>
#include <xcb/xcb.h>

class QRegion;

// The X11 connection of the app's windows, or null on another platform (offscreen, Wayland).
xcb_connection_t *x11Connection();

// The atom of name, interned on connection; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name);

// Sets one of a window's shapes: where it is drawn (XCB_SHAPE_SK_BOUNDING) or where it takes the
// pointer and drags (XCB_SHAPE_SK_INPUT; XDND sources look at both).
void setWindowShape(xcb_connection_t *connection, xcb_window_t window, xcb_shape_sk_t kind,
                    const QRegion &region);

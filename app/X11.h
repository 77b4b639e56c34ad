#pragma once

#include <xcb/xcb.h>

// The X11 connection of the app's windows, or null on another platform (offscreen, Wayland).
xcb_connection_t *x11Connection();

// The atom of name, interned on connection; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name);

/*
 * Finds the X11 connection beneath Qt's application and interns atom names on it, each lookup
 * blocking until the server replies.
 */
#include "app/X11.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    // xcb allocates the reply with malloc, so std::free releases it once the atom is read.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_ATOM_NONE;
}

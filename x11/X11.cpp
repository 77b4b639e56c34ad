/*
 * Small XCB helpers for the X11 code: finding the toolkit's connection, opening a separate one to
 * the same display, interning atoms, setting window shapes in device pixels, and taking and
 * handing back keyboard focus. Each reply is freed with free through a unique_ptr, and requests
 * that must reach the server at once are flushed.
 */
#include "x11/X11.h"

#include <QGuiApplication>
#include <QRegion>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

xcb_connection_t *x11Connection()
{
    // qGuiApp is null before the application object exists, and the native interface is null off
    // X11; either gives null.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::optional<DisplayConnection> openDisplayConnection()
{
    // The toolkit's connection only tells that the app is on X11; the new one opens the display
    // that DISPLAY names.
    if (!x11Connection())
        return std::nullopt;
    DisplayConnection display;
    display.connection = xcb_connect(nullptr, &display.screenNumber);
    if (xcb_connection_has_error(display.connection)) {
        xcb_disconnect(display.connection);
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display.connection));
    // Steps to the screen the connection reports, stopping at the last one listed if there are
    // fewer.
    for (int i = 0; i < display.screenNumber && screens.rem > 1; ++i)
        xcb_screen_next(&screens);
    display.root = screens.data->root;
    return display;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie
        = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void setWindowShape(xcb_connection_t *connection, xcb_window_t window, xcb_shape_sk_t kind,
                    const QRegion &region, double scale)
{
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(size_t(region.rectCount()));
    for (const QRect &rect : region) {
        // QRectF's right and bottom edges are left plus width and top plus height; scaled, they
        // are pushed outward: a logical rect at x 1, 1 wide, becomes x 1, 2 wide at scale 1.5
        // (floor of 1.5 is 1, ceil of 3.0 is 3).
        const QRectF logical(rect);
        const auto left = int(std::floor(logical.left() * scale));
        const auto top = int(std::floor(logical.top() * scale));
        const auto right = int(std::ceil(logical.right() * scale));
        const auto bottom = int(std::ceil(logical.bottom() * scale));
        rectangles.push_back(
            {int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)});
    }
    // SET replaces the whole shape with these rectangles at offset 0, 0; no order among them is
    // promised.
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window, 0,
                         0, uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(connection);
}

namespace {

xcb_window_t inputFocus(xcb_connection_t *connection)
{
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr),
        &std::free);
    return reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

xcb_window_t takeInputFocus(xcb_connection_t *connection, xcb_window_t window)
{
    // Read before the change, so the caller can hand it to returnInputFocus.
    const xcb_window_t previous = inputFocus(connection);
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    xcb_flush(connection);
    return previous;
}

void returnInputFocus(xcb_connection_t *connection, xcb_window_t window, xcb_window_t previous)
{
    // Nothing is done when another window has the focus by now, or when window already had it
    // before the take.
    if (inputFocus(connection) != window || previous == window)
        return;
    // Checked, so that a window gone meanwhile is no error for the toolkit to report.
    std::free(
        xcb_request_check(connection,
                          xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                      previous, XCB_CURRENT_TIME)));
    xcb_flush(connection);
}

/*
 * Asks the X server for the rectangles of one of a window's shapes and unites them into a QRegion;
 * a failed request gives an empty region.
 */
#include "X11Shape.h"

#include <QWindow>
#include <cstdlib>
#include <memory>

QRegion shapeOf(QWindow *window, xcb_shape_sk_t kind)
{
    xcb_connection_t *connection = x11Connection();
    // xcb allocates the reply with malloc, so the unique_ptr frees it with std::free on each
    // return path.
    std::unique_ptr<xcb_shape_get_rectangles_reply_t, decltype(&std::free)> reply(
        xcb_shape_get_rectangles_reply(
            connection, xcb_shape_get_rectangles(connection, xcb_window_t(window->winId()), kind),
            nullptr),
        &std::free);
    QRegion region;
    if (!reply)
        return region;
    const xcb_rectangle_t *rects = xcb_shape_get_rectangles_rectangles(reply.get());
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i)
        region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    return region;
}

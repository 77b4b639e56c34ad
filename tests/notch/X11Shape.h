#pragma once

#include "x11/X11.h"

#include <QRegion>

class QWindow;

// The rectangles of one of a window's X11 shapes (bounding or input), in the server's pixels.
QRegion shapeOf(QWindow *window, xcb_shape_sk_t kind);

#pragma once

#include "settings/NotchPosition.h"

#include <QList>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSizeF>
#include <optional>

class QScreen;

// Where the notch panel goes, worked out on plain screen values so that any arrangement of
// screens can be tried without a display. Coordinates are Qt's: origin top left.
namespace NotchPlacement {

inline constexpr int panelWidth = 380;
inline constexpr int panelHeight = 210;
inline constexpr int expandedWidth = 340;
inline constexpr int expandedHeight = 176;
inline constexpr qreal fallbackCompactWidth = 210;
inline constexpr qreal minimumCompactHeight = 32;
// Below a top panel the collapsed notch is a slim tab that hides almost nothing beneath it.
inline constexpr QSizeF slimTabSize(160, 6);
// The body's bottom corners; lower bodies (the slim tab) round by their height.
inline constexpr qreal bottomRadius = 20;

struct Screen
{
    QRect frame;
    // Height of the camera housing at the top edge; 0 on screens without one (all of them here).
    qreal topInset = 0;
    // The strips left and right of the housing, where the screen reports them.
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;
    // The part no panel or dock reserves; the whole frame when left empty.
    QRect workArea;
};

// The screen with a camera housing, else the primary screen, else the first; none without
// screens. primary is an index into screens, or -1.
std::optional<qsizetype> notchScreen(const QList<Screen> &screens, qsizetype primary);

// Whether the notch at position hangs below a panel that reserves the top of the screen.
bool hangsBelowPanel(const Screen &screen, NotchPosition position = NotchPosition::Centre);

// The collapsed notch's size on screen: the slim tab below a top panel; else the housing's width
// and height where the screen reports its side strips, else 210 x 32.
QSizeF notchSize(const Screen &screen, NotchPosition position = NotchPosition::Centre);

// The panel's frame, 380 x 210. Its top edge is the top of the work area (below any top panel),
// centred on it or at its left or right end; over the top panel it is centred on the screen's
// top edge.
QRect panelFrame(const Screen &screen, NotchPosition position = NotchPosition::Centre);

// The collapsed notch inside a panel panelWidth wide: compactSize, centred at the top.
QRectF compactRect(qreal panelWidth, QSizeF compactSize);

// The expanded card inside a panel panelWidth wide: 340 x 176, centred at the top.
QRectF cardRect(qreal panelWidth);

// What the notch body of that rectangle covers: its bottom corners rounded, the top ones square,
// for windows that are shaped to it (no compositor draws their transparent parts).
QRegion bodyRegion(const QRectF &body);

// The plain value of a real screen (no inset and no side strips on this platform).
Screen fromScreen(const QScreen *screen);

} // namespace NotchPlacement

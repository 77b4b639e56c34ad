#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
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

struct Screen
{
    QRect frame;
    // Height of the camera housing at the top edge; 0 on screens without one (all of them here).
    qreal topInset = 0;
    // The strips left and right of the housing, where the screen reports them.
    std::optional<QRectF> auxiliaryTopLeftArea;
    std::optional<QRectF> auxiliaryTopRightArea;
};

// The screen with a camera housing, else the primary screen, else the first; none without
// screens. primary is an index into screens, or -1.
std::optional<qsizetype> notchScreen(const QList<Screen> &screens, qsizetype primary);

// The collapsed notch's size on screen: the housing's width and height where the screen
// reports its side strips, else 210 x 32.
QSizeF notchSize(const Screen &screen);

// The panel's frame: 380 x 210, centred horizontally, its top edge on the screen's top edge.
QRect panelFrame(const Screen &screen);

// The collapsed notch inside a panel panelWidth wide: compactSize, centred at the top.
QRectF compactRect(qreal panelWidth, QSizeF compactSize);

// The expanded card inside a panel panelWidth wide: 340 x 176, centred at the top.
QRectF cardRect(qreal panelWidth);

// The plain value of a real screen (no inset and no side strips on this platform).
Screen fromScreen(const QScreen *screen);

} // namespace NotchPlacement

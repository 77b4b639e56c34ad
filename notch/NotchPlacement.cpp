/*
 * Places the notch panel using plain screen values: which screen, the panel's frame, the collapsed
 * and expanded rectangles, and the shape of the body. The functions share no state and can be
 * called in any order.
 */
#include "notch/NotchPlacement.h"

#include <QScreen>
#include <algorithm>
#include <cmath>

namespace NotchPlacement {

std::optional<qsizetype> notchScreen(const QList<Screen> &screens, qsizetype primary)
{
    // A screen with a housing wins over the primary.
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens.at(i).topInset > 0)
            return i;
    }
    // An out-of-range primary, such as 5 with two screens, falls through to the first screen.
    if (primary >= 0 && primary < screens.size())
        return primary;
    if (!screens.isEmpty())
        return 0;
    return std::nullopt;
}

namespace {

QRect workArea(const Screen &screen)
{
    return screen.workArea.isEmpty() ? screen.frame : screen.workArea;
}

} // namespace

bool hangsBelowPanel(const Screen &screen, NotchPosition position)
{
    // A work area whose top lies below the frame's top, such as 32 against 0, means a panel holds
    // the top.
    return position != NotchPosition::OverTopPanel && workArea(screen).top() > screen.frame.top();
}

QSizeF notchSize(const Screen &screen, NotchPosition position)
{
    if (hangsBelowPanel(screen, position))
        return slimTabSize;
    if (screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea) {
        // The housing's width is what the two side strips leave; a width of zero or less falls
        // back to 210 x 32.
        const qreal width = screen.frame.width() - screen.auxiliaryTopLeftArea->width()
            - screen.auxiliaryTopRightArea->width();
        if (width > 0)
            return {width, std::max(minimumCompactHeight, screen.topInset)};
    }
    return {fallbackCompactWidth, minimumCompactHeight};
}

QRect panelFrame(const Screen &screen, NotchPosition position)
{
    const QRect area = position == NotchPosition::OverTopPanel ? screen.frame : workArea(screen);
    // For example, a work area from x 0 to 1919 has centre 960, so x is 960 - 190 = 770.
    int x = int(std::floor(QRectF(area).center().x() - panelWidth / 2.0));
    if (position == NotchPosition::Left)
        x = area.left();
    else if (position == NotchPosition::Right)
        x = area.right() + 1 - panelWidth;
    return {x, area.top(), panelWidth, panelHeight};
}

QRectF compactRect(qreal panelWidth, QSizeF compactSize)
{
    return {(panelWidth - compactSize.width()) * 0.5, 0, compactSize.width(), compactSize.height()};
}

QRectF cardRect(qreal panelWidth)
{
    return compactRect(panelWidth, QSizeF(expandedWidth, expandedHeight));
}

QRegion bodyRegion(const QRectF &body)
{
    const QRect box = body.toAlignedRect();
    // Capping the radius at the height makes the 6-pixel slim tab round by 6, not 20.
    const int radius = int(std::min<qreal>(bottomRadius, box.height()));
    QRegion region(box.adjusted(0, 0, 0, -radius));
    // One row of pixels at a time through the rounded corners: each row reaches as far out as
    // the circle does at the row's middle.
    for (int row = box.height() - radius; row < box.height(); ++row) {
        const qreal dy = row + 0.5 - (box.height() - radius);
        // With radius 20, the last row has dy 19.5 and inset round(20 - 4.44) = 16.
        const int inset = int(std::lround(radius - std::sqrt(radius * radius - dy * dy)));
        region += QRect(box.left() + inset, box.top() + row, box.width() - 2 * inset, 1);
    }
    return region;
}

Screen fromScreen(const QScreen *screen)
{
    // Real screens get no housing, so notchSize gives the slim tab or 210 x 32.
    return Screen{screen->geometry(), 0, std::nullopt, std::nullopt, screen->availableGeometry()};
}

} // namespace NotchPlacement

#include "notch/NotchPlacement.h"

#include <QScreen>
#include <algorithm>
#include <cmath>

namespace NotchPlacement {

std::optional<qsizetype> notchScreen(const QList<Screen> &screens, qsizetype primary)
{
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (screens.at(i).topInset > 0)
            return i;
    }
    if (primary >= 0 && primary < screens.size())
        return primary;
    if (!screens.isEmpty())
        return 0;
    return std::nullopt;
}

QSizeF notchSize(const Screen &screen)
{
    if (screen.auxiliaryTopLeftArea && screen.auxiliaryTopRightArea) {
        const qreal width = screen.frame.width() - screen.auxiliaryTopLeftArea->width()
            - screen.auxiliaryTopRightArea->width();
        if (width > 0)
            return {width, std::max(minimumCompactHeight, screen.topInset)};
    }
    return {fallbackCompactWidth, minimumCompactHeight};
}

QRect panelFrame(const Screen &screen)
{
    const QRectF frame = screen.frame;
    const int x = int(std::floor(frame.center().x() - panelWidth / 2.0));
    return {x, screen.frame.top(), panelWidth, panelHeight};
}

QRectF compactRect(qreal panelWidth, QSizeF compactSize)
{
    return {(panelWidth - compactSize.width()) * 0.5, 0, compactSize.width(), compactSize.height()};
}

QRectF cardRect(qreal panelWidth)
{
    return compactRect(panelWidth, QSizeF(expandedWidth, expandedHeight));
}

Screen fromScreen(const QScreen *screen)
{
    return Screen{screen->geometry(), 0, std::nullopt, std::nullopt};
}

} // namespace NotchPlacement

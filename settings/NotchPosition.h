#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Where along the top of the screen the notch hangs.
namespace NotchPositions {
Q_NAMESPACE
QML_ELEMENT

enum class NotchPosition {
    // Below any top panel: centred, or at the left or right end of the work area.
    Centre,
    Left,
    Right,
    // Centred over the screen's top edge, covering whatever panel is there.
    OverTopPanel,
};
Q_ENUM_NS(NotchPosition)

} // namespace NotchPositions

using NotchPositions::NotchPosition;

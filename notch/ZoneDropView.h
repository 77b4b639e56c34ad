#pragma once

#include "notch/DropTargetItem.h"

#include <QtQml/qqmlregistration.h>
#include <functional>

// The drop target laid over one zone chip of the expanded notch, inside the notch's own drop
// target. It draws nothing. Its owner installs the callbacks below and replaces them whenever the
// chip is redrawn, so they always refer to the current zone.
class ZoneDropView : public DropTargetItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ZoneDropView(QQuickItem *parent = nullptr);

    // A drag entered the chip.
    std::function<void()> onEntered = [] {};
    // A drag left the chip, or a drop on it has been handled.
    std::function<void()> onExited = [] {};
    // A drop on the chip; answers whether it was taken.
    std::function<bool(const QList<DroppedItem> &)> onPerformDrop
        = [](const QList<DroppedItem> &) { return false; };

protected:
    void reportEntered() override { onEntered(); }
    void reportExited() override { onExited(); }
    bool reportDrop(const QList<DroppedItem> &items) override { return onPerformDrop(items); }
};

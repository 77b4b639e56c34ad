#pragma once

#include "notch/DropTargetItem.h"

#include <QRectF>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The item that fills the notch panel and carries its content: the panel's drop target, and the
// source of the area that answers the pointer (the window keeps its input mask on it). It knows
// nothing of the view model: the notch window controller installs the callbacks below, and may
// replace any of them at any time.
class NotchDropView : public DropTargetItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit NotchDropView(QQuickItem *parent = nullptr);

    // A drag entered the notch.
    std::function<void()> onDragEntered = [] {};
    // A drag left the notch, or a drop on it has been handled.
    std::function<void()> onDragExited = [] {};
    // A drop happened; answers whether it was taken (false: the drag source sees it refused).
    std::function<bool(const QList<DroppedItem> &)> onPerformDrop
        = [](const QList<DroppedItem> &) { return false; };
    // Whether the notch is expanded now.
    std::function<bool()> isExpandedProvider = [] { return false; };
    // The collapsed notch's rectangle in this item's coordinates.
    std::function<QRectF()> compactRectProvider = [] { return QRectF(); };

    // The part of this item that answers the pointer: all of it while the notch is expanded, only
    // the collapsed notch while it is collapsed, so that clicks beside it reach the windows below.
    QRectF pointerArea() const;

protected:
    void reportEntered() override { onDragEntered(); }
    void reportExited() override { onDragExited(); }
    bool reportDrop(const QList<DroppedItem> &items) override { return onPerformDrop(items); }
};

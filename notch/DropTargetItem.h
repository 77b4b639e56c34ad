#pragma once

#include "notch/DroppedItem.h"

#include <QList>
#include <QQuickItem>

class QMimeData;

// What the notch's drop targets share: they take drags that carry URLs or an image (PNG, TIFF or
// any image Qt reads) with the copy action, and refuse others. A drop reports the items read
// from the drag, then the drag's exit.
//
// Targets may be nested (the zone chips lie inside the notch body). When a drag moves from one
// target to another, Qt Quick leaves the old one first or, in later versions, enters the new one
// first; here the old one always reports its exit before the new one reports its entry. The
// notch relies on that order: it stays open while a drag moves from its body onto a chip, and
// would close if the body's exit came last.
class DropTargetItem : public QQuickItem
{
    Q_OBJECT

public:
    explicit DropTargetItem(QQuickItem *parent = nullptr);
    ~DropTargetItem() override;

    // Whether a drag carrying mimeData can be dropped here.
    static bool canDrop(const QMimeData *mimeData);

protected:
    virtual void reportEntered() = 0;
    virtual void reportExited() = 0;
    virtual bool reportDrop(const QList<DroppedItem> &items) = 0;

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Ends the drag over whichever target reported its entry last.
    static void exitCurrentTarget();
};

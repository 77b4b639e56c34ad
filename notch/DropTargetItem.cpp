#include "notch/DropTargetItem.h"

#include <QMimeData>
#include <QPointer>

namespace {

// The target the drag is over, as reported: the one whose entry was reported last and whose
// exit was not. One drag at a time exists on a desktop.
QPointer<DropTargetItem> currentTarget;

} // namespace

DropTargetItem::DropTargetItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops);
}

DropTargetItem::~DropTargetItem() = default;

bool DropTargetItem::canDrop(const QMimeData *mimeData)
{
    return mimeData
        && (mimeData->hasUrls() || mimeData->hasFormat(QStringLiteral("image/png"))
            || mimeData->hasFormat(QStringLiteral("image/tiff")) || mimeData->hasImage());
}

void DropTargetItem::exitCurrentTarget()
{
    if (DropTargetItem *target = currentTarget) {
        currentTarget = nullptr;
        target->reportExited();
    }
}

void DropTargetItem::dragEnterEvent(QDragEnterEvent *event)
{
    if (!canDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    exitCurrentTarget();
    currentTarget = this;
    reportEntered();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropTargetItem::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropTargetItem::dragLeaveEvent(QDragLeaveEvent *)
{
    // A target that handed the drag on has reported its exit already.
    if (currentTarget == this)
        exitCurrentTarget();
}

void DropTargetItem::dropEvent(QDropEvent *event)
{
    if (currentTarget != this)
        exitCurrentTarget();
    currentTarget = nullptr;
    const bool taken = reportDrop(readDroppedItems(event->mimeData()));
    reportExited();
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

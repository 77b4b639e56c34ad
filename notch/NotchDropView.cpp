/*
 * Answers the pointer area from the installed expansion and collapsed-rectangle callbacks.
 */
#include "notch/NotchDropView.h"

NotchDropView::NotchDropView(QQuickItem *parent)
    : DropTargetItem(parent)
{
}

QRectF NotchDropView::pointerArea() const
{
    if (isExpandedProvider())
        return boundingRect();
    return compactRectProvider();
}

/*
 * Constructs the chip's drop target on its parent; its behaviour lives in the callbacks its owner
 * installs.
 */
#include "notch/ZoneDropView.h"

ZoneDropView::ZoneDropView(QQuickItem *parent)
    : DropTargetItem(parent)
{
}

/*
 * Drives Qt Quick scenes in tests as a user would. Items are found by objectName through a
 * depth-first walk of the visual tree. Clicks and key presses go through QTest to the item's
 * window, so they pass through the scene's own event handling. click() first scrolls every
 * enclosing flickable so that the item's centre lies in view.
 */
#include "support/QuickProbe.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <algorithm>

namespace TestSupport {

namespace {

// Depth first over the visual tree: items made by views and repeaters are all in it.
QQuickItem *findInTree(QQuickItem *item, const QString &objectName)
{
    // The item itself is checked before its children, so when names repeat the first match in
    // depth-first order wins.
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findInTree(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

void prepareWindowTests()
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

QQuickItem *findItem(QQuickItem *within, const QString &objectName)
{
    // A null within gives null with the same warning, so a missing window shows up as a missing
    // item.
    QQuickItem *item = within ? findInTree(within, objectName) : nullptr;
    if (!item)
        qWarning("no item named %s", qPrintable(objectName));
    return item;
}

QQuickItem *findItem(QQuickWindow *window, const QString &objectName)
{
    return findItem(window ? window->contentItem() : nullptr, objectName);
}

bool showAndActivate(QQuickWindow *window)
{
    window->show();
    window->requestActivate();
    // Both waits use QTest's default time-out; the result is false if either does not happen in
    // time.
    return QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window);
}

bool isShown(const QQuickItem *item)
{
    for (const QQuickItem *each = item; each; each = each->parentItem()) {
        if (!each->isVisible())
            return false;
    }
    // The walk ends at the root. A null item skips the loop and is then refused.
    return item != nullptr;
}

bool isUsable(const QQuickItem *item)
{
    return isShown(item) && item->isEnabled();
}

void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *ancestor = item->parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (!ancestor->inherits("QQuickFlickable"))
            continue;
        const QRectF shown
            = item->mapRectToItem(ancestor, QRectF(0, 0, item->width(), item->height()));
        // A flickable that already shows the item whole is left as it is.
        if (shown.top() >= 0 && shown.bottom() <= ancestor->height())
            continue;
        const qreal contentY = ancestor->property("contentY").toReal();
        const qreal maximum = ancestor->property("contentHeight").toReal() - ancestor->height();
        // For example, contentY 0, height 400 and the item's centre at 900 give 700, clamped to
        // the range 0 to contentHeight minus height. Outer flickables are handled after inner
        // ones, with the item mapped again each time.
        const qreal centred = contentY + shown.center().y() - ancestor->height() / 2;
        ancestor->setProperty("contentY", std::clamp(centred, 0.0, std::max(0.0, maximum)));
    }
}

void click(QQuickItem *item)
{
    scrollIntoView(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // The position is in scene coordinates, taken after scrolling has moved the item.
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void type(QQuickItem *item, const QString &text)
{
    item->forceActiveFocus();
    // Each character is one key click sent to the window, which delivers it to the focused item.
    for (const QChar character : text)
        QTest::keyClick(item->window(), character.toLatin1());
}

void pressReturn(QQuickItem *item)
{
    item->forceActiveFocus();
    QTest::keyClick(item->window(), Qt::Key_Return);
}

QString textOf(const QQuickItem *item)
{
    // A null item, or an item without a text property, gives an empty text.
    return item ? item->property("text").toString() : QString();
}

} // namespace TestSupport

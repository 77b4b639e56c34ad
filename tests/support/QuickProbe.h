#pragma once

#include <QString>

class QQuickItem;
class QQuickWindow;

namespace TestSupport {

// Helpers for tests of views in a real window: find an item by its objectName, read its
// properties, and use it as the user would, with mouse clicks and key presses sent to the window.

// For initTestCase of tests with windows: the app's controls style, and no quitting when the
// last window closes.
void prepareWindowTests();

// The item named objectName in window's scene, or within an item, or null (with a warning
// naming it).
QQuickItem *findItem(QQuickWindow *window, const QString &objectName);
QQuickItem *findItem(QQuickItem *within, const QString &objectName);

// Shows window and waits until it is exposed and active.
bool showAndActivate(QQuickWindow *window);

// Whether the item and all its ancestors are visible and enabled: what a user can click.
bool isShown(const QQuickItem *item);
bool isUsable(const QQuickItem *item);

// Scrolls the flickables the item is in until it is within their view.
void scrollIntoView(QQuickItem *item);

// A left click in the middle of the item, scrolled into view first.
void click(QQuickItem *item);

// Gives the item keyboard focus and types text into it (Latin-1 characters), then optionally
// presses Return.
void type(QQuickItem *item, const QString &text);
void pressReturn(QQuickItem *item);

// The item's text property.
QString textOf(const QQuickItem *item);

} // namespace TestSupport

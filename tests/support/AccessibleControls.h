#pragma once

#include <QStringList>

class QQuickWindow;

namespace TestSupport {

// What assistive technologies find of a window's controls, read from its live Qt Quick scene.
// Call QAccessible::setActive(true) before the window is built: Qt Quick's controls give
// themselves a role and name only while accessibility is active.

// The shown items that take input (a tap or drag handler, a mouse area, a text field, a button
// or another control the keyboard reaches) with no accessible role or name, each described by
// its type, objectName and the path of parents to it. A mouse area or handler is carried by the
// item it belongs to (a mouse area by the item it fills). The insides of a control that passes
// are its own and are not looked at.
QStringList inaccessibleControls(QQuickWindow *window);

// Controls (accessible elements with actions such as press or toggle) in the window's
// accessibility tree whose items are hidden: a screen reader would offer them though nobody sees
// them.
QStringList hiddenControlsExposed(QQuickWindow *window);

} // namespace TestSupport

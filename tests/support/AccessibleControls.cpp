#include "support/AccessibleControls.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

namespace TestSupport {

namespace {

// "UndoButton 'successMessageUndo'": the QML type or class, and the objectName where there is
// one.
QString nameOf(const QObject *object)
{
    static const QRegularExpression generated(QStringLiteral("_QML(TYPE)?_[0-9]+$"));
    QString name = QString::fromLatin1(object->metaObject()->className()).remove(generated);
    if (!object->objectName().isEmpty())
        name += QStringLiteral(" '") + object->objectName() + QLatin1Char('\'');
    return name;
}

// The object and, outwards, the named items it lies in.
QString describe(const QObject *object, const QQuickItem *within)
{
    QStringList path{nameOf(object)};
    const QQuickItem *item = qobject_cast<const QQuickItem *>(object);
    for (item = item ? item->parentItem() : within; item; item = item->parentItem()) {
        if (!item->objectName().isEmpty())
            path.append(nameOf(item));
    }
    return path.join(QStringLiteral(" in "));
}

bool isAccessible(QQuickItem *item)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
    if (!accessible || !accessible->isValid())
        return false;
    const QAccessible::Role role = accessible->role();
    return role != QAccessible::NoRole && role != QAccessible::Client
        && !accessible->text(QAccessible::Name).trimmed().isEmpty();
}

// Controls the user works: buttons, fields and whatever else the keyboard can reach. Panes,
// frames and scroll bars are controls too, but hold or move other things.
bool isInputControl(const QQuickItem *item)
{
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        return !item->property("readOnly").toBool();
    if (item->inherits("QQuickAbstractButton"))
        return true;
    return item->inherits("QQuickControl")
        && item->property("focusPolicy").value<Qt::FocusPolicy>() != Qt::NoFocus;
}

// Pointer handlers that act on a press or a drag. Hovering only highlights; wheels and flicks
// scroll, which assistive technologies do their own way.
bool isActingHandler(const QObject *object)
{
    return object->inherits("QQuickPointerHandler") && !object->inherits("QQuickHoverHandler")
        && !object->inherits("QQuickWheelHandler") && object->property("enabled").toBool();
}

void collect(QQuickItem *item, QStringList &found)
{
    if (!item->isVisible())
        return;
    bool control = false;
    if (isInputControl(item)) {
        control = true;
        if (!isAccessible(item))
            found.append(describe(item, nullptr));
    } else if (item->inherits("QQuickMouseArea")) {
        // A mouse area is the hit area of the item it fills.
        QQuickItem *parent = item->parentItem();
        const bool fillsParent
            = parent && item->position().isNull() && item->size() == parent->size();
        if (item->isEnabled() && !isAccessible(item) && !(fillsParent && isAccessible(parent)))
            found.append(describe(item, nullptr));
    }
    for (const QObject *child : item->children()) {
        if (isActingHandler(child) && !isAccessible(item))
            found.append(describe(child, item));
    }
    if (control)
        return;
    for (QQuickItem *child : item->childItems())
        collect(child, found);
}

// Whether assistive technologies can do something with it besides moving the focus there.
bool hasActions(QAccessibleInterface *accessible)
{
    QAccessibleActionInterface *actions = accessible->actionInterface();
    if (!actions)
        return false;
    QStringList names = actions->actionNames();
    names.removeAll(QAccessibleActionInterface::setFocusAction());
    return !names.isEmpty();
}

void collectHidden(QAccessibleInterface *accessible, QStringList &found, int depth = 0)
{
    // Deep enough for any view here; a loop in the tree would not end otherwise.
    if (!accessible || !accessible->isValid() || depth > 64)
        return;
    auto *item = qobject_cast<QQuickItem *>(accessible->object());
    if (item && !item->isVisible() && hasActions(accessible))
        found.append(describe(item, nullptr) + QStringLiteral(" named '")
                     + accessible->text(QAccessible::Name) + QLatin1Char('\''));
    for (int index = 0; index < accessible->childCount(); ++index)
        collectHidden(accessible->child(index), found, depth + 1);
}

} // namespace

QStringList inaccessibleControls(QQuickWindow *window)
{
    QStringList found;
    if (window)
        collect(window->contentItem(), found);
    return found;
}

QStringList hiddenControlsExposed(QQuickWindow *window)
{
    QStringList found;
    if (window)
        collectHidden(QAccessible::queryAccessibleInterface(window), found);
    return found;
}

} // namespace TestSupport

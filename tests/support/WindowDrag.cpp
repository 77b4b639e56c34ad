/*
 * Sends drag events straight to the window with sendEvent, so each call returns after the window
 * has handled the event and its acceptance can be read from it. m_inside records whether a
 * DragEnter has gone out, so the first move after construction, leave or drop begins with one.
 */
#include "support/WindowDrag.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QWindow>

namespace TestSupport {

WindowDrag::WindowDrag(QWindow *window, const QMimeData *data)
    : m_window(window)
    , m_data(data)
{
}

Qt::DropAction WindowDrag::moveTo(QPoint point)
{
    if (!m_inside) {
        m_inside = true;
        QDragEnterEvent enter(point, offered, m_data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window, &enter);
    }
    QDragMoveEvent move(point, offered, m_data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window, &move);
    return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
}

void WindowDrag::leave()
{
    m_inside = false;
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(m_window, &leave);
}

Qt::DropAction WindowDrag::dropAt(QPoint point)
{
    // A drop is preceded by a move to its point, which enters the window first if needed.
    moveTo(point);
    m_inside = false;
    QDropEvent drop(point, offered, m_data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_window, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

} // namespace TestSupport

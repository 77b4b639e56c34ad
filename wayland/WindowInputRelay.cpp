/*
 * Turns a layer surface's signals into Qt events sent straight to the window, and keeps what those
 * signals do not repeat: the last pointer position, the held buttons, whether a hover is on, and
 * the drag's data. Button and drop events reuse the last position, as they come without one. After
 * each drag event the window's answer goes back to the surface, so the compositor learns
 * acceptance as the items decide it.
 */
#include "wayland/WindowInputRelay.h"

#include "wayland/LayerSurface.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QWindow>

WindowInputRelay::WindowInputRelay(LayerSurface *surface, QWindow *window, QObject *parent)
    : QObject(parent)
    , m_surface(surface)
    , m_window(window)
{
    connect(surface, &LayerSurface::pointerEntered, this, &WindowInputRelay::pointerMoved);
    connect(surface, &LayerSurface::pointerMoved, this, &WindowInputRelay::pointerMoved);
    connect(surface, &LayerSurface::pointerLeft, this, &WindowInputRelay::pointerLeft);
    connect(surface, &LayerSurface::buttonChanged, this, &WindowInputRelay::buttonChanged);
    connect(surface, &LayerSurface::dragEntered, this, &WindowInputRelay::dragEntered);
    connect(surface, &LayerSurface::dragMoved, this, &WindowInputRelay::dragMoved);
    connect(surface, &LayerSurface::dragLeft, this, &WindowInputRelay::dragLeft);
    connect(surface, &LayerSurface::dropped, this, &WindowInputRelay::dropped);
}

// A move without buttons is a hover; Qt Quick's hover handlers follow the window's mouse moves.
void WindowInputRelay::pointerMoved(QPointF position)
{
    if (!m_window)
        return;
    // Kept for buttonChanged and dropped, which get no position of their own.
    m_position = position;
    m_hovering = true;
    QMouseEvent event(QEvent::MouseMove, position, position, m_window->mapToGlobal(position),
                      Qt::NoButton, m_buttons, Qt::NoModifier,
                      QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(m_window, &event);
}

void WindowInputRelay::pointerLeft()
{
    // Only a hover that was started sends Leave, so a second leave, or the one a drag's entry
    // triggers, sends nothing.
    if (!m_window || !m_hovering)
        return;
    m_hovering = false;
    m_buttons = Qt::NoButton;
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(m_window, &event);
}

void WindowInputRelay::buttonChanged(Qt::MouseButton button, bool pressed)
{
    if (!m_window)
        return;
    // Updated before the event is built, so a press event's buttons include the pressed one and a
    // release's no longer do.
    m_buttons.setFlag(button, pressed);
    QMouseEvent event(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, m_position,
                      m_position, m_window->mapToGlobal(m_position), button, m_buttons,
                      Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(m_window, &event);
}

void WindowInputRelay::dragEntered(QPointF position, const QMimeData *data)
{
    // Stored before the window check, so dragLeft and dropped still see the drag when the window
    // has gone.
    m_dragData = data;
    // A drag that comes in ends any hover: the pointer is the drag's now.
    pointerLeft();
    m_position = position;
    if (!m_window)
        return;
    // The drag enter and move events take whole pixels, so the position is rounded; the drop event
    // takes the QPointF as it is.
    QDragEnterEvent event(position.toPoint(), Qt::CopyAction, data, Qt::NoButton, Qt::NoModifier);
    m_surface->acceptDrag(sendDragEvent(event));
}

void WindowInputRelay::dragMoved(QPointF position)
{
    m_position = position;
    if (!m_dragData || !m_window)
        return;
    QDragMoveEvent event(position.toPoint(), Qt::CopyAction, m_dragData, Qt::NoButton,
                         Qt::NoModifier);
    m_surface->acceptDrag(sendDragEvent(event));
}

void WindowInputRelay::dragLeft()
{
    if (!m_dragData)
        return;
    m_dragData = nullptr;
    if (!m_window)
        return;
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(m_window, &event);
}

void WindowInputRelay::dropped()
{
    // Without a drag or a window the drop is still finished, as refused, so every drop ends the
    // surface's offer.
    if (!m_dragData || !m_window) {
        m_surface->finishDrop(false);
        return;
    }
    QDropEvent event(m_position, Qt::CopyAction, m_dragData, Qt::NoButton, Qt::NoModifier);
    const bool taken = sendDragEvent(event);
    // Cleared before finishDrop, so a dragLeft that comes after the drop sends no second leave.
    m_dragData = nullptr;
    m_surface->finishDrop(taken);
}

// Whether the window's items take the drag with the copy action.
bool WindowInputRelay::sendDragEvent(QDropEvent &event)
{
    // Reset first, so that only an item accepting the event makes it count.
    event.setAccepted(false);
    QCoreApplication::sendEvent(m_window, &event);
    // An item that accepts with another action counts as refusing, as the events offer only the
    // copy action and the surface is told just yes or no.
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
}

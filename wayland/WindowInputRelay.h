#pragma once

#include <QMimeData>
#include <QObject>
#include <QPointF>
#include <QPointer>

class LayerSurface;
class QDropEvent;
class QWindow;

// Hands what a layer surface lying exactly over a Qt window takes (the pointer's moves and
// buttons, drags and drops) to the window as its own events, so that its items answer them as
// they answer input that reaches the window itself: one code path for both. Drags are accepted or
// refused, and drops finished, as the window's items answer.
class WindowInputRelay : public QObject
{
    Q_OBJECT

public:
    WindowInputRelay(LayerSurface *surface, QWindow *window, QObject *parent = nullptr);

private:
    void pointerMoved(QPointF position);
    void pointerLeft();
    void buttonChanged(Qt::MouseButton button, bool pressed);
    void dragEntered(QPointF position, const QMimeData *data);
    void dragMoved(QPointF position);
    void dragLeft();
    void dropped();
    bool sendDragEvent(QDropEvent &event);

    LayerSurface *m_surface;
    QPointer<QWindow> m_window;
    QPointF m_position;
    Qt::MouseButtons m_buttons;
    const QMimeData *m_dragData = nullptr;
    bool m_hovering = false;
};

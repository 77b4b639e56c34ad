#pragma once

#include <QPoint>
#include <Qt>

class QMimeData;
class QWindow;

namespace TestSupport {

// Sends a drag to a window the way Qt's platform layer does: entering the window is a DragEnter
// followed by a DragMove at the same point, and every later move is a DragMove.
//   WindowDrag drag(window, mimeData);
//   QCOMPARE(drag.moveTo(QPoint(40, 10)), Qt::CopyAction);
//   QCOMPARE(drag.dropAt(QPoint(60, 80)), Qt::CopyAction);
class WindowDrag
{
public:
    // The actions the drag source offers.
    static constexpr Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    WindowDrag(QWindow *window, const QMimeData *data);

    // The action the window answers at point (IgnoreAction when it refuses the drag there).
    Qt::DropAction moveTo(QPoint point);
    void leave();
    // The action the drop ended with (IgnoreAction when it was refused).
    Qt::DropAction dropAt(QPoint point);

private:
    QWindow *m_window;
    const QMimeData *m_data;
    bool m_inside = false;
};

} // namespace TestSupport

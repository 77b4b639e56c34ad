#pragma once

#include <QPoint>
#include <QProcess>

// The pointer of a headless wlroots compositor, moved and pressed as a user would through the
// virtualpointer helper (its path in STOWY_VIRTUALPOINTER). Each step returns once the
// compositor has handled it.
class VirtualPointer
{
public:
    // On the compositor of WAYLAND_DISPLAY, whose layout is size large (STOWY_WAYLAND_SIZE).
    VirtualPointer();
    ~VirtualPointer();

    bool isReady() const { return m_ready; }
    bool moveTo(QPoint position);
    // Moves in even steps, a little apart in time, as a hand does when it drags.
    bool glideTo(QPoint position, int steps = 20);
    bool press(Qt::MouseButton button = Qt::LeftButton);
    bool release(Qt::MouseButton button = Qt::LeftButton);
    QPoint position() const { return m_position; }

private:
    bool send(const QByteArray &command);

    QProcess m_helper;
    QPoint m_position;
    bool m_ready = false;
};

/*
 * Drives the helper process over a line protocol: the constructor starts it with the layout size
 * and waits for "ready", then each command is one line on its input answered by one line that must
 * read "ok". Without a two-part size nothing starts, m_ready stays false and every command returns
 * false. m_position keeps the last target so glideTo can step from it.
 */
#include "support/VirtualPointer.h"

#include <QTest>

VirtualPointer::VirtualPointer()
{
    // For example "1280x800" splits into two parts; any other shape means no known layout.
    const QList<QByteArray> size = qgetenv("STOWY_WAYLAND_SIZE").split('x');
    if (size.size() != 2)
        return;
    m_helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_helper.start(QString::fromLocal8Bit(qgetenv("STOWY_VIRTUALPOINTER")),
                   {QString::fromLatin1(size.at(0)), QString::fromLatin1(size.at(1))});
    m_ready = m_helper.waitForReadyRead(10000) && m_helper.readLine().trimmed() == "ready";
}

VirtualPointer::~VirtualPointer()
{
    m_helper.closeWriteChannel();
    // Closing its input lets the helper leave its read loop; one still running after 3 s is
    // killed.
    if (!m_helper.waitForFinished(3000))
        m_helper.kill();
}

bool VirtualPointer::moveTo(QPoint position)
{
    m_position = position;
    return send("move " + QByteArray::number(position.x()) + ' '
                + QByteArray::number(position.y()));
}

bool VirtualPointer::glideTo(QPoint position, int steps)
{
    const QPoint from = m_position;
    for (int step = 1; step <= steps; ++step) {
        // Each step moves an equal share of the way, and the last one (step == steps) lands
        // exactly on position.
        if (!moveTo(from + (position - from) * step / steps))
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool VirtualPointer::press(Qt::MouseButton button)
{
    return send(button == Qt::RightButton ? "press right" : "press");
}

bool VirtualPointer::release(Qt::MouseButton button)
{
    return send(button == Qt::RightButton ? "release right" : "release");
}

bool VirtualPointer::send(const QByteArray &command)
{
    if (!m_ready)
        return false;
    m_helper.write(command + '\n');
    if (!m_helper.waitForBytesWritten(5000))
        return false;
    // A reply may arrive in pieces, so reading waits until a whole line is there.
    while (!m_helper.canReadLine()) {
        if (!m_helper.waitForReadyRead(5000))
            return false;
    }
    return m_helper.readLine().trimmed() == "ok";
}

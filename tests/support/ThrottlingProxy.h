#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <chrono>

class QTcpSocket;
class QTimer;

namespace TestSupport {

// A TCP proxy on 127.0.0.1 that makes loopback look like a slow link: each direction of every
// connection moves at most bitsPerSecond and every byte arrives half the round trip late, as a
// home uplink would. It reads from a side only while little is queued for the other, so senders
// are held back by the link rather than by a large buffer here. Userspace only: no netem needed.
class ThrottlingProxy : public QObject
{
    Q_OBJECT

public:
    ThrottlingProxy(quint16 targetPort, qint64 bitsPerSecond, std::chrono::milliseconds roundTrip,
                    QObject *parent = nullptr);
    ~ThrottlingProxy() override;

    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }

private:
    class Direction;

    void accept();

    QTcpServer m_server;
    const quint16 m_targetPort;
    const qint64 m_bitsPerSecond;
    const std::chrono::milliseconds m_roundTrip;
};

} // namespace TestSupport

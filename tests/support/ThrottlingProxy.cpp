#include "support/ThrottlingProxy.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <deque>

namespace TestSupport {

namespace {

// Bytes leave in pieces this large: fine enough for a smooth rate.
constexpr qint64 pieceBytes = 4096;
// Kept small, so that a sender's bytes wait in its own socket, not in this process.
constexpr qint64 socketBufferBytes = 64 * 1024;

} // namespace

// One way of one connection: reads from `from`, writes to `to` at the rate, after the delay.
class ThrottlingProxy::Direction : public QObject
{
public:
    Direction(QTcpSocket *from, QTcpSocket *to, qint64 bitsPerSecond,
              std::chrono::milliseconds delay, QObject *parent)
        : QObject(parent)
        , m_from(from)
        , m_to(to)
        , m_bitsPerSecond(bitsPerSecond)
        , m_delayNs(std::chrono::nanoseconds(delay).count())
    {
        m_clock.start();
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Direction::release);
        connect(from, &QTcpSocket::readyRead, this, &Direction::take);
        connect(to, &QTcpSocket::bytesWritten, this, &Direction::take);
    }

    // The source closed: what is queued still goes, then the other side is closed.
    void sourceClosed()
    {
        m_sourceClosed = true;
        take();
        closeWhenDrained();
    }

private:
    struct Piece
    {
        qint64 dueNs;
        QByteArray bytes;
    };

    void take()
    {
        // The link's own queue: about what it moves in the round trip and a little more.
        const qint64 window
            = m_bitsPerSecond / 8 * (2 * m_delayNs) / 1'000'000'000 + pieceBytes * 4;
        while (m_queued < window && m_from->bytesAvailable() > 0) {
            const QByteArray bytes = m_from->read(pieceBytes);
            const qint64 now = m_clock.nsecsElapsed();
            // The piece leaves the sender's end when the link is free, and arrives a delay later.
            m_linkFreeNs
                = std::max(m_linkFreeNs, now) + bytes.size() * 8 * 1'000'000'000 / m_bitsPerSecond;
            m_pieces.push_back({m_linkFreeNs + m_delayNs, bytes});
            m_queued += bytes.size();
        }
        schedule();
    }

    void release()
    {
        const qint64 now = m_clock.nsecsElapsed();
        while (!m_pieces.empty() && m_pieces.front().dueNs <= now) {
            m_to->write(m_pieces.front().bytes);
            m_queued -= m_pieces.front().bytes.size();
            m_pieces.pop_front();
        }
        take();
        closeWhenDrained();
    }

    void schedule()
    {
        if (m_pieces.empty() || m_timer.isActive())
            return;
        const qint64 waitNs = m_pieces.front().dueNs - m_clock.nsecsElapsed();
        m_timer.start(int(std::max<qint64>(0, (waitNs + 999'999) / 1'000'000)));
    }

    void closeWhenDrained()
    {
        if (m_sourceClosed && m_pieces.empty() && m_from->bytesAvailable() == 0)
            m_to->disconnectFromHost();
    }

    QTcpSocket *m_from;
    QTcpSocket *m_to;
    const qint64 m_bitsPerSecond;
    const qint64 m_delayNs;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::deque<Piece> m_pieces;
    qint64 m_queued = 0;
    qint64 m_linkFreeNs = 0;
    bool m_sourceClosed = false;
};

ThrottlingProxy::ThrottlingProxy(quint16 targetPort, qint64 bitsPerSecond,
                                 std::chrono::milliseconds roundTrip, QObject *parent)
    : QObject(parent)
    , m_targetPort(targetPort)
    , m_bitsPerSecond(bitsPerSecond)
    , m_roundTrip(roundTrip)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ThrottlingProxy::accept);
}

ThrottlingProxy::~ThrottlingProxy() = default;

bool ThrottlingProxy::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void ThrottlingProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        auto *upstream = new QTcpSocket(client);
        for (QTcpSocket *socket : {client, upstream}) {
            socket->setReadBufferSize(socketBufferBytes);
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                                    socketBufferBytes);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        }
        const auto halfTrip = m_roundTrip / 2;
        auto *up = new Direction(client, upstream, m_bitsPerSecond, halfTrip, client);
        auto *down = new Direction(upstream, client, m_bitsPerSecond, halfTrip, client);
        connect(client, &QTcpSocket::disconnected, up, [up] { up->sourceClosed(); });
        connect(upstream, &QTcpSocket::disconnected, down, [down] { down->sourceClosed(); });
        connect(client, &QTcpSocket::disconnected, client, [client, upstream] {
            if (upstream->state() == QAbstractSocket::UnconnectedState)
                client->deleteLater();
        });
        connect(upstream, &QTcpSocket::disconnected, client, [client] {
            if (client->state() == QAbstractSocket::UnconnectedState)
                client->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}

} // namespace TestSupport

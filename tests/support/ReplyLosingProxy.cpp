/*
 * Relays TCP between clients and a local server, with one Connection object per client that has
 * its own server socket. Requests are copied through unchanged and counted. Replies are buffered
 * and cut into heads and Content-Length bodies. Before each head goes on, takesReply() checks the
 * status against a countdown set by loseReply() and may close both sockets instead. The countdown
 * and the counters live in the proxy and are shared by all connections.
 */
#include "support/ReplyLosingProxy.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace TestSupport {

// One client connection and its own connection to the server. Requests pass as they come;
// replies are read head by head so that one can be held back.
class ReplyLosingProxy::Connection : public QObject
{
public:
    Connection(QTcpSocket *client, quint16 targetPort, ReplyLosingProxy *proxy)
        : QObject(proxy)
        , m_proxy(proxy)
        , m_client(client)
        , m_server(new QTcpSocket(this))
    {
        // With both sockets parented to the connection, deleteLater() in close() frees all three
        // together.
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, &Connection::passRequests);
        connect(m_server, &QTcpSocket::connected, this, &Connection::passRequests);
        connect(m_server, &QTcpSocket::readyRead, this, &Connection::passReplies);
        connect(client, &QTcpSocket::disconnected, this, &Connection::close);
        connect(m_server, &QTcpSocket::disconnected, this, &Connection::close);
        // Client bytes that arrive before the server connection is up wait in the client socket,
        // and the connected handler sends them.
        m_server->connectToHost(QHostAddress::LocalHost, targetPort);
    }

private:
    void passRequests()
    {
        if (m_server->state() == QAbstractSocket::ConnectedState)
            m_proxy->m_requestBytes += m_server->write(m_client->readAll());
    }

    void passReplies()
    {
        m_replies += m_server->readAll();
        while (!m_replies.isEmpty()) {
            // Body bytes of a reply already let through are forwarded as they come, up to the
            // Content-Length left. Only what follows is read as the next head.
            if (m_bodyLeft > 0) {
                const QByteArray part = m_replies.left(m_bodyLeft);
                m_client->write(part);
                m_replies.remove(0, part.size());
                m_bodyLeft -= part.size();
                continue;
            }
            const qsizetype end = m_replies.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = m_replies.left(end + 4);
            m_replies.remove(0, head.size());
            const QList<QByteArray> lines = head.split('\n');
            // The status is the second word of the status line, for example 200 from "HTTP/1.1 200
            // OK".
            const int status = lines.constFirst().split(' ').value(1).toInt();
            for (const QByteArray &line : lines) {
                // The field name is matched case-insensitively, as HTTP header names are.
                if (line.toLower().startsWith("content-length:"))
                    m_bodyLeft = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
            }
            // The choice is made before the head is written, so the client gets no byte of a lost
            // reply.
            if (m_proxy->takesReply(status)) {
                close();
                return;
            }
            m_client->write(head);
        }
    }

    void close()
    {
        // abort() resets both sockets at once, dropping any unsent bytes.
        m_server->abort();
        m_client->abort();
        deleteLater();
    }

    ReplyLosingProxy *m_proxy;
    QTcpSocket *m_client;
    QTcpSocket *m_server;
    QByteArray m_replies;
    qint64 m_bodyLeft = 0;
};

ReplyLosingProxy::ReplyLosingProxy(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ReplyLosingProxy::accept);
}

bool ReplyLosingProxy::listen()
{
    return m_server.listen(QHostAddress::LocalHost);
}

QUrl ReplyLosingProxy::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void ReplyLosingProxy::loseReply(int status, int ordinal)
{
    m_status = status;
    m_remaining = ordinal;
}

void ReplyLosingProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection())
        new Connection(client, m_targetPort, this);
}

bool ReplyLosingProxy::takesReply(int status)
{
    // For example, loseReply(201, 2) followed by two 201 replies: the first takes m_remaining to 1
    // and passes, and the second takes it to 0 and is lost. Later 201 replies pass because
    // m_remaining is no longer positive.
    if (m_remaining <= 0 || status != m_status || --m_remaining > 0)
        return false;
    ++m_lost;
    return true;
}

} // namespace TestSupport

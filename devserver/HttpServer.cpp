/*
 * Listens through a QTcpServer and hands each accepted socket to a new HttpConnection with copies
 * of the handler, body limit and idle timeout. Each connection is a child of this server and
 * deletes itself when its socket disconnects.
 */
#include "devserver/HttpServer.h"

#include "devserver/HttpConnection.h"

#include <QTcpSocket>

namespace DevServer {

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::acceptConnections);
}

void HttpServer::setBodyLimit(BodyLimit limit)
{
    m_bodyLimit = std::move(limit);
}

void HttpServer::setIdleTimeout(std::chrono::milliseconds timeout)
{
    m_idleTimeout = timeout;
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

quint16 HttpServer::port() const
{
    return m_server.serverPort();
}

QString HttpServer::errorString() const
{
    return m_server.errorString();
}

void HttpServer::acceptConnections()
{
    // Loops because one newConnection signal may cover several pending sockets; settings changed
    // later apply only to connections accepted afterwards.
    while (QTcpSocket *socket = m_server.nextPendingConnection())
        new HttpConnection(socket, m_handler, m_bodyLimit, m_idleTimeout, this);
}

} // namespace DevServer

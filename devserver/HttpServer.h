#pragma once

#include "devserver/HttpMessage.h"

#include <QObject>
#include <QTcpServer>
#include <chrono>
#include <functional>

namespace DevServer {

// A small HTTP/1.1 server on QTcpServer: persistent connections, Content-Length and chunked
// request bodies, "Expect: 100-continue", and bodies refused by size before they are read.
// Requests are answered one at a time per connection, on the thread that owns the server.
// (Qt HttpServer 6.4 reads every body whole before a handler sees it, so an oversized upload
// could not be refused from its length, and its routes stop at one path segment.)
class HttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    // The largest body accepted for a request, decided from its head (method, path, headers).
    using BodyLimit = std::function<qint64(const HttpRequest &head)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);

    // Bodies above the limit reach the handler with bodyTooLarge set and no body; the reply
    // then closes the connection. Without a limit function every body may be 1 MiB.
    void setBodyLimit(BodyLimit limit);
    // A connection that sends nothing for this long is closed.
    void setIdleTimeout(std::chrono::milliseconds timeout);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;

    static constexpr qint64 defaultBodyLimit = 1024 * 1024;

private:
    void acceptConnections();

    Handler m_handler;
    BodyLimit m_bodyLimit;
    std::chrono::milliseconds m_idleTimeout {60000};
    QTcpServer m_server;
};

} // namespace DevServer

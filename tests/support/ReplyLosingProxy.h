#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace TestSupport {

// A TCP proxy on 127.0.0.1 in front of a local HTTP/1.1 server (one that gives every reply a
// Content-Length, as stowy-devserver does) that can lose a reply: the server has done what the
// request asked, but its reply never reaches the client, whose connection is closed instead, as
// when a network goes away at the wrong moment.
class ReplyLosingProxy : public QObject
{
    Q_OBJECT

public:
    explicit ReplyLosingProxy(quint16 targetPort, QObject *parent = nullptr);

    bool listen();
    // "http://127.0.0.1:<port>".
    QUrl url() const;
    // Counting from now, the ordinal-th reply of status is lost (1: the next such reply).
    void loseReply(int status, int ordinal);
    int lostReplies() const { return m_lost; }
    // The bytes that went to the server, requests' heads and bodies, since the start.
    qint64 requestBytes() const { return m_requestBytes; }

private:
    class Connection;

    void accept();
    // Whether a reply of status that came back now is to be lost.
    bool takesReply(int status);

    QTcpServer m_server;
    const quint16 m_targetPort;
    int m_status = 0;
    int m_remaining = 0;
    int m_lost = 0;
    qint64 m_requestBytes = 0;
};

} // namespace TestSupport

#pragma once

#include "devserver/HttpServer.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace DevServer {

// Reads requests from one socket and writes the handler's responses, in order.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    HttpConnection(QTcpSocket *socket, HttpServer::Handler handler, HttpServer::BodyLimit bodyLimit,
                   std::chrono::milliseconds idleTimeout, QObject *parent = nullptr);

    static constexpr qsizetype maxHeadSize = 64 * 1024;
    static constexpr int maxHeaderCount = 100;

private:
    enum class State {
        Head, // reading the request line and headers
        Body, // reading a body of known length
        ChunkSize, // reading a chunk-size line
        ChunkData, // reading a chunk and its CR LF
        ChunkTrailer, // reading trailer lines up to the empty one
        Draining, // discarding a refused body, then closing
        Closing, // answered for the last time; input is ignored
    };

    void readIncoming();
    void processBuffer();
    bool readHead();
    bool parseHead(const QByteArray &head);
    bool startBody();
    bool readChunkSize();
    bool readChunkData();
    bool readChunkTrailer();
    void dispatch();
    void refuseTooLarge();
    void fail(int status, const QByteArray &message);
    void send(HttpResponse response, bool close);
    void closeWhenWritten();
    void resetRequest();

    QTcpSocket *m_socket;
    HttpServer::Handler m_handler;
    HttpServer::BodyLimit m_bodyLimit;
    QTimer m_idleTimer;
    QByteArray m_buffer;
    State m_state = State::Head;

    HttpRequest m_request;
    bool m_http10 = false;
    bool m_keepAlive = true;
    qint64 m_limit = 0;
    qint64 m_remaining = 0; // bytes of the body, the current chunk or the drain still to come
};

} // namespace DevServer

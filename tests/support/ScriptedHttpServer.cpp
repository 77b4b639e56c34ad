/*
 * Serves scripted HTTP/1.1 replies on loopback and records each request. Each accepted socket gets
 * a Connection that moves from Head to Body to Answering. readFrom() gathers and parses the head
 * and reads the body by Content-Length, possibly pausing partway. finishRequest() records the
 * request and takes the next scripted reply, else the responder's answer, else a 500. answer()
 * writes the reply, possibly delayed or cut short, and returns the connection to Head for its next
 * request. m_connections maps sockets to their state, and the disconnected handler frees that
 * state, recording a request left mid-body as abandoned.
 */
#include "support/ScriptedHttpServer.h"

#include "devserver/HttpMessage.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace TestSupport {

namespace {

// This is both the limit of each socket's read buffer and the largest chunk that readFrom() takes
// at once.
constexpr qint64 socketReadBufferSize = 256 * 1024;
// A head that grows past this without its blank line ends the connection.
constexpr qsizetype maxHeadSize = 64 * 1024;

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QList<QByteArray> RecordedRequest::headerValues(const QByteArray &name) const
{
    QList<QByteArray> values;
    // Names compare case-insensitively. Values keep the order the request sent them, duplicates
    // included.
    for (const auto &[fieldName, value] : headers) {
        if (sameName(fieldName, name))
            values.append(value);
    }
    return values;
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    const QList<QByteArray> values = headerValues(name);
    // Gives the first of repeated fields, and empty when the field is absent, the same as a field
    // sent empty.
    return values.isEmpty() ? QByteArray() : values.first();
}

QByteArray RecordedRequest::path() const
{
    const qsizetype question = target.indexOf('?');
    return question < 0 ? target : target.left(question);
}

QByteArray RecordedRequest::rawQuery() const
{
    const qsizetype question = target.indexOf('?');
    return question < 0 ? QByteArray() : target.mid(question + 1);
}

QList<QPair<QString, QString>> RecordedRequest::queryItems() const
{
    QList<QPair<QString, QString>> items;
    const QByteArray query = rawQuery();
    if (query.isEmpty())
        return items;
    // For example, "a=1&b=x%20y&c" gives (a, 1), (b, x y) and (c, ""). A '+' is kept as is, not
    // read as a space.
    for (const QByteArray &pair : query.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

QJsonObject RecordedRequest::jsonBody() const
{
    // A body that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(body).object();
}

ScriptedReply ScriptedReply::json(int status, const QJsonObject &object)
{
    return rawJson(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

ScriptedReply ScriptedReply::json(int status, const QJsonArray &array)
{
    return rawJson(status, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

ScriptedReply ScriptedReply::rawJson(int status, const QByteArray &body)
{
    // Headers added later come after Content-Type, and answer() adds Content-Length unless the
    // script gave one.
    return ScriptedReply::empty(status)
        .withHeader("Content-Type", "application/json")
        .withBody(body);
}

ScriptedReply ScriptedReply::text(int status, const QByteArray &body)
{
    return ScriptedReply::empty(status)
        .withHeader("Content-Type", "text/plain; charset=utf-8")
        .withBody(body);
}

ScriptedReply ScriptedReply::empty(int status)
{
    ScriptedReply reply;
    reply.status = status;
    return reply;
}

ScriptedReply ScriptedReply::dropConnection()
{
    ScriptedReply reply;
    // No status is needed, because answer() drops the connection before writing anything.
    reply.ending = Ending::DropBeforeReply;
    return reply;
}

ScriptedReply ScriptedReply::dropMidBody(int status, const QByteArray &body, qint64 sentBytes)
{
    ScriptedReply reply = text(status, body);
    reply.ending = Ending::DropMidBody;
    // The head still declares the full body's length, so the client sees the connection end with
    // bytes missing. For example, a 100-byte body with sentBytes 40 sends 40 bytes.
    reply.sentBodyBytes = sentBytes;
    return reply;
}

ScriptedReply &ScriptedReply::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

ScriptedReply &ScriptedReply::withBody(const QByteArray &bytes)
{
    body = bytes;
    return *this;
}

ScriptedReply &ScriptedReply::after(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

struct ScriptedHttpServer::Connection
{
    // Head means reading headers, Body means reading bodyRemaining more bytes, and Answering means
    // nothing is read until answer() returns the connection to Head or drops it.
    enum class Phase { Head, Body, Answering };
    // Numbered from 1 in order of acceptance and copied into each request's connectionNumber.
    int number = 0;
    Phase phase = Phase::Head;
    QByteArray buffer; // read but not yet parsed
    RecordedRequest request;
    qint64 bodyRemaining = 0;
    bool closeAfterReply = false;
};

ScriptedHttpServer::ScriptedHttpServer(QObject *parent)
    : QObject(parent)
{
    // The clock stamps receivedAtMs, counted in milliseconds since the server was built.
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::accept);
    // Listening starts at once, so url() and port() can be used right after construction.
    listen();
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    close();
}

void ScriptedHttpServer::close()
{
    m_server.close();
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Signals are cut first so that the disconnected signal from abort() cannot reach the
        // handler, which would delete the same Connection a second time.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        delete it.value();
    }
    m_connections.clear();
}

bool ScriptedHttpServer::listen(quint16 port)
{
    // Closing first lets listen() be called again on a running server. Existing connections stay
    // open.
    m_server.close();
    return m_server.listen(QHostAddress::LocalHost, port);
}

QUrl ScriptedHttpServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

quint16 ScriptedHttpServer::port() const
{
    return m_server.serverPort();
}

void ScriptedHttpServer::enqueue(ScriptedReply reply)
{
    m_script.append(std::move(reply));
}

bool ScriptedHttpServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout)
{
    // qWaitFor runs the event loop, so the server keeps accepting and reading while the test
    // waits.
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, int(timeout.count()));
}

bool ScriptedHttpServer::waitForAbandonedRequests(qsizetype count,
                                                  std::chrono::milliseconds timeout)
{
    return QTest::qWaitFor([&] { return m_abandoned.size() >= count; }, int(timeout.count()));
}

void ScriptedHttpServer::resume()
{
    m_paused = false;
    // Each connection picks up where its body read stopped. keys() is a copy, so a connection
    // dropped during readFrom() does not disturb the loop.
    for (QTcpSocket *socket : m_connections.keys())
        readFrom(socket);
}

void ScriptedHttpServer::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // A bounded read buffer lets a paused body hold the sender back.
        socket->setReadBufferSize(socketReadBufferSize);
        auto *connection = new Connection;
        connection->number = ++m_connectionsAccepted;
        m_connections.insert(socket, connection);
        // The socket pointer is the key into m_connections, so each handler looks the state up
        // again and finds nothing once it is gone.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            Connection *connection = m_connections.take(socket);
            // A client that closes while its body is still coming is recorded as abandoned, with
            // the part received so far.
            if (connection && connection->phase == Connection::Phase::Body)
                m_abandoned.append(connection->request);
            delete connection;
            // deleteLater is used because this runs inside the socket's own signal.
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::readFrom(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    // Linux leaves quick acknowledgement after a while: it is asked for again at each read.
    if (m_acknowledgeAtOnce) {
        const int on = 1;
        setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    // The loop handles several pipelined requests from one read. It stops when the connection is
    // gone or is waiting for a delayed answer.
    while (connection) {
        if (connection->phase == Connection::Phase::Answering)
            return;
        if (connection->phase == Connection::Phase::Head) {
            connection->buffer += socket->readAll();
            // The head is still incomplete, so it waits for more bytes unless the buffer has
            // already passed maxHeadSize.
            if (!parseHead(*connection)) {
                if (connection->buffer.size() > maxHeadSize)
                    dropConnection(socket);
                return;
            }
            // Continue is sent before any body byte is read, so a client that waits for it starts
            // sending.
            if (sameName(connection->request.header("Expect"), "100-continue"))
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }

        // The body: what the head's read brought along first, then the socket.
        if (!connection->buffer.isEmpty() && connection->bodyRemaining > 0) {
            // Only bodyRemaining bytes count as body; anything after them belongs to the next
            // request and stays in buffer.
            const QByteArray part = connection->buffer.left(connection->bodyRemaining);
            connection->buffer.remove(0, part.size());
            connection->bodyRemaining -= part.size();
            connection->request.bodySize += part.size();
            if (m_recordBodies)
                connection->request.body += part;
        }
        while (connection->bodyRemaining > 0) {
            // While paused, body bytes stay unread in the socket. The bounded read buffer then
            // fills and TCP holds the client back until resume().
            if (m_paused)
                return;
            // The pause fires once. For example, with m_pauseAfter at 1000 it stops once 1000 or
            // more body bytes are in, emits bodyPaused with that count and resets m_pauseAfter to
            // -1.
            if (m_pauseAfter >= 0 && connection->request.bodySize >= m_pauseAfter) {
                m_pauseAfter = -1;
                m_paused = true;
                Q_EMIT bodyPaused(connection->request.bodySize);
                return;
            }
            const QByteArray part
                = socket->read(qMin(connection->bodyRemaining, socketReadBufferSize));
            // Nothing more is available yet. The phase is still Body, so the next readyRead
            // resumes here.
            if (part.isEmpty())
                return;
            connection->bodyRemaining -= part.size();
            connection->request.bodySize += part.size();
            if (m_recordBodies)
                connection->request.body += part;
        }
        finishRequest(socket, *connection);
        // finishRequest may have answered and dropped the connection, so its state is looked up
        // again.
        connection = m_connections.value(socket);
    }
}

bool ScriptedHttpServer::parseHead(Connection &connection)
{
    const qsizetype end = connection.buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Lines are split on \n and later trimmed, so CRLF and bare LF endings both parse.
    const QList<QByteArray> lines = connection.buffer.left(end).split('\n');
    connection.buffer.remove(0, end + 4);

    RecordedRequest request;
    request.connectionNumber = connection.number;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or starting with one, are ignored.
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    connection.request = request;
    // A missing or unparsable Content-Length gives 0, which means no body.
    connection.bodyRemaining = request.header("Content-Length").toLongLong();
    connection.closeAfterReply = sameName(request.header("Connection"), "close");
    connection.phase = Connection::Phase::Body;
    return true;
}

void ScriptedHttpServer::finishRequest(QTcpSocket *socket, Connection &connection)
{
    connection.phase = Connection::Phase::Answering;
    // The stamp is taken when the whole body is in, not when the head arrived.
    connection.request.receivedAtMs = m_clock.elapsed();
    m_requests.append(connection.request);
    Q_EMIT requestReceived(connection.request);

    ScriptedReply reply;
    // Scripted replies are used in order, one per request, before the responder is asked.
    if (!m_script.isEmpty())
        reply = m_script.takeFirst();
    else if (m_responder)
        reply = m_responder(connection.request);
    else
        reply = ScriptedReply::json(500, QJsonObject{{"message", "no scripted reply"}});

    // The socket is the timer's context, so a delayed answer is dropped if the socket is deleted
    // first.
    if (reply.delay.count() > 0)
        QTimer::singleShot(reply.delay, socket, [this, socket, reply] { answer(socket, reply); });
    else
        answer(socket, reply);
}

void ScriptedHttpServer::answer(QTcpSocket *socket, const ScriptedReply &reply)
{
    Connection *connection = m_connections.value(socket);
    // The connection may have closed during a delay.
    if (!connection)
        return;
    if (reply.ending == ScriptedReply::Ending::DropBeforeReply) {
        dropConnection(socket);
        return;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
        + DevServer::reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto &[name, value] : reply.headers) {
        // A Content-Length given in the script is sent as is, even when it differs from the body.
        hasLength = hasLength || sameName(name, "Content-Length");
        head += name + ": " + value + "\r\n";
    }
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);

    if (reply.ending == ScriptedReply::Ending::DropMidBody) {
        // If sentBodyBytes is larger than the body, the whole body is sent before the drop.
        socket->write(reply.body.left(reply.sentBodyBytes));
        dropConnection(socket);
        return;
    }
    socket->write(reply.body);
    if (connection->closeAfterReply) {
        dropConnection(socket);
        return;
    }
    connection->phase = Connection::Phase::Head;
    // The request is reset so the next head starts from an empty record.
    connection->request = RecordedRequest();
    // A next request may already wait in the buffer or the socket.
    QMetaObject::invokeMethod(
        this, [this, socket] { readFrom(socket); }, Qt::QueuedConnection);
}

void ScriptedHttpServer::dropConnection(QTcpSocket *socket)
{
    Connection *connection = m_connections.value(socket);
    if (connection)
        connection->phase = Connection::Phase::Answering; // nothing more is read or answered
    // disconnectFromHost() first writes whatever is still buffered, so heads and partial bodies
    // reach the client. The disconnected handler then frees the state.
    socket->disconnectFromHost();
}

} // namespace TestSupport

#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>

class QTcpSocket;

namespace TestSupport {

// One HTTP request as it arrived on the wire.
struct RecordedRequest
{
    QByteArray method;
    // The request target exactly as sent: path and query, e.g. "/rest/v1/items?select=id".
    QByteArray target;
    // Header fields in the order received, names spelled as sent.
    QList<QPair<QByteArray, QByteArray>> headers;
    // The body bytes (empty when the server does not record bodies).
    QByteArray body;
    // The body's length, recorded or not.
    qint64 bodySize = 0;
    // When the request was complete, in milliseconds since the server started.
    qint64 receivedAtMs = 0;
    // Which connection it came on: 1 for the first the server accepted, and so on.
    int connectionNumber = 0;

    // The value of the first header named name (compared without regard to case), or an empty
    // array; headerValues gives every value of that name.
    QByteArray header(const QByteArray &name) const;
    QList<QByteArray> headerValues(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const { return !headerValues(name).isEmpty(); }

    // The target's path (percent-encoding kept) and its raw query (without "?").
    QByteArray path() const;
    QByteArray rawQuery() const;
    // The query decoded into items in their order.
    QList<QPair<QString, QString>> queryItems() const;
    // The body parsed as a JSON object (empty when it is not one).
    QJsonObject jsonBody() const;
};

// What the server answers to one request.
struct ScriptedReply
{
    enum class Ending {
        Complete, // the whole reply is sent; the connection stays open for the next request
        DropBeforeReply, // the connection is closed without any reply
        DropMidBody, // the head (with the full Content-Length) and part of the body, then closed
    };

    int status = 200;
    // Sent in this order; "Content-Length" is added unless given here.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Waited before anything is sent.
    std::chrono::milliseconds delay{0};
    Ending ending = Ending::Complete;
    // For DropMidBody: how many bytes of body go out before the connection closes.
    qint64 sentBodyBytes = 0;

    static ScriptedReply json(int status, const QJsonObject &object);
    static ScriptedReply json(int status, const QJsonArray &array);
    // body sent as "application/json" as it is (may be anything, valid JSON or not).
    static ScriptedReply rawJson(int status, const QByteArray &body);
    static ScriptedReply text(int status, const QByteArray &body);
    static ScriptedReply empty(int status);
    static ScriptedReply dropConnection();
    // The head announces body in full; only its first sentBytes bytes are sent.
    static ScriptedReply dropMidBody(int status, const QByteArray &body, qint64 sentBytes);

    ScriptedReply &withHeader(const QByteArray &name, const QByteArray &value);
    ScriptedReply &withBody(const QByteArray &bytes);
    ScriptedReply &after(std::chrono::milliseconds wait);
};

// A real HTTP/1.1 server on 127.0.0.1 and a free port, for tests that talk to the backend over
// loopback. It records every request and answers from a script: replies queued with enqueue()
// are used in the order requests arrive; when the queue is empty the responder (if set)
// answers; otherwise the answer is 500 with the JSON body {"message":"no scripted reply"}.
// Keep-alive connections, "Expect: 100-continue" and request bodies with a Content-Length are
// understood (not chunked request bodies: Qt and curl send a length).
//
//   ScriptedHttpServer server;
//   server.enqueue(ScriptedReply::json(200, QJsonArray{}));
//   ... point the client at server.url() and run it ...
//   QCOMPARE(server.requests().at(0).target, "/rest/v1/projects?select=id");
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    using Responder = std::function<ScriptedReply(const RecordedRequest &)>;

    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    // Listens on 127.0.0.1 at port (0 picks a free one). The constructor listens on a free
    // port already; call this only to listen elsewhere (for example a fixed port in a bench).
    bool listen(quint16 port = 0);
    // Stops listening and drops every open connection: clients meet refused connections until
    // listen() is called again.
    void close();
    // "http://127.0.0.1:<port>".
    QUrl url() const;
    quint16 port() const;

    void enqueue(ScriptedReply reply);
    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // Replies still queued.
    qsizetype pendingReplies() const { return m_script.size(); }

    // Every complete request so far, in order of arrival.
    const QList<RecordedRequest> &requests() const { return m_requests; }
    // Requests whose connection closed before their body was complete (what had arrived).
    const QList<RecordedRequest> &abandonedRequests() const { return m_abandoned; }
    // Processes events until count complete requests have arrived or timeout passes.
    bool waitForRequests(qsizetype count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Processes events until count requests were abandoned or timeout passes.
    bool waitForAbandonedRequests(qsizetype count,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Off: bodies are only counted (bodySize), for uploads too large to keep.
    void setRecordBodies(bool record) { m_recordBodies = record; }
    // On: what arrives is acknowledged at once rather than after the kernel's delay, as busy
    // servers' connections do. A sender that holds back its last small segment until then (Nagle,
    // as nginx does towards its backend) otherwise waits 40 ms at the end of some bodies.
    void setAcknowledgeAtOnce(bool atOnce) { m_acknowledgeAtOnce = atOnce; }
    // The server stops reading a request body once it has this many bytes of it (so the
    // sender is held back by the full connection) and emits bodyPaused(); resume() goes on.
    void pauseBodiesAfter(qint64 bytes) { m_pauseAfter = bytes; }
    void resume();

Q_SIGNALS:
    void requestReceived(const TestSupport::RecordedRequest &request);
    void bodyPaused(qint64 bytesReceived);

private:
    struct Connection;

    void accept();
    void readFrom(QTcpSocket *socket);
    bool parseHead(Connection &connection);
    void finishRequest(QTcpSocket *socket, Connection &connection);
    void answer(QTcpSocket *socket, const ScriptedReply &reply);
    void dropConnection(QTcpSocket *socket);

    QTcpServer m_server;
    QElapsedTimer m_clock;
    QHash<QTcpSocket *, Connection *> m_connections;
    int m_connectionsAccepted = 0;
    QList<ScriptedReply> m_script;
    Responder m_responder;
    QList<RecordedRequest> m_requests;
    QList<RecordedRequest> m_abandoned;
    bool m_recordBodies = true;
    bool m_acknowledgeAtOnce = false;
    qint64 m_pauseAfter = -1;
    bool m_paused = false;
};

} // namespace TestSupport

// Scripted replies can be columns of data-driven tests.
Q_DECLARE_METATYPE(TestSupport::ScriptedReply)

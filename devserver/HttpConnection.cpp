/*
 * Runs one client socket as a state machine that turns incoming bytes into HttpRequest values and
 * writes the handler's answer to each, in order. readIncoming appends bytes to m_buffer, and
 * processBuffer calls the reader for the current state (head, sized body, chunk size, chunk data,
 * trailer) until one cannot go further. A finished request goes through dispatch, which calls the
 * handler and send, then returns to Head or closes. parseHead sets m_request and the HTTP/1.0 and
 * keep-alive flags that startBody and send later read. fail and refuseTooLarge answer with a
 * closing response, and the Closing state then makes later input ignored.
 */
#include "devserver/HttpConnection.h"

#include <QTcpSocket>
#include <QUrlQuery>

namespace DevServer {

namespace {

constexpr QByteArrayView crlf = "\r\n";

bool isTokenChar(char c)
{
    // The characters of an HTTP token, as used for methods and header names; space, control bytes
    // and other punctuation are refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    // An empty name is no token, so a request line starting with a space or a header line starting
    // with ':' fails.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// A decimal count without sign or white space, or -1.
qint64 parseLength(QByteArrayView text)
{
    // At most 18 digits stay below the qint64 maximum, so value * 10 cannot overflow; "123" gives
    // 123, while "", "+5" or " 5" give -1.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, HttpServer::Handler handler,
                               HttpServer::BodyLimit bodyLimit,
                               std::chrono::milliseconds idleTimeout, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
    , m_bodyLimit(std::move(bodyLimit))
{
    // The socket becomes a child of this object, so it is destroyed together with the connection.
    m_socket->setParent(this);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTimeout);
    // After idleTimeout with no incoming bytes the socket is aborted, dropping anything still
    // waiting to be written.
    connect(&m_idleTimer, &QTimer::timeout, m_socket, &QTcpSocket::abort);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readIncoming);
    // The connection deletes itself once the socket is disconnected, whether by the peer or by
    // closeWhenWritten.
    connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    m_idleTimer.start();
    // Bytes that arrived before readyRead was connected would otherwise wait for the next signal.
    readIncoming();
}

void HttpConnection::readIncoming()
{
    // Every read counts as activity, even input that is ignored below.
    m_idleTimer.start();
    // Reading before the state checks empties the socket, so in Closing and Draining the bytes are
    // consumed and dropped rather than left queued.
    const QByteArray incoming = m_socket->readAll();
    if (m_state == State::Closing)
        return;
    if (m_state == State::Draining) {
        // Draining only counts bytes: with 4000 still announced, a read of 4096 takes m_remaining
        // to -96 and the connection closes after the refusal already sent.
        m_remaining -= incoming.size();
        if (m_remaining <= 0)
            closeWhenWritten();
        return;
    }
    m_buffer.append(incoming);
    processBuffer();
}

void HttpConnection::processBuffer()
{
    // Loops so that several pipelined requests in one read are all handled; each reader returns
    // false when it needs more bytes or has failed.
    for (;;) {
        bool progressed = false;
        switch (m_state) {
        case State::Head:
            progressed = readHead();
            break;
        case State::Body:
            // Bytes after the body stay in m_buffer as the start of the next request.
            if (m_buffer.size() >= m_remaining) {
                m_request.body = m_buffer.left(m_remaining);
                m_buffer.remove(0, m_remaining);
                dispatch();
                progressed = true;
            }
            break;
        case State::ChunkSize:
            progressed = readChunkSize();
            break;
        case State::ChunkData:
            progressed = readChunkData();
            break;
        case State::ChunkTrailer:
            progressed = readChunkTrailer();
            break;
        case State::Draining:
        case State::Closing:
            return;
        }
        if (!progressed)
            return;
    }
}

bool HttpConnection::readHead()
{
    // Empty lines before a request line are allowed and skipped.
    while (m_buffer.startsWith(crlf))
        m_buffer.remove(0, 2);
    // The head ends at the first empty line; its four bytes are removed along with the head.
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // A buffer already above maxHeadSize without an empty line cannot yield an acceptable
        // head, so it is refused instead of growing.
        if (m_buffer.size() > maxHeadSize)
            fail(431, "Request header fields too large");
        return false;
    }
    // Checked again because a single read may bring a whole oversized head at once.
    if (end > maxHeadSize) {
        fail(431, "Request header fields too large");
        return false;
    }
    const QByteArray head = m_buffer.left(end);
    m_buffer.remove(0, end + 4);
    if (!parseHead(head))
        return false;
    return startBody();
}

bool HttpConnection::parseHead(const QByteArray &head)
{
    resetRequest();
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine
        = lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0).split(' ');
    // Exactly three space-separated parts are required, so "GET  /x HTTP/1.1" with two spaces
    // gives four parts and a 400.
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || requestLine[1].isEmpty()) {
        fail(400, "Malformed request line");
        return false;
    }
    const QByteArray &version = requestLine[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        fail(505, "Only HTTP/1.0 and HTTP/1.1 are spoken here");
        return false;
    }
    m_http10 = version == "HTTP/1.0";
    m_request.method = requestLine[0];
    m_request.target = requestLine[1];

    // The first line is the request line, hence the minus one.
    if (lines.size() - 1 > maxHeaderCount) {
        fail(431, "Too many header fields");
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        // The name is everything before the first colon and must be a token, so "Host :x" fails on
        // the space; values are trimmed and repeated names are all kept in order.
        if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) {
            fail(400, "Malformed header field");
            return false;
        }
        m_request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    // Origin form ("/path?query"), or the absolute form a proxy-minded client may send.
    const QByteArray &target = m_request.target;
    // An origin-form target gets a placeholder scheme and host so that QUrl can parse it;
    // "/a%20b?x=1" gives path "/a b" and the query item x=1.
    const QUrl url = target.startsWith('/')
        ? QUrl::fromEncoded("http://localhost" + target, QUrl::StrictMode)
        : QUrl::fromEncoded(target, QUrl::StrictMode);
    if (!url.isValid() || url.path().isEmpty() || !url.path().startsWith(QLatin1Char('/'))) {
        fail(400, "Malformed request target");
        return false;
    }
    m_request.path = url.path(QUrl::FullyDecoded);
    for (const auto &[name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        m_request.queryItems.append({name, value});

    const QByteArray connection = m_request.header("Connection").toLower();
    // HTTP/1.0 keeps the connection only on an explicit keep-alive, HTTP/1.1 unless "close"
    // appears; both are substring tests on the lowered value.
    m_keepAlive = m_http10 ? connection.contains("keep-alive") : !connection.contains("close");
    return true;
}

bool HttpConnection::startBody()
{
    const bool chunked = m_request.hasHeader("Transfer-Encoding");
    // Any coding other than "chunked" alone, such as "gzip, chunked", is answered 501.
    if (chunked && m_request.header("Transfer-Encoding").toLower() != "chunked") {
        fail(501, "Only the chunked transfer coding is understood");
        return false;
    }
    qint64 length = 0;
    if (m_request.hasHeader("Content-Length")) {
        if (chunked) {
            fail(400, "Both Content-Length and Transfer-Encoding were sent");
            return false;
        }
        length = parseLength(m_request.header("Content-Length"));
        if (length < 0) {
            fail(400, "Malformed Content-Length");
            return false;
        }
    }
    if (!chunked && length == 0) {
        dispatch();
        return true;
    }

    // The limit is decided from the head alone, before any body byte is accepted.
    m_limit = m_bodyLimit ? m_bodyLimit(m_request) : HttpServer::defaultBodyLimit;
    if (!chunked && length > m_limit) {
        // The answer goes out at once; the body still on its way is read and thrown away so
        // that the client, busy sending, gets to read the answer.
        m_remaining = length - m_buffer.size();
        m_buffer.clear();
        refuseTooLarge();
        if (m_remaining > 0)
            m_state = State::Draining;
        else
            closeWhenWritten();
        return false;
    }
    // Sent only after the size check, so a client waiting for it on an oversized body receives the
    // refusal instead.
    if (m_request.header("Expect").toLower() == "100-continue" && !m_http10)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    if (chunked) {
        m_state = State::ChunkSize;
    } else {
        m_state = State::Body;
        m_remaining = length;
    }
    return true;
}

bool HttpConnection::readChunkSize()
{
    const qsizetype end = m_buffer.indexOf(crlf);
    if (end < 0) {
        // A chunk-size line not ended within 1024 bytes is refused.
        if (m_buffer.size() > 1024)
            fail(400, "Malformed chunk size");
        return false;
    }
    QByteArray line = m_buffer.left(end);
    m_buffer.remove(0, end + 2);
    if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
        line.truncate(semicolon); // chunk extensions carry nothing we use
    bool ok = false;
    const qint64 size = line.trimmed().toLongLong(&ok, 16);
    // More than 15 hex digits are refused so the size fits a qint64; "1a" announces 26 bytes.
    if (!ok || size < 0 || line.trimmed().size() > 15) {
        fail(400, "Malformed chunk size");
        return false;
    }
    if (size == 0) {
        m_state = State::ChunkTrailer;
        return true;
    }
    // The limit is checked against the running body before the chunk is read; here nothing is
    // drained and the connection closes after the refusal.
    if (m_request.body.size() + size > m_limit) {
        refuseTooLarge();
        closeWhenWritten();
        return false;
    }
    m_remaining = size;
    m_state = State::ChunkData;
    return true;
}

bool HttpConnection::readChunkData()
{
    // The chunk data and its closing CR LF must both be buffered before anything is taken.
    if (m_buffer.size() < m_remaining + 2)
        return false;
    if (QByteArrayView(m_buffer).sliced(m_remaining, 2) != crlf) {
        fail(400, "Malformed chunk");
        return false;
    }
    m_request.body.append(QByteArrayView(m_buffer).first(m_remaining));
    m_buffer.remove(0, m_remaining + 2);
    m_state = State::ChunkSize;
    return true;
}

bool HttpConnection::readChunkTrailer()
{
    const qsizetype end = m_buffer.indexOf(crlf);
    if (end < 0) {
        if (m_buffer.size() > maxHeadSize)
            fail(431, "Trailer too large");
        return false;
    }
    m_buffer.remove(0, end + 2);
    // Non-empty trailer lines are dropped one per call; only the empty line dispatches the
    // request.
    if (end == 0)
        dispatch(); // the empty line ends the message; trailer fields are ignored
    return true;
}

void HttpConnection::dispatch()
{
    // The handler runs synchronously, so the next request in the buffer waits until this one is
    // answered.
    HttpResponse response = m_handler(m_request);
    const bool close = !m_keepAlive;
    send(std::move(response), close);
    if (close) {
        closeWhenWritten();
        return;
    }
    // Back to Head so that processBuffer goes on with any pipelined request already buffered.
    m_state = State::Head;
}

void HttpConnection::refuseTooLarge()
{
    // The handler still chooses the refusal, seeing bodyTooLarge set and an empty body; the reply
    // always closes.
    m_request.bodyTooLarge = true;
    m_request.body.clear();
    send(m_handler(m_request), true);
}

void HttpConnection::fail(int status, const QByteArray &message)
{
    send(HttpResponse::text(status, message + '\n'), true);
    closeWhenWritten();
}

void HttpConnection::send(HttpResponse response, bool close)
{
    // The status line repeats the request's version.
    QByteArray out = (m_http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + QByteArray::number(response.status)
        + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto &[name, value] : std::as_const(response.headers)) {
        // Handler-set Content-Length and Connection are dropped: the length comes from the actual
        // body and closing is the connection's choice.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0
            || name.compare("Connection", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // Keep-alive is the HTTP/1.1 default and needs no header; HTTP/1.0 needs it stated.
    out += close ? "Connection: close\r\n" : (m_http10 ? "Connection: keep-alive\r\n" : "");
    out += "\r\n";
    m_socket->write(out);
    // A HEAD answer keeps the body's Content-Length but sends no body bytes.
    if (m_request.method != "HEAD")
        m_socket->write(response.body);
}

void HttpConnection::closeWhenWritten()
{
    // In Closing, readIncoming discards every later byte; pipelined requests left in the buffer
    // are dropped too.
    m_state = State::Closing;
    m_buffer.clear();
    // Waits for the written bytes to leave before the socket closes.
    m_socket->disconnectFromHost();
}

void HttpConnection::resetRequest()
{
    // The version and keep-alive flags are left for parseHead to set.
    m_request = HttpRequest();
    m_remaining = 0;
    m_limit = 0;
}

} // namespace DevServer

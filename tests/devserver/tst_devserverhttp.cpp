/*
 * Checks a development server's HTTP handling by writing raw bytes to its port and reading the
 * replies back. Before each test, init builds a fresh fixture with a small object-size option.
 * head builds a request line plus headers with a loopback Host and the publishable key. exchange
 * writes a whole request and gathers the reply. The server runs on this thread, so every
 * QTest::qWaitFor here is also what lets it read and answer.
 */
#include "devserver/DevServerFixture.h"

#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>

using namespace DevServerTest;

// The server's HTTP layer, spoken to byte by byte.
class DevServerHttpTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this before each test function, so no test sees a server left over from
    // another.
    void init();
    void connectionServesRequestsInTurn();
    void chunkedBodyIsRead();
    void expectContinueIsAnswered();
    // Each row pairs a bad request with the status line it must get.
    void malformedRequestsAreRefused_data();
    void malformedRequestsAreRefused();
    void oversizedBodyIsAnsweredAndDrained();
    void literalDotSegmentsNeverReachTheDisk();
    void onlyLoopbackHostsAreServed_data();
    void onlyLoopbackHostsAreServed();
    void devHelpersNeedTheRunsSecret_data();
    void devHelpersNeedTheRunsSecret();
    void repliesTellTheServersClock();

private:
    // Connects, writes request, and reads until the server closes or `until` is seen.
    QByteArray exchange(const QByteArray &request, const QByteArray &until = {});
    // Returns the request line and headers, each ending in CRLF, but not the blank line that ends
    // the head; callers add it themselves or end extraHeaders with it.
    QByteArray head(const QByteArray &method, const QByteArray &target,
                    const QByteArray &extraHeaders = {}) const;

    // Replaced in init before each test function, which destroys the previous fixture.
    std::unique_ptr<DevServerFixture> m_server;
};

void DevServerHttpTest::init()
{
    // The option is set through the callback before the fixture is checked with isRunning.
    m_server = std::make_unique<DevServerFixture>(
        [](DevServer::ServerOptions &options) { options.maxObjectSize = 1024; });
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

QByteArray DevServerHttpTest::head(const QByteArray &method, const QByteArray &target,
                                   const QByteArray &extraHeaders) const
{
    // The loopback Host passes the host check tested in onlyLoopbackHostsAreServed, and apikey
    // carries the fixture's publishable key.
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: "
        + m_server->publishableKey().toUtf8() + "\r\n" + extraHeaders;
}

QByteArray DevServerHttpTest::exchange(const QByteArray &request, const QByteArray &until)
{
    // The server shares this thread: every wait here runs the event loop.
    QTcpSocket socket;
    // There is no waitForConnected: the write is buffered until the connection opens, and the
    // event loop run by qWaitFor does both.
    socket.connectToHost(QHostAddress::LocalHost, m_server->server().port());
    socket.write(request);
    QByteArray received;
    (void)QTest::qWaitFor(
        [&] {
            // readAll drains the socket's buffer, so bytes are added up across polls.
            received += socket.readAll();
            // Stops at `until` when one is given; otherwise only a close by the server, or the
            // 5000 ms timeout, ends the wait, and the timeout result is ignored.
            return (!until.isEmpty() && received.contains(until))
                || socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    // Picks up bytes that arrived after the last poll.
    return received + socket.readAll();
}

void DevServerHttpTest::connectionServesRequestsInTurn()
{
    // Two requests sent at once on one connection, the last asking to close.
    const QByteArray first = head("GET", "/auth/v1/settings") + "\r\n";
    // Connection: close makes the server close after this second reply, which is what ends
    // exchange's wait.
    const QByteArray second
        = head("GET", "/dev/mail",
               "X-Stowy-Dev-Secret: " + m_server->devSecret() + "\r\nConnection: close\r\n")
        + "\r\n";
    const QByteArray received = exchange(first + second);
    // Both requests answered on the one connection.
    QCOMPARE(received.count("HTTP/1.1 200 OK"), 2);
    // The settings reply comes before the mail list's, so replies keep request order.
    QVERIFY(received.indexOf("\"external\"") < received.indexOf("[]"));
    QVERIFY(received.contains("Connection: close"));
}

void DevServerHttpTest::chunkedBodyIsRead()
{
    const QByteArray body = R"({"email":"chunked@example.com"})";
    // The 31-byte body goes out as a chunk of 10 (hex "a") and one of 21 (hex "15") carrying a
    // chunk extension the parser must skip. A zero-size chunk and a blank line end the body, with
    // no trailers.
    const QByteArray request
        = head("POST", "/auth/v1/otp", "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n")
        + QByteArray::number(10, 16) + "\r\n" + body.left(10) + "\r\n"
        + QByteArray::number(body.size() - 10, 16) + ";ext=1\r\n" + body.mid(10) + "\r\n0\r\n\r\n";
    QVERIFY(exchange(request).startsWith("HTTP/1.1 200 OK"));
    // A mail for the address exists only if the chunked JSON was read whole.
    QVERIFY(m_server->latestMail(QStringLiteral("chunked@example.com")));
}

void DevServerHttpTest::expectContinueIsAnswered()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->server().port());
    const QByteArray body = R"({"email":"expect@example.com"})";
    // The head ends with its blank line but the body is held back until the server answers.
    socket.write(head("POST", "/auth/v1/otp",
                      "Expect: 100-continue\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\n\r\n"));
    QVERIFY(QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, 5000));
    // The interim reply must be exactly this, with nothing else sent before the body arrives.
    QCOMPARE(socket.readAll(), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
    socket.write(body);
    QVERIFY(QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, 5000));
    QVERIFY(socket.readAll().startsWith("HTTP/1.1 200 OK"));
}

void DevServerHttpTest::malformedRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");

    QTest::newRow("request line without version")
        << QByteArray("GET /\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("unknown version")
        << QByteArray("GET / HTTP/2.0\r\n\r\n") << QByteArray("HTTP/1.1 505");
    QTest::newRow("header without colon")
        << QByteArray("GET / HTTP/1.1\r\nHost\r\n\r\n") << QByteArray("HTTP/1.1 400");
    // A negative length is refused rather than read as a number.
    QTest::newRow("signed length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\n")
                                   << QByteArray("HTTP/1.1 400");
    // A request that declares both framings is refused.
    QTest::newRow("length and chunks") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 5\r\n"
                                                     "Transfer-Encoding: chunked\r\n\r\n")
                                       << QByteArray("HTTP/1.1 400");
    QTest::newRow("unknown transfer coding")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n")
        << QByteArray("HTTP/1.1 501");
    QTest::newRow("bad chunk size")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
        << QByteArray("HTTP/1.1 400");
    // The head never ends with a blank line; the server must answer 431 without waiting for one.
    QTest::newRow("head too large") << QByteArray("GET / HTTP/1.1\r\nX: " + QByteArray(70000, 'a'))
                                    << QByteArray("HTTP/1.1 431");
}

void DevServerHttpTest::malformedRequestsAreRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    const QByteArray received = exchange(request);
    // On failure, the first 60 bytes of the reply are shown.
    QVERIFY2(received.startsWith(statusLine), received.left(60).constData());
    // Every refusal also closes the connection, which is what ends exchange's wait.
    QVERIFY(received.contains("Connection: close"));
}

void DevServerHttpTest::oversizedBodyIsAnsweredAndDrained()
{
    // The answer comes while the body is still on its way; the rest is read and dropped.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_server->server().port());
    // 4 MiB, or 4194304 bytes.
    const qint64 size = 4 * 1024 * 1024;
    socket.write(head("POST", "/auth/v1/otp",
                      "Content-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(size) + "\r\n\r\n"));
    // The 413 comes before a single body byte is written.
    QVERIFY(QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, 5000));
    QVERIFY(socket.readAll().startsWith("HTTP/1.1 413"));
    // The connection stays open after the refusal so the declared body can still be read.
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    const QByteArray chunk(64 * 1024, ' ');
    // Sixty-four chunks of 64 KiB make up the declared length.
    for (qint64 sent = 0; sent < size; sent += chunk.size()) {
        socket.write(chunk);
        // Waits until most of each chunk has gone out, so writes do not pile up in the socket's
        // buffer.
        QVERIFY(QTest::qWaitFor([&] { return socket.bytesToWrite() < chunk.size(); }, 5000));
    }
    // Once the whole declared length is read, the server closes.
    QVERIFY(
        QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

void DevServerHttpTest::literalDotSegmentsNeverReachTheDisk()
{
    // Signs a user in by code to get an id and a bearer token for the upload.
    DevServerClient client(m_server->url(), m_server->publishableKey(), m_server->devSecret());
    const auto user = signInByCode(client, QStringLiteral("dots@example.com"));
    QVERIFY(user);
    // A one-part multipart body under boundary "b", with an empty field name.
    const QByteArray body = "--b\r\nContent-Disposition: form-data; name=\"\"; filename=\"x\"\r\n"
                            "Content-Type: image/png\r\n\r\nx\r\n--b--\r\n";
    const QByteArray request
        = head("POST", "/storage/v1/object/uploads/" + user->id.toUtf8() + "/../../../escape.png",
               "Authorization: Bearer " + user->accessToken
                   + "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
                   + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n")
        + body;
    const QByteArray received = exchange(request);
    QVERIFY2(received.startsWith("HTTP/1.1 400"), received.constData());
    // The reply names the rejected key.
    QVERIFY(received.contains("InvalidKey"));
    // Neither the data folder nor its objects folder holds the name the dot segments point at.
    QVERIFY(!QFile::exists(m_server->dataDir() + QStringLiteral("/escape.png")));
    QVERIFY(!QFile::exists(m_server->dataDir() + QStringLiteral("/objects/escape.png")));
}

void DevServerHttpTest::onlyLoopbackHostsAreServed_data()
{
    // An empty value leaves the Host header out entirely.
    QTest::addColumn<QByteArray>("hostHeader"); // the whole header line, or none
    QTest::addColumn<QByteArray>("statusLine");

    const QByteArray ok("HTTP/1.1 200 OK");
    const QByteArray misdirected("HTTP/1.1 421 Misdirected Request");
    QTest::newRow("127.0.0.1") << QByteArray("Host: 127.0.0.1\r\n") << ok;
    QTest::newRow("127.0.0.1 with port") << QByteArray("Host: 127.0.0.1:54321\r\n") << ok;
    // Any address in 127/8 is accepted, with or without a port.
    QTest::newRow("elsewhere in 127/8") << QByteArray("Host: 127.8.9.10:80\r\n") << ok;
    QTest::newRow("localhost") << QByteArray("Host: localhost\r\n") << ok;
    QTest::newRow("localhost in capitals") << QByteArray("Host: LocalHost:8080\r\n") << ok;
    QTest::newRow("IPv6 loopback") << QByteArray("Host: [::1]:54321\r\n") << ok;
    QTest::newRow("a rebound name") << QByteArray("Host: attacker.example\r\n") << misdirected;
    QTest::newRow("a rebound name with port")
        << QByteArray("Host: attacker.example:54321\r\n") << misdirected;
    QTest::newRow("localhost as a subdomain")
        << QByteArray("Host: localhost.attacker.example\r\n") << misdirected;
    QTest::newRow("loopback address as a subdomain")
        << QByteArray("Host: 127.0.0.1.attacker.example\r\n") << misdirected;
    QTest::newRow("another address") << QByteArray("Host: 192.168.1.2\r\n") << misdirected;
    QTest::newRow("another IPv6 address") << QByteArray("Host: [::2]\r\n") << misdirected;
    // A port that is not a number makes the whole host unacceptable.
    QTest::newRow("port that is not a number")
        << QByteArray("Host: localhost:x\r\n") << misdirected;
    QTest::newRow("no Host") << QByteArray() << misdirected;
}

void DevServerHttpTest::onlyLoopbackHostsAreServed()
{
    QFETCH(QByteArray, hostHeader);
    QFETCH(QByteArray, statusLine);
    const QByteArray received
        = exchange("GET /auth/v1/settings HTTP/1.1\r\n" + hostHeader + "apikey: "
                   + m_server->publishableKey().toUtf8() + "\r\nConnection: close\r\n\r\n");
    QVERIFY2(received.startsWith(statusLine), received.left(200).constData());
    // The settings body, which contains "external", is sent only with a 200.
    QCOMPARE(received.contains("\"external\""), statusLine.contains("200"));
}

void DevServerHttpTest::devHelpersNeedTheRunsSecret_data()
{
    QTest::addColumn<QString>("path");
    // The column value chooses which header line the test adds.
    QTest::addColumn<QString>("secret"); // "none", "wrong" or "right"
    QTest::addColumn<int>("status");

    for (const QString &path : {QStringLiteral("/dev/mail"), QStringLiteral("/dev/items")}) {
        QTest::addRow("%s without the secret", qPrintable(path)) << path << "none" << 401;
        QTest::addRow("%s with a wrong secret", qPrintable(path)) << path << "wrong" << 403;
        QTest::addRow("%s with the secret", qPrintable(path)) << path << "right" << 200;
    }
}

void DevServerHttpTest::devHelpersNeedTheRunsSecret()
{
    QFETCH(QString, path);
    QFETCH(QString, secret);
    QFETCH(int, status);

    // Made in the data folder, for its owner's eyes only.
    QFile file(m_server->dataDir() + QStringLiteral("/dev-secret"));
    QVERIFY(file.exists());
    // With the user bits masked off, only owner read and write may be left: no group, other or
    // execute bits.
    QCOMPARE(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray devSecret = m_server->devSecret();
    QVERIFY(devSecret.size() >= 32);

    DevServerClient client(m_server->url(), m_server->publishableKey());
    // Sending a code puts a mail in the dev outbox, so /dev/mail has content to leak.
    QVERIFY(client
                .post(QStringLiteral("/auth/v1/otp"),
                      {{QStringLiteral("email"), QStringLiteral("secret@example.com")}})
                .status
            == 200);
    Headers headers;
    if (secret == QLatin1String("right"))
        headers.append({"X-Stowy-Dev-Secret", devSecret});
    else if (secret == QLatin1String("wrong"))
        headers.append(
            {"X-Stowy-Dev-Secret",
             QByteArray(devSecret).replace(0, 1, devSecret.startsWith('A') ? "B" : "A")});
    const HttpReply reply = client.get(path, headers);
    QCOMPARE(reply.status, status);
    if (status == 200) {
        // Only /dev/mail's body is checked; /dev/items just needs the 200.
        QVERIFY(path == QLatin1String("/dev/items") || reply.body.contains("secret@example.com"));
    } else {
        // A refusal gives nothing away, and says what is missing.
        QVERIFY(!reply.body.contains("secret@example.com"));
        // The message names dev-secret, whether the header was missing or wrong.
        QVERIFY(reply.object().value(QStringLiteral("message")).toString().contains(u"dev-secret"));
    }
}

// Every reply carries "Date" from the server's own clock, as the hosted backend's do: clients
// compare the times of its rows with their own clock through it.
void DevServerHttpTest::repliesTellTheServersClock()
{
    // The fixture's clock is set to a fixed UTC time so the Date header can be compared exactly.
    m_server->clock().set(QDateTime(QDate(2026, 3, 29), QTime(2, 30, 5), QTimeZone::utc()));
    const QByteArray received
        = exchange(head("GET", "/auth/v1/settings", "Connection: close\r\n\r\n"));
    // The header must be in the HTTP date format, in GMT, taken from the fixture's clock.
    QVERIFY2(received.contains("\r\nDate: Sun, 29 Mar 2026 02:30:05 GMT\r\n"),
             received.left(300).constData());
}

// Runs the tests with a core application and no GUI, which gives them the event loop the server
// and sockets need.
QTEST_GUILESS_MAIN(DevServerHttpTest)
#include "tst_devserverhttp.moc"

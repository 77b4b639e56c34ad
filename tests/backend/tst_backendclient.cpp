/*
 * Tests BackendClient against a loopback HTTP server that plays queued scripted replies and
 * records every request it receives. LoopbackBackend bundles that server, a network manager, a
 * default client and a recorder of retry waits whose delays tests read, cancel or hook into.
 * makeClient gives clients with another base URL or idle timeout. The tests cover service URL
 * building, default and token headers, the content-type rule, and which operations and statuses
 * are retried with what delays. They also cover how error bodies become typed errors, idle
 * timeouts, refusal of oversized or deeply nested replies, and HTTP date parsing.
 */
#include "backend/AccessTokenSource.h"
#include "backend/BackendClient.h"
#include "backend/DatabaseRequests.h"
#include "support/AwaitTask.h"
#include "support/LoopbackBackend.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimeZone>
#include <QRegularExpression>
#include <QTest>

using namespace std::chrono_literals;
using TestSupport::awaitTask;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedHttpServer;
using TestSupport::ScriptedReply;

namespace {

// The same key LoopbackBackend gives its clients, so tests can compare it with the Apikey and
// Authorization headers sent.
const QString publishableKey = QLatin1String(TestSupport::LoopbackBackend::publishableKey);

// Answers a fixed token, nothing, or a failure, as the auth component would.
class FixedTokenSource : public AccessTokenSource
{
public:
    // Token hands out a fixed user token, NoSession nullopt, and Failure throws a TransportError
    // as a failed refresh would.
    enum class Mode { Token, NoSession, Failure };
    explicit FixedTokenSource(Mode mode)
        : m_mode(mode)
    {
    }
    QCoro::Task<std::optional<QString>> currentAccessToken() override
    {
        // Counted before the mode is checked, so a throwing call counts too; accessTokenStep
        // expects exactly one call per request.
        ++calls;
        if (m_mode == Mode::Failure)
            throw TransportError(TransportFailure::CannotConnectToHost, QStringLiteral("refused"));
        if (m_mode == Mode::NoSession)
            co_return std::nullopt;
        co_return QStringLiteral("user-access-token");
    }
    // Read by tests to check whether and how often the client asked for a token.
    int calls = 0;

private:
    Mode m_mode;
};

// Builds the Authorization value the server should receive, e.g. "Bearer user-access-token".
QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toUtf8();
}

} // namespace

// Registered so the enum types can serve as QTest data columns read by QFETCH.
Q_DECLARE_METATYPE(FixedTokenSource::Mode)
Q_DECLARE_METATYPE(TransportFailure)

class BackendClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void serviceURLs_data();
    void serviceURLs();
    void httpDates_data();
    void httpDates();
    void signedOutRequestCarriesDefaultHeaders();
    void accessTokenStep_data();
    void accessTokenStep();
    void authRequestSkipsTokenAndOwnHeadersWin();
    void contentTypeRule_data();
    void contentTypeRule();

    void databaseReadRetriesThenSucceeds_data();
    void databaseReadRetriesThenSucceeds();
    void databaseReadFailsWithFourthReply();
    void databaseReadRetriesTransportFailureToTheEnd_data();
    void databaseReadRetriesTransportFailureToTheEnd();
    void notRetried_data();
    void notRetried();
    void cancelledRetryWaitEndsRead();
    void clientGoneDuringRetryWaitEndsRead();
    void retryWaitsAreRealSeconds();

    void authRetry_data();
    void authRetry();
    void authRetryAfterTransportFailure();
    void authCancelledWaitKeepsFirstReply();

    void errorReplies_data();
    void errorReplies();
    void hugeErrorBodyStaysReadable();
    void idleTimeoutIsATransportFailure();
    void oversizedRepliesAreRefused_data();
    void oversizedRepliesAreRefused();

private:
    // Rebuilt for every test, so queued replies, recorded requests and recorded waits never carry
    // over between tests.
    std::unique_ptr<TestSupport::LoopbackBackend> m_backend;
};

void BackendClientTest::init()
{
    m_backend = std::make_unique<TestSupport::LoopbackBackend>();
}

void BackendClientTest::cleanup()
{
    m_backend.reset();
}

void BackendClientTest::serviceURLs_data()
{
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QUrl>("auth");
    QTest::addColumn<QUrl>("database");
    QTest::addColumn<QUrl>("storage");

    // Service paths are appended to the base's own path after trailing slashes are dropped:
    // "backend//" becomes "backend/auth/v1", and an empty path or a lone "/" gives "/auth/v1".
    QTest::newRow("base without path")
        << QUrl("https://abc.supabase.co") << QUrl("https://abc.supabase.co/auth/v1")
        << QUrl("https://abc.supabase.co/rest/v1") << QUrl("https://abc.supabase.co/storage/v1");
    QTest::newRow("base with trailing slash")
        << QUrl("http://127.0.0.1:54321/") << QUrl("http://127.0.0.1:54321/auth/v1")
        << QUrl("http://127.0.0.1:54321/rest/v1") << QUrl("http://127.0.0.1:54321/storage/v1");
    QTest::newRow("base with a path")
        << QUrl("https://example.org/backend//") << QUrl("https://example.org/backend/auth/v1")
        << QUrl("https://example.org/backend/rest/v1")
        << QUrl("https://example.org/backend/storage/v1");
}

void BackendClientTest::serviceURLs()
{
    QFETCH(QUrl, base);
    QFETCH(QUrl, auth);
    QFETCH(QUrl, database);
    QFETCH(QUrl, storage);
    const auto client = m_backend->makeClient(base);
    QCOMPARE(client->serviceURL(BackendClient::Service::Auth), auth);
    QCOMPARE(client->serviceURL(BackendClient::Service::Database), database);
    QCOMPARE(client->serviceURL(BackendClient::Service::Storage), storage);

    // A procedure request is placed under the database URL as "/rpc/" followed by the procedure
    // name.
    BackendRequest procedure = DatabaseRequests::callProcedure("save_item", {});
    QCOMPARE(client->requestURL(BackendClient::Service::Database, procedure),
             QUrl(database.toString() + "/rpc/save_item"));
}

void BackendClientTest::signedOutRequestCarriesDefaultHeaders()
{
    // No token source is set on this client, so the request goes out as signed out.
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonArray {}));
    auto outcome = awaitTask(m_backend->client->readRows("projects", {}));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));

    QCOMPARE(m_backend->server.requests().size(), 1);
    const RecordedRequest request = m_backend->server.requests().at(0);
    // headerValues returns every value sent under the name; exactly one Authorization must arrive,
    // carrying the publishable key.
    QCOMPARE(request.headerValues("Authorization"), QList<QByteArray> {bearer(publishableKey)});
    QCOMPARE(request.headerValues("Apikey"), QList<QByteArray> {publishableKey.toUtf8()});
    // The client info must name the app version, the platform and its version, and the Qt runtime
    // with a 6.x.y version.
    static const QRegularExpression clientInfo(
        R"(^stowy/\d+\.\d+\.\d+; platform=[^;]*; platform-version=[^;]*; runtime=qt; runtime-version=6\.\d+\.\d+$)");
    QVERIFY2(clientInfo.match(QString::fromUtf8(request.header("X-Client-Info"))).hasMatch(),
             request.header("X-Client-Info").constData());
    // A first attempt carries no retry mark, and a plain read asks for no Prefer behaviour.
    QVERIFY(!request.hasHeader("X-Retry-Count"));
    QVERIFY(!request.hasHeader("Prefer"));
}

void BackendClientTest::accessTokenStep_data()
{
    QTest::addColumn<FixedTokenSource::Mode>("mode");
    QTest::addColumn<QByteArray>("authorization");

    QTest::newRow("signed in") << FixedTokenSource::Mode::Token << bearer("user-access-token");
    QTest::newRow("no session") << FixedTokenSource::Mode::NoSession << bearer(publishableKey);
    // Signed in, but the token cannot be had now: nothing goes out in the user's name, nor
    // with the publishable key in place of the user's token.
    QTest::newRow("refresh failed") << FixedTokenSource::Mode::Failure << QByteArray();
}

void BackendClientTest::accessTokenStep()
{
    QFETCH(FixedTokenSource::Mode, mode);
    QFETCH(QByteArray, authorization);
    FixedTokenSource tokens(mode);
    m_backend->client->setAccessTokenSource(&tokens);

    // In the failure row this reply is never taken, because no request reaches the server.
    m_backend->server.enqueue(ScriptedReply::empty(201));
    auto outcome = awaitTask(m_backend->client->insertRow("items", QJsonObject {{"id", "1"}}));
    QCOMPARE(tokens.calls, 1);
    // A failed token lookup must end the request with the TransportError itself and send nothing,
    // so no request goes out under the publishable key in place of the user's token.
    if (authorization.isEmpty()) {
        QVERIFY(outcome.errorAs<TransportError>().has_value());
        QCOMPARE(m_backend->server.requests().size(), 0);
        return;
    }
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.headerValues("Authorization"), QList<QByteArray> {authorization});
    QCOMPARE(request.header("Apikey"), publishableKey.toUtf8());
}

void BackendClientTest::authRequestSkipsTokenAndOwnHeadersWin()
{
    FixedTokenSource tokens(FixedTokenSource::Mode::Token);
    m_backend->client->setAccessTokenSource(&tokens);

    // Auth requests never ask the token source (calls stays 0); without their own header they
    // carry the publishable key as bearer.
    BackendRequest settings;
    settings.path = "settings";
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonObject {}));
    QVERIFY(awaitTask(m_backend->client->sendAuthRequest(settings)).succeeded());

    BackendRequest logout;
    logout.method = "POST";
    logout.path = "logout";
    logout.query = {{"scope", "global"}};
    // Headers are set in lower case, yet the server sees a single Authorization and X-Client-Info:
    // the request's own value replaces the client's default instead of adding a second header.
    logout.headers.set("authorization", "Bearer session-token");
    logout.headers.set("x-client-info", "custom");
    m_backend->server.enqueue(ScriptedReply::empty(204));
    QVERIFY(awaitTask(m_backend->client->sendAuthRequest(logout)).succeeded());

    QCOMPARE(tokens.calls, 0);
    QCOMPARE(m_backend->server.requests().size(), 2);
    const RecordedRequest first = m_backend->server.requests().at(0);
    // The auth service path "/auth/v1" is put in front of the request's path, and the query
    // follows it.
    QCOMPARE(first.target, "/auth/v1/settings");
    QCOMPARE(first.headerValues("Authorization"), QList<QByteArray> {bearer(publishableKey)});
    const RecordedRequest second = m_backend->server.requests().at(1);
    QCOMPARE(second.target, "/auth/v1/logout?scope=global");
    QCOMPARE(second.headerValues("Authorization"), QList<QByteArray> {"Bearer session-token"});
    QCOMPARE(second.headerValues("X-Client-Info"), QList<QByteArray> {"custom"});
    QCOMPARE(second.header("Apikey"), publishableKey.toUtf8());
}

void BackendClientTest::contentTypeRule_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("ownContentType");
    QTest::addColumn<bool>("hasBody");
    QTest::addColumn<QByteArray>("sent");

    // application/json is added only when there is a body and the request set no content type;
    // with no body nothing is added, even for POST.
    QTest::newRow("body without content type")
        << QByteArray("POST") << QByteArray() << true << QByteArray("application/json");
    QTest::newRow("body with its own content type")
        << QByteArray("POST") << QByteArray("application/x-www-form-urlencoded") << true
        << QByteArray("application/x-www-form-urlencoded");
    QTest::newRow("PUT body") << QByteArray("PUT") << QByteArray() << true
                              << QByteArray("application/json");
    QTest::newRow("GET without body") << QByteArray("GET") << QByteArray() << false << QByteArray();
    QTest::newRow("POST without body")
        << QByteArray("POST") << QByteArray() << false << QByteArray();
}

void BackendClientTest::contentTypeRule()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, ownContentType);
    QFETCH(bool, hasBody);
    QFETCH(QByteArray, sent);

    BackendRequest request;
    request.method = method;
    request.path = "otp";
    if (!ownContentType.isEmpty())
        request.headers.set("content-type", ownContentType);
    if (hasBody)
        request.body = RequestBody::fromBytes(R"({"email":"a@b.c"})");
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonObject {}));
    QVERIFY(awaitTask(m_backend->client->sendAuthRequest(request)).succeeded());

    const RecordedRequest recorded = m_backend->server.requests().at(0);
    QCOMPARE(recorded.method, method);
    // Zero or exactly one Content-Type header, never the default alongside the request's own.
    QCOMPARE(recorded.headerValues("Content-Type").size(), sent.isEmpty() ? 0 : 1);
    QCOMPARE(recorded.header("Content-Type"), sent);
    QCOMPARE(recorded.body, hasBody ? QByteArray(R"({"email":"a@b.c"})") : QByteArray());
}

void BackendClientTest::databaseReadRetriesThenSucceeds_data()
{
    QTest::addColumn<ScriptedReply>("failure");

    // Three retryable failures: two server statuses and a reply held 2 s, longer than the 250 ms
    // idle timeout set below.
    QTest::newRow("503") << ScriptedReply::json(503, QJsonObject {{"message", "unavailable"}});
    QTest::newRow("520") << ScriptedReply::text(520, "origin error");
    QTest::newRow("idle time-out") << ScriptedReply::json(200, QJsonArray {}).after(2s);
}

void BackendClientTest::databaseReadRetriesThenSucceeds()
{
    QFETCH(ScriptedReply, failure);
    const auto client = m_backend->makeClient(m_backend->server.url(), 250ms);
    // Three failures then a good reply: the read succeeds on its fourth request, after three
    // retries.
    for (int i = 0; i < 3; ++i)
        m_backend->server.enqueue(failure);
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonArray {QJsonObject {{"id", "p1"}}}));

    auto outcome = awaitTask(client->readRows("projects", {{"select", "id"}}));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(outcome.value().size(), 1);
    QCOMPARE(outcome.value().at(0).value("id").toString(), "p1");

    const QList<RecordedRequest> requests = m_backend->server.requests();
    QCOMPARE(requests.size(), 4);
    QVERIFY(!requests.at(0).hasHeader("X-Retry-Count"));
    // Retry n carries X-Retry-Count n and goes to exactly the same target as the first request.
    for (int n = 1; n <= 3; ++n) {
        QCOMPARE(requests.at(n).headerValues("X-Retry-Count"),
                 QList<QByteArray> {QByteArray::number(n)});
        QCOMPARE(requests.at(n).target, requests.at(0).target);
    }
    // Each wait doubles, starting at 1000 ms: 1000, 2000, 4000. The recorder only notes them, so
    // the test does not sleep.
    QCOMPARE(m_backend->waits.delays(),
             (QList<std::chrono::milliseconds> {1000ms, 2000ms, 4000ms}));
}

void BackendClientTest::databaseReadFailsWithFourthReply()
{
    // Four failures use up the first request and all three retries; the error reports the last
    // reply's message, "unavailable 4".
    for (int i = 1; i <= 4; ++i)
        m_backend->server.enqueue(ScriptedReply::json(
            503, QJsonObject {{"message", QStringLiteral("unavailable %1").arg(i)}}));

    auto outcome = awaitTask(m_backend->client->readRows("projects", {}));
    const auto error = outcome.errorAs<DatabaseError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->description(), "unavailable 4");
    QCOMPARE(m_backend->server.requests().size(), 4);
    QCOMPARE(m_backend->waits.delays().size(), 3);
}

void BackendClientTest::databaseReadRetriesTransportFailureToTheEnd_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<TransportFailure>("failure");

    QTest::newRow("connection refused") << false << TransportFailure::CannotConnectToHost;
    QTest::newRow("dropped mid-reply") << true << TransportFailure::NetworkConnectionLost;
}

void BackendClientTest::databaseReadRetriesTransportFailureToTheEnd()
{
    QFETCH(bool, listening);
    QFETCH(TransportFailure, failure);
    // A port that was free a moment ago: nothing listens there.
    quint16 closedPort = 0;
    {
        // The probe listens on a port and closes at the end of the block, leaving a port that
        // refuses connections.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const QUrl url = listening ? m_backend->server.url()
                               : QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
    // Every request, original or retry, gets a reply cut off partway, so each attempt ends as a
    // lost connection.
    m_backend->server.setResponder([](const RecordedRequest &) {
        return ScriptedReply::dropMidBody(200, R"([{"id":"p1"},{"id":"p2"}])", 8);
    });
    const auto client = m_backend->makeClient(url);

    auto outcome = awaitTask(client->readRows("projects", {}));
    const auto error = outcome.errorAs<TransportError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->failure(), failure);
    // Transport failures of a read get the same three doubling waits as a 503, and the last
    // failure is reported.
    QCOMPARE(m_backend->waits.delays(),
             (QList<std::chrono::milliseconds> {1000ms, 2000ms, 4000ms}));
    if (listening) {
        // Qt itself may send an idempotent request once more on a new connection; each of the
        // client's own repetitions is marked.
        QList<QByteArray> marks;
        // Values are deduplicated because a repeat sent by Qt carries the same mark as the request
        // it repeats.
        for (const RecordedRequest &request : m_backend->server.requests()) {
            if (!marks.contains(request.header("X-Retry-Count")))
                marks.append(request.header("X-Retry-Count"));
        }
        // The empty entry is the first attempt: header() yields an empty value when the header is
        // missing.
        QCOMPARE(marks, (QList<QByteArray> {"", "1", "2", "3"}));
    }
}

void BackendClientTest::notRetried_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("description");

    // Writes, procedure calls and uploads are not repeated, even on 503 or a dropped connection.
    // Reads are not repeated on 500, 404 or a body that does not decode as an array of objects.
    const auto unavailable = ScriptedReply::json(503, QJsonObject {{"message", "unavailable"}});
    // The network stack words a lost connection in more than one way; its kind is what counts.
    const QString lost = "connection lost";
    // The exact text expected when a read's body has the wrong shape.
    const QString malformed = "The data couldn't be read because it isn't in the correct format.";
    QTest::newRow("insert answered 503") << "insert" << unavailable << "unavailable";
    QTest::newRow("procedure answered 503") << "procedure" << unavailable << "unavailable";
    QTest::newRow("upload answered 503") << "upload" << unavailable << "unavailable";
    QTest::newRow("insert dropped") << "insert" << ScriptedReply::dropConnection() << lost;
    QTest::newRow("insert dropped mid-reply")
        << "insert" << ScriptedReply::dropMidBody(201, QByteArray(100, 'x'), 10) << lost;
    QTest::newRow("procedure dropped") << "procedure" << ScriptedReply::dropConnection() << lost;
    QTest::newRow("upload dropped") << "upload" << ScriptedReply::dropConnection() << lost;
    QTest::newRow("read answered 500")
        << "read" << ScriptedReply::json(500, QJsonObject {{"message", "internal"}}) << "internal";
    QTest::newRow("read answered 404")
        << "read" << ScriptedReply::text(404, "not found") << "Status Code: 404 Body: not found";
    QTest::newRow("read answered text")
        << "read" << ScriptedReply::text(200, "<html>") << malformed;
    QTest::newRow("read answered object")
        << "read" << ScriptedReply::json(200, QJsonObject {{"id", "1"}}) << malformed;
    QTest::newRow("read answered array of texts")
        << "read" << ScriptedReply::json(200, QJsonArray {"a", "b"}) << malformed;
}

void BackendClientTest::notRetried()
{
    QFETCH(QString, operation);
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, description);
    m_backend->server.enqueue(reply);
    // A good reply is queued behind, so a wrongly repeated request would succeed and show up in
    // the request count.
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonArray {}));

    // Outcomes of differing result types are folded into one TaskOutcome<void> by copying over
    // only their error.
    TestSupport::TaskOutcome<void> outcome;
    if (operation == "insert") {
        outcome = awaitTask(m_backend->client->insertRow("items", QJsonObject {{"id", "1"}}));
    } else if (operation == "procedure") {
        auto called = awaitTask(
            m_backend->client->callProcedure("save_item", QJsonObject {{"p_url", "x"}}));
        outcome.m_error = called.error();
    } else if (operation == "upload") {
        auto upload = awaitTask(m_backend->client->uploadObject(
            "uploads", "u/a.png", UploadSource::fromBytes("abc"), "image/png", "3600", false));
        outcome.m_error = upload.error();
    } else {
        auto read = awaitTask(m_backend->client->readRows("projects", {}));
        outcome.m_error = read.error();
    }
    QVERIFY2(outcome.failed(), qPrintable(outcome.summary()));
    // For lost connections the failure kind is compared and the text only has to be non-empty.
    if (description == "connection lost") {
        const auto error = outcome.errorAs<TransportError>();
        QVERIFY2(error, qPrintable(outcome.summary()));
        QCOMPARE(error->failure(), TransportFailure::NetworkConnectionLost);
        QVERIFY(!error->description().isEmpty());
    } else {
        QCOMPARE(outcome.errorDescription(), description);
    }
    // Give a wrongly repeated request the time to arrive.
    QTest::qWait(100);
    // Exactly one request, and the client never asked for a wait.
    QCOMPARE(m_backend->server.requests().size(), 1);
    QVERIFY(m_backend->waits.delays().isEmpty());
}

void BackendClientTest::cancelledRetryWaitEndsRead()
{
    m_backend->server.enqueue(ScriptedReply::json(503, QJsonObject {{"message", "unavailable"}}));
    // Every wait the client starts ends as cancelled, so the read stops with Cancelled after its
    // first request.
    m_backend->waits.cancelWaits();

    auto outcome = awaitTask(m_backend->client->readRows("projects", {}));
    const auto error = outcome.errorAs<TransportError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->failure(), TransportFailure::Cancelled);
    QCOMPARE(m_backend->server.requests().size(), 1);
}

void BackendClientTest::clientGoneDuringRetryWaitEndsRead()
{
    m_backend->server.enqueue(ScriptedReply::json(503, QJsonObject {{"message", "unavailable"}}));
    // The client is destroyed while its retry wait is running; the pending read must still finish,
    // with Cancelled, and send no retry.
    m_backend->waits.setDuringWait([this] { m_backend->client.reset(); });

    auto outcome = awaitTask(m_backend->client->readRows("projects", {}));
    const auto error = outcome.errorAs<TransportError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->failure(), TransportFailure::Cancelled);
    QCOMPARE(m_backend->server.requests().size(), 1);
}

// The one test that waits for real: 1 + 2 + 4 seconds.
void BackendClientTest::retryWaitsAreRealSeconds()
{
    BackendClient::Options options; // the client's own timer waits
    // Built directly rather than through makeClient, so its retries wait in real time.
    BackendClient client(m_backend->server.url(), publishableKey, &m_backend->network, options);
    for (int i = 0; i < 3; ++i)
        m_backend->server.enqueue(
            ScriptedReply::json(503, QJsonObject {{"message", "unavailable"}}));
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonArray {}));

    // 30 s leaves room above the 7 s of waits plus request time.
    auto outcome = awaitTask(client.readRows("projects", {}), 30s);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    const QList<RecordedRequest> requests = m_backend->server.requests();
    QCOMPARE(requests.size(), 4);
    const qint64 minimumGaps[] = {1000, 2000, 4000};
    for (int n = 1; n <= 3; ++n) {
        // Gaps are measured between server receive times. They can only exceed the wait, never
        // fall short of it, so each is checked as a minimum.
        const qint64 gap = requests.at(n).receivedAtMs - requests.at(n - 1).receivedAtMs;
        QVERIFY2(gap >= minimumGaps[n - 1],
                 qPrintable(QStringLiteral("retry %1 after %2 ms").arg(n).arg(gap)));
        QCOMPARE(requests.at(n).header("X-Retry-Count"), QByteArray::number(n));
    }
}

void BackendClientTest::authRetry_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");

    // POST is retried once, two requests in all, on these statuses. 503 is retried for the listed
    // methods; the statuses in the next list and PATCH get no retry.
    for (int status : {408, 500, 502, 503, 504, 520, 521, 522, 523, 524, 530})
        QTest::addRow("POST answered %d", status) << QByteArray("POST") << status << 2;
    for (const char *method : {"GET", "PUT", "DELETE", "HEAD", "OPTIONS", "TRACE"})
        QTest::addRow("%s answered 503", method) << QByteArray(method) << 503 << 2;
    for (int status : {400, 401, 404, 422, 429, 501, 505})
        QTest::addRow("POST answered %d", status) << QByteArray("POST") << status << 1;
    QTest::newRow("PATCH answered 503") << QByteArray("PATCH") << 503 << 1;
}

void BackendClientTest::authRetry()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(int, requests);
    // Distinct bodies show which reply came back: the second if a retry happened, the first if
    // not.
    m_backend->server.enqueue(ScriptedReply::json(status, QJsonObject {{"msg", "first"}}));
    m_backend->server.enqueue(ScriptedReply::json(status, QJsonObject {{"msg", "second"}}));

    BackendRequest request;
    request.method = method;
    request.path = "token";
    request.query = {{"grant_type", "refresh_token"}};
    auto outcome = awaitTask(m_backend->client->sendAuthRequest(request));
    // An auth request succeeds whatever status the server sends, and the status and body are
    // handed back as they came.
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    // The last reply comes back as it is; the auth component reads its errors.
    QCOMPARE(outcome.value().status, status);
    // A HEAD reply carries no body to compare.
    if (method != "HEAD")
        QCOMPARE(outcome.value().body,
                 requests == 2 ? R"({"msg":"second"})" : R"({"msg":"first"})");

    QTest::qWait(50);
    QCOMPARE(m_backend->server.requests().size(), requests);
    // Auth retries carry no X-Retry-Count mark, unlike database reads.
    for (const RecordedRequest &recorded : m_backend->server.requests())
        QVERIFY(!recorded.hasHeader("X-Retry-Count"));
    // At most one retry, after a single 1000 ms wait.
    QCOMPARE(m_backend->waits.delays(),
             requests == 2 ? QList<std::chrono::milliseconds> {1000ms}
                           : QList<std::chrono::milliseconds> {});
}

void BackendClientTest::authRetryAfterTransportFailure()
{
    // Two drops are queued with a good reply behind; the good reply is never reached, because auth
    // requests get only one retry.
    m_backend->server.enqueue(ScriptedReply::dropConnection());
    m_backend->server.enqueue(ScriptedReply::dropConnection());
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonObject {}));

    BackendRequest request;
    request.method = "POST";
    request.path = "otp";
    request.body = RequestBody::fromBytes("{}");
    auto outcome = awaitTask(m_backend->client->sendAuthRequest(request));
    const auto error = outcome.errorAs<TransportError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->failure(), TransportFailure::NetworkConnectionLost);
    QTest::qWait(50);
    QCOMPARE(m_backend->server.requests().size(), 2);
    QCOMPARE(m_backend->waits.delays(), QList<std::chrono::milliseconds> {1000ms});
}

void BackendClientTest::authCancelledWaitKeepsFirstReply()
{
    m_backend->server.enqueue(ScriptedReply::json(500, QJsonObject {{"msg", "first"}}));
    // With the wait cancelled, the first 500 reply is returned as a success instead of a Cancelled
    // error, unlike a database read.
    m_backend->waits.cancelWaits();

    BackendRequest request;
    request.method = "POST";
    request.path = "logout";
    auto outcome = awaitTask(m_backend->client->sendAuthRequest(request));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(outcome.value().status, 500);
    QCOMPARE(outcome.value().body, R"({"msg":"first"})");
    QCOMPARE(m_backend->server.requests().size(), 1);
}

void BackendClientTest::errorReplies_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("errorType");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("code");

    // A database error becomes DatabaseError only when the body is an object whose message is
    // text; its code comes from "code". Any other body gives ReplyStatusError, described as
    // "Status Code: N Body: " followed by the body.
    QTest::newRow("database 400 with message")
        << "read"
        << ScriptedReply::json(400,
                               QJsonObject {{"message", "column projects.x does not exist"},
                                            {"code", "42703"},
                                            {"hint", QJsonValue::Null},
                                            {"details", "ignored"}})
        << "DatabaseError"
        << "column projects.x does not exist"
        << "42703";
    QTest::newRow("database 409 on insert")
        << "insert"
        << ScriptedReply::json(409,
                               QJsonObject {{"message", "duplicate key value"},
                                            {"code", "23505"},
                                            {"detail", "Key (id) already exists."}})
        << "DatabaseError"
        << "duplicate key value"
        << "23505";
    QTest::newRow("database 502 not JSON")
        << "read" << ScriptedReply::text(502, "<html>Bad gateway</html>") << "ReplyStatusError"
        << "Status Code: 502 Body: <html>Bad gateway</html>"
        << "";
    QTest::newRow("database error without message")
        << "insert" << ScriptedReply::json(400, QJsonObject {{"code", "1"}}) << "ReplyStatusError"
        << R"(Status Code: 400 Body: {"code":"1"})"
        << "";
    QTest::newRow("database message not text")
        << "insert" << ScriptedReply::json(400, QJsonObject {{"message", 7}}) << "ReplyStatusError"
        << R"(Status Code: 400 Body: {"message":7})"
        << "";
    QTest::newRow("database error as array")
        << "insert" << ScriptedReply::json(400, QJsonArray {QJsonObject {{"message", "m"}}})
        << "ReplyStatusError"
        << R"(Status Code: 400 Body: [{"message":"m"}])"
        << "";
    // When the body is not valid UTF-8, the description stops after the status and leaves out the
    // body.
    QTest::newRow("body not UTF-8")
        << "insert" << ScriptedReply::text(500, QByteArray("\xff\xfe oops", 7))
        << "ReplyStatusError"
        << "Status Code: 500"
        << "";
    QTest::newRow("empty body") << "insert" << ScriptedReply::empty(401) << "ReplyStatusError"
                                << "Status Code: 401 Body: "
                                << "";
    // An upload error with text statusCode, error and message becomes StorageRequestError. The
    // database-shaped row, with a numeric statusCode and no error, falls back to ReplyStatusError.
    QTest::newRow("storage 400 with message")
        << "upload"
        << ScriptedReply::json(400,
                               QJsonObject {{"statusCode", "403"},
                                            {"error", "Unauthorized"},
                                            {"message", "new row violates row-level security"}})
        << "StorageRequestError"
        << "new row violates row-level security"
        << "403";
    QTest::newRow("storage 413 not JSON")
        << "upload" << ScriptedReply::text(413, "Payload too large") << "ReplyStatusError"
        << "Status Code: 413 Body: Payload too large"
        << "";
    QTest::newRow("storage database-shaped error")
        << "upload" << ScriptedReply::json(400, QJsonObject {{"message", "m"}, {"statusCode", 400}})
        << "ReplyStatusError"
        << R"(Status Code: 400 Body: {"message":"m","statusCode":400})"
        << "";
}

void BackendClientTest::errorReplies()
{
    QFETCH(QString, operation);
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, errorType);
    QFETCH(QString, description);
    QFETCH(QString, code);
    m_backend->server.enqueue(reply);

    // Kept as an exception_ptr because the three operations return different result types.
    std::exception_ptr thrown;
    if (operation == "read") {
        thrown = awaitTask(m_backend->client->readRows("projects", {})).error();
    } else if (operation == "insert") {
        thrown
            = awaitTask(m_backend->client->insertRow("items", QJsonObject {{"id", "1"}})).error();
    } else {
        thrown = awaitTask(m_backend->client->uploadObject("uploads", "u/a.png",
                                                           UploadSource::fromBytes("abc"),
                                                           "image/png", "3600", false))
                     .error();
    }
    QVERIFY(thrown);
    TestSupport::TaskOutcome<void> outcome;
    outcome.m_error = thrown;
    QCOMPARE(outcome.errorDescription(), description);
    if (errorType == "DatabaseError") {
        const auto error = outcome.errorAs<DatabaseError>();
        QVERIFY(error);
        QCOMPARE(error->code().value_or(QString()), code);
    } else if (errorType == "StorageRequestError") {
        const auto error = outcome.errorAs<StorageRequestError>();
        QVERIFY(error);
        QCOMPARE(error->statusCode().value_or(QString()), code);
    } else {
        const auto error = outcome.errorAs<ReplyStatusError>();
        QVERIFY(error);
        // ReplyStatusError keeps the raw status and the body bytes as received, whatever its
        // description shows.
        QCOMPARE(error->status(), reply.status);
        QCOMPARE(error->body(), reply.body);
    }
}

void BackendClientTest::hugeErrorBodyStaysReadable()
{
    // An 8 MiB page of filler wrapped in tags, far larger than the described part of the body.
    const QByteArray page = "<html>" + QByteArray(8 * 1024 * 1024, 'x') + "</html>";
    m_backend->server.enqueue(ScriptedReply::text(502, page));

    auto outcome = awaitTask(m_backend->client->insertRow("items", QJsonObject {{"id", "1"}}));
    const auto error = outcome.errorAs<ReplyStatusError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->body(), page);
    // body() keeps the whole page, while the description is cut after the start of the body, ends
    // in an ellipsis and stays under maxDescribedBodyBytes plus 100 characters.
    QVERIFY(error->description().startsWith("Status Code: 502 Body: <html>xxx"));
    QVERIFY(error->description().endsWith(QChar(u'…')));
    QVERIFY(error->description().size() < ReplyStatusError::maxDescribedBodyBytes + 100);
}

void BackendClientTest::idleTimeoutIsATransportFailure()
{
    const auto client = m_backend->makeClient(m_backend->server.url(), 300ms);
    // The reply waits 3 s against a 300 ms idle timeout; inserts are not retried, so the server
    // sees exactly one request.
    m_backend->server.enqueue(ScriptedReply::empty(201).after(3s));

    auto outcome = awaitTask(client->insertRow("items", QJsonObject {{"id", "1"}}));
    const auto error = outcome.errorAs<TransportError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->failure(), TransportFailure::TimedOut);
    QCOMPARE(m_backend->server.requests().size(), 1);
}

void BackendClientTest::oversizedRepliesAreRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("logged");
    // maxReplyBodySize blanks inside brackets: two bytes over the limit.
    QTest::newRow("a body beyond the reply size")
        << "[" + QByteArray(BackendClient::maxReplyBodySize, ' ') + "]"
        << QByteArray("stowy: refused a reply of the backend larger than 33554432 bytes");
    // Valid JSON nested 5000 arrays deep.
    QTest::newRow("JSON nested beyond the parser's depth")
        << QByteArray(5000, '[') + QByteArray(5000, ']')
        << QByteArray("stowy: refused a reply of the backend: its JSON is nested too deeply");
}

// Replies are read whole: a huge or absurdly deep one is refused, not held or walked.
void BackendClientTest::oversizedRepliesAreRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, logged);
    m_backend->server.enqueue(ScriptedReply::rawJson(200, body));

    // Catches what the client writes to stderr, where the refusal is logged.
    TestSupport::StderrCapture capture;
    auto outcome = awaitTask(m_backend->client->readRows("projects", {}));
    const QByteArray log = capture.finish();
    // Refused replies end as DecodingError and are not retried.
    QVERIFY2(outcome.errorAs<DecodingError>(), qPrintable(outcome.summary()));
    QVERIFY2(log.contains(logged), log.constData());
    QCOMPARE(m_backend->server.requests().size(), 1);
}

// The server's "Date" tells how far its clock is from ours; only the form HTTP prescribes is read,
// always as UTC (never through local time, which has gaps).
void BackendClientTest::httpDates_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QDateTime>("time"); // invalid: not read

    const QDateTime none;
    // Leading and trailing blanks and a CR are tolerated. A time inside a local daylight-saving
    // gap is still read. The obsolete form, other zones, impossible dates and an empty value give
    // nothing.
    QTest::newRow("preferred form")
        << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT")
        << QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
    QTest::newRow("blanks around") << QByteArray(" Mon, 14 Dec 2026 02:30:00 GMT \r")
                                   << QDateTime(QDate(2026, 12, 14), QTime(2, 30), QTimeZone::utc());
    QTest::newRow("in a local time gap")
        << QByteArray("Sun, 29 Mar 2026 02:30:00 GMT")
        << QDateTime(QDate(2026, 3, 29), QTime(2, 30), QTimeZone::utc());
    QTest::newRow("obsolete RFC 850 form") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << none;
    QTest::newRow("another zone") << QByteArray("Sun, 06 Nov 1994 08:49:37 CET") << none;
    QTest::newRow("no such day") << QByteArray("Sun, 31 Feb 1994 08:49:37 GMT") << none;
    QTest::newRow("empty") << QByteArray() << none;
}

void BackendClientTest::httpDates()
{
    QFETCH(QByteArray, value);
    QFETCH(QDateTime, time);
    // value_or maps "not read" to an invalid QDateTime, which matches the rows that expect none.
    QCOMPARE(parseHttpDate(value).value_or(QDateTime()), time);
}

// No GUI is needed; the core event loop drives the network replies and awaited tasks.
QTEST_GUILESS_MAIN(BackendClientTest)
#include "tst_backendclient.moc"

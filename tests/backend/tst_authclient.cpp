/*
 * Exercises AuthClient against a LoopbackBackend, a local HTTP server that replays queued or
 * computed replies and records every request, so each test can check both what was sent and what
 * the client made of the answer. Sessions and PKCE verifiers live in SecureStorage; this is a real
 * secret service under the keyring script, or memory only when the session bus address leads
 * nowhere. The client's clock is injected and reads m_now, so token expiry is decided by the test
 * and not by wall time. awaitTask drives each coroutine to completion and wraps its value or
 * error. Every test starts signed out with no verifier.
 */
#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/Pkce.h"
#include "backend/SecureStorage.h"
#include "support/AwaitTask.h"
#include "support/Keyring.h"
#include "support/LoopbackBackend.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

using namespace std::chrono_literals;
using TestSupport::awaitTask;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedReply;

namespace {

// This key is expected both as the Apikey header and as the bearer of any request made while
// signed out.
const QString publishableKey = QLatin1String(TestSupport::LoopbackBackend::publishableKey);
// The id has UUID form; a reply whose user id is not a UUID is rejected as malformed.
const QString userId = QStringLiteral("8d0fd2b3-9ca7-4d9e-a95f-9e13dded323e");
const QUrl callbackURL(QStringLiteral("stowy://login-callback"));
// A fixed clock value in seconds; every expires_at in the tests is an offset from it or from
// m_now.
constexpr double startTime = 1800000000;

// tst_authclient_without_service runs with a session bus address that leads nowhere.
bool withoutSessionBus()
{
    // Only this exact address marks the run without a service; any other value means the tests
    // expect a working secret service.
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")
        == QLatin1String("unix:path=/nonexistent/bus");
}

// Builds a token-grant reply. expires_in is always 3600, but refresh decisions in these tests
// change with expiresAt alone, so expiry is judged from expires_at and the injected clock.
QJsonObject tokenReply(const QString &accessToken, const QString &refreshToken, double expiresAt)
{
    return QJsonObject{{"access_token", accessToken},
                       {"token_type", "bearer"},
                       {"expires_in", 3600},
                       {"expires_at", expiresAt},
                       {"refresh_token", refreshToken},
                       {"user",
                        QJsonObject{{"id", userId},
                                    {"aud", "authenticated"},
                                    {"email", "ann@example.com"},
                                    {"role", "authenticated"},
                                    {"app_metadata", QJsonObject{{"provider", "email"}}}}}};
}

// Sorting makes the key comparison independent of the order the object returns them in.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

// Collects the first argument of every recorded authStateChanged emission, in emission order.
QList<AuthClient::Event> eventsOf(const QSignalSpy &spy)
{
    QList<AuthClient::Event> events;
    for (const QList<QVariant> &arguments : spy)
        events.append(arguments.at(0).value<AuthClient::Event>());
    return events;
}

// The common headers of every auth request.
void verifyAuthHeaders(const RecordedRequest &request, const QByteArray &authorization)
{
    // Every auth request carries the API version header, the key as Apikey, the expected bearer,
    // and a client-info header with the app prefix.
    QCOMPARE(request.headerValues("X-Supabase-Api-Version"), QList<QByteArray>{"2024-01-01"});
    QCOMPARE(request.headerValues("Apikey"), QList<QByteArray>{publishableKey.toUtf8()});
    QCOMPARE(request.headerValues("Authorization"), QList<QByteArray>{authorization});
    QVERIFY(request.header("X-Client-Info").startsWith("stowy/"));
}

// Plays the auth service's side of the code exchange: every link request gets its own code,
// and a code is exchanged only together with the verifier of the challenge sent with it.
class CodeExchangeServer
{
public:
    // Requests to the OTP path get a fresh code tied to the challenge they sent; any other request
    // is treated as a code exchange.
    ScriptedReply answer(const RecordedRequest &request)
    {
        const QJsonObject body = request.jsonBody();
        if (request.path() == "/auth/v1/otp") {
            // Codes are numbered by how many challenges are stored, so the first link request gets
            // code 1 and the second gets code 2.
            const QString code = QStringLiteral("link-code-%1").arg(m_challenges.size() + 1);
            m_challenges.insert(code, body.value("code_challenge").toString());
            return ScriptedReply::json(200, QJsonObject{});
        }
        const QString code = body.value("auth_code").toString();
        const QJsonValue verifier = body.value("code_verifier");
        // The exchange succeeds only if the verifier is a string (a JSON null fails), the code is
        // known, and the challenge derived from the verifier equals the one stored for that code.
        if (verifier.isString() && m_challenges.contains(code)
            && PkcePair::challengeFor(verifier.toString()) == m_challenges.value(code))
            return ScriptedReply::json(
                200, tokenReply("access-" + code, "refresh-" + code, startTime + 3600));
        // The refusal carries the version header so the client reads the text code field and
        // reports it as the error code.
        return ScriptedReply::json(400,
                                   QJsonObject{{"code", "bad_code_verifier"},
                                               {"message",
                                                "code challenge does not match previously saved "
                                                "code verifier"}})
            .withHeader("X-Supabase-Api-Version", "2024-01-01");
    }

private:
    // Codes are never removed, so an old code still maps to its own challenge and fails only
    // because the client now sends a newer verifier.
    QHash<QString, QString> m_challenges;
};

} // namespace

// Lets AuthError::Kind serve as a QTest data column.
Q_DECLARE_METATYPE(AuthError::Kind)

class AuthClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void emailLinkRequest_data();
    void emailLinkRequest();
    void onlyTheLatestLinkCanBeExchanged();
    void exchangeWithoutVerifierSendsNull();
    void callbackCode_data();
    void callbackCode();
    void callbackFailures_data();
    void callbackFailures();
    void authorizeURL_data();
    void authorizeURL();
    void verifyReplies_data();
    void verifyReplies();
    void badTokenRepliesStoreNothing_data();
    void badTokenRepliesStoreNothing();

    void errorReplies_data();
    void errorReplies();
    void sessionCleanupCodes_data();
    void sessionCleanupCodes();

    void refreshMargin_data();
    void refreshMargin();
    void simultaneousCallersShareOneRefresh();
    void databaseRequestsCarryTheSessionToken();
    void lateRefreshIsDiscarded_data();
    void lateRefreshIsDiscarded();

    void tickerRefreshesAtOnceWhenLittleTimeIsLeft();
    void tickerChecksAgainEachPeriod();
    void tickerIgnoresFailuresAndLogsOnce();
    void tickerFollowsApplicationState();

    void endSession_data();
    void endSession();
    void endSessionWithoutSession();

    void noSecretInLogsOrErrors();
    void sessionSurvivesRestartInSecretService();
    void slowSecretServiceReadDoesNotUndoASignIn();
    void signInWhenTheKeyringUnlockIsDismissed();
    void signOutWithAnUnreadableStoreFails();
    void sessionInMemoryWithoutSecretService();

private:
    // Each test can build extra clients over other storage objects, all sharing the backend and
    // the test clock.
    std::unique_ptr<AuthClient> makeClient(SecureStorage *storage);
    void storeSession(const QJsonObject &record);
    std::optional<AuthSession> storedSession();
    std::optional<QString> storedVerifier();

    // The clock lambda reads this on every call, so a test moves time by changing it, even while
    // the refresh ticker runs.
    double m_now = startTime;
    std::unique_ptr<TestSupport::LoopbackBackend> m_backend;
    std::unique_ptr<SecureStorage> m_storage;
    std::unique_ptr<AuthClient> m_auth;
};

void AuthClientTest::init()
{
    // Resets time because a previous test may have advanced it.
    m_now = startTime;
    m_backend = std::make_unique<TestSupport::LoopbackBackend>();
    m_storage = std::make_unique<SecureStorage>();
    // Clears both stored keys in the real secret service, since entries there outlive the process.
    if (!withoutSessionBus()) {
        // Every test starts signed out, with no verifier, in a real secret service.
        QVERIFY(awaitTask(m_storage->remove(AuthClient::sessionStorageKey())).succeeded());
        QVERIFY(awaitTask(m_storage->remove(AuthClient::codeVerifierStorageKey())).succeeded());
        // A memory-only store here would mean no secret service answered, and the persistence
        // tests would prove nothing.
        QVERIFY2(!m_storage->isInMemoryOnly(), "run through tests/support/with-keyring.sh");
    }
    m_auth = makeClient(m_storage.get());
}

void AuthClientTest::cleanup()
{
    // The client is destroyed first because it holds raw pointers to the storage and the backend
    // client.
    m_auth.reset();
    m_storage.reset();
    m_backend.reset();
}

std::unique_ptr<AuthClient> AuthClientTest::makeClient(SecureStorage *storage)
{
    // The client receives raw pointers and does not own them; the fixture members keep them alive.
    auto client = std::make_unique<AuthClient>(m_backend->client.get(), storage);
    client->setClock([this] { return m_now; });
    return client;
}

void AuthClientTest::storeSession(const QJsonObject &record)
{
    // Writes the record as compact JSON under the session key, which storedSession later decodes
    // back with decodeTokenReply.
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
    // value() is the write's result, so a failed write fails the calling test.
    QVERIFY(awaitTask(m_storage->write(AuthClient::sessionStorageKey(), bytes)).value());
}

std::optional<AuthSession> AuthClientTest::storedSession()
{
    // Any read failure or a missing entry reads as no session, so both look the same to callers.
    auto read = awaitTask(m_storage->read(AuthClient::sessionStorageKey()));
    if (!read.succeeded() || read.value().status != SecureStorage::ReadStatus::Found)
        return std::nullopt;
    QString unused;
    // The decoding error text is not needed; a record that cannot be decoded also comes back as no
    // session.
    return decodeTokenReply(QJsonDocument::fromJson(read.value().value).object(), &unused);
}

std::optional<QString> AuthClientTest::storedVerifier()
{
    auto read = awaitTask(m_storage->read(AuthClient::codeVerifierStorageKey()));
    if (!read.succeeded() || read.value().status != SecureStorage::ReadStatus::Found)
        return std::nullopt;
    // The verifier is stored as its UTF-8 text.
    return QString::fromUtf8(read.value().value);
}

void AuthClientTest::emailLinkRequest_data()
{
    QTest::addColumn<std::optional<QUrl>>("redirectTo");
    QTest::addColumn<bool>("createUser");
    QTest::addColumn<QByteArray>("target");

    // With a redirect the target carries it as a query item; without one there is no query at all.
    QTest::newRow("with the callback URL")
        << std::optional(callbackURL) << true
        << QByteArray("/auth/v1/otp?redirect_to=stowy://login-callback");
    QTest::newRow("without redirect, no new account")
        << std::optional<QUrl>() << false << QByteArray("/auth/v1/otp");
}

void AuthClientTest::emailLinkRequest()
{
    QFETCH(std::optional<QUrl>, redirectTo);
    QFETCH(bool, createUser);
    QFETCH(QByteArray, target);

    // One empty success reply is queued, so a second request would find nothing queued.
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonObject{}));
    auto outcome = awaitTask(m_auth->requestEmailLink("ann@example.com", redirectTo, createUser));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));

    QCOMPARE(m_backend->server.requests().size(), 1);
    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.target, target);
    verifyAuthHeaders(request, "Bearer " + publishableKey.toUtf8());
    QCOMPARE(request.headerValues("Content-Type"), QList<QByteArray>{"application/json"});
    const QJsonObject body = request.jsonBody();
    // The body has exactly these four keys; the redirect is sent only in the query.
    QCOMPARE(sortedKeys(body),
             (QStringList{"code_challenge", "code_challenge_method", "create_user", "email"}));
    QCOMPARE(body.value("email").toString(), "ann@example.com");
    // create_user is passed through as a JSON boolean in both rows.
    QCOMPARE(body.value("create_user"), QJsonValue(createUser));
    QCOMPARE(body.value("code_challenge_method").toString(), "s256");
    // The challenge belongs to the verifier kept in the secure storage.
    const std::optional<QString> verifier = storedVerifier();
    QVERIFY(verifier);
    // Asking for a link stores a new verifier of 86 characters.
    QCOMPARE(verifier->size(), 86);
    // The challenge sent is derived from the stored verifier, which proves the one the server saw
    // belongs to the one kept for the exchange.
    QCOMPARE(body.value("code_challenge").toString(), PkcePair::challengeFor(*verifier));
}

void AuthClientTest::onlyTheLatestLinkCanBeExchanged()
{
    CodeExchangeServer exchange;
    m_backend->server.setResponder(
        [&exchange](const RecordedRequest &request) { return exchange.answer(request); });
    // The spy starts before any request, so it would see an event from the refused exchange.
    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);

    QVERIFY(awaitTask(m_auth->requestEmailLink("ann@example.com", callbackURL, true)).succeeded());
    // The second request replaces the stored verifier, making the first link's code unusable.
    QVERIFY(awaitTask(m_auth->requestEmailLink("ann@example.com", callbackURL, true)).succeeded());
    const std::optional<QString> secondVerifier = storedVerifier();
    QVERIFY(secondVerifier);

    // The first e-mail's link: its code belongs to a verifier that has been replaced.
    auto first
        = awaitTask(m_auth->completeFromCallback(QUrl("stowy://login-callback?code=link-code-1")));
    QVERIFY(first.failed());
    const std::optional<AuthError> refused = first.errorAs<AuthError>();
    QVERIFY2(refused, qPrintable(first.summary()));
    QCOMPARE(refused->kind(), AuthError::Kind::Server);
    QCOMPARE(refused->errorCode(), "bad_code_verifier");
    QCOMPARE(refused->status(), 400);
    // A refused code changes nothing that is stored.
    QCOMPARE(storedSession(), std::nullopt);
    // The verifier is kept after a refusal, so the later link can still be exchanged with it.
    QCOMPARE(storedVerifier(), secondVerifier);
    QVERIFY(events.isEmpty());

    auto second
        = awaitTask(m_auth->completeFromCallback(QUrl("stowy://login-callback?code=link-code-2")));
    QVERIFY2(second.succeeded(), qPrintable(second.summary()));

    const QList<RecordedRequest> requests = m_backend->server.requests();
    // Four requests: two link requests, the refused exchange and the accepted one.
    QCOMPARE(requests.size(), 4);
    const RecordedRequest exchangeRequest = requests.at(3);
    QCOMPARE(exchangeRequest.target, "/auth/v1/token?grant_type=pkce");
    verifyAuthHeaders(exchangeRequest, "Bearer " + publishableKey.toUtf8());
    QCOMPARE(exchangeRequest.jsonBody(),
             (QJsonObject{{"auth_code", "link-code-2"}, {"code_verifier", *secondVerifier}}));
    // The refused exchange sent the second verifier too, which is why its challenge did not match
    // the first code.
    QCOMPARE(requests.at(2).jsonBody().value("code_verifier").toString(), *secondVerifier);

    const std::optional<AuthSession> session = storedSession();
    QVERIFY(session);
    QCOMPARE(session->access_token, "access-link-code-2");
    // A successful exchange removes the verifier from storage.
    QCOMPARE(storedVerifier(), std::nullopt); // used up
    // Exactly one SignedIn event, and none from the refused attempt.
    QCOMPARE(eventsOf(events), QList<AuthClient::Event>{AuthClient::Event::SignedIn});
}

void AuthClientTest::exchangeWithoutVerifierSendsNull()
{
    // This error reply uses error_code and msg, with no version header.
    m_backend->server.enqueue(ScriptedReply::json(
        400, QJsonObject{{"error_code", "validation_failed"}, {"msg", "code verifier missing"}}));
    auto outcome = awaitTask(m_auth->exchangeAuthCode("some-code"));
    // The description comes from the reply's msg field.
    QCOMPARE(outcome.errorDescription(), "code verifier missing");

    const RecordedRequest request = m_backend->server.requests().at(0);
    // With no stored verifier, the body keeps the key and sends a JSON null, as the exact bytes
    // show.
    QCOMPARE(request.body, R"({"auth_code":"some-code","code_verifier":null})");
}

void AuthClientTest::callbackCode_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("exchanged");

    QTest::newRow("query") << QUrl("stowy://login-callback?code=in-query") << "in-query";
    QTest::newRow("fragment") << QUrl("stowy://login-callback#code=in-fragment") << "in-fragment";
    QTest::newRow("query wins over fragment")
        << QUrl("stowy://login-callback?code=in-query#code=in-fragment&state=x") << "in-query";
    // When the code key repeats, the last value is the one exchanged.
    QTest::newRow("later item wins")
        << QUrl("stowy://login-callback?code=first&code=second") << "second";
    // Percent escapes are decoded but a plus sign stays a plus and is not read as a space.
    QTest::newRow("percent-encoded, plus kept")
        << QUrl("stowy://login-callback?code=a%2Fb+c%26d") << "a/b+c&d";
}

void AuthClientTest::callbackCode()
{
    QFETCH(QUrl, url);
    QFETCH(QString, exchanged);

    // Building an authorize URL stores a verifier, so the callback's code is exchanged with one.
    QVERIFY(awaitTask(m_auth->authorizeURL("google", std::nullopt, callbackURL, {})).succeeded());
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-1", "refresh-1", startTime + 3600)));
    auto outcome = awaitTask(m_auth->completeFromCallback(url));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));

    // One request per callback: the exchange, with no other call before it.
    QCOMPARE(m_backend->server.requests().size(), 1);
    QCOMPARE(m_backend->server.requests().at(0).jsonBody().value("auth_code").toString(),
             exchanged);
    QVERIFY(storedSession());
}

void AuthClientTest::callbackFailures_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("verifierStored");
    QTest::addColumn<AuthError::Kind>("kind");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("errorCode");

    // Shown when the callback has an error but no usable description; an empty description counts
    // as none.
    const QString unspecified = "Error in URL with unspecified error_description.";
    QTest::newRow("description with +")
        << QUrl("stowy://login-callback?error=access_denied&error_code=provider_refused"
                "&error_description=The+user+denied+access%21")
        << false << AuthError::Kind::CallbackError << "The user denied access!"
        << "provider_refused";
    // An error read from the fragment without an error_code reports the code as unspecified_code.
    QTest::newRow("description in fragment")
        << QUrl("stowy://login-callback#error=server_error&error_description=Unable+to+exchange")
        << false << AuthError::Kind::CallbackError << "Unable to exchange"
        << "unspecified_code";
    QTest::newRow("empty description")
        << QUrl("stowy://login-callback?error=access_denied&error_description=") << false
        << AuthError::Kind::CallbackError << unspecified << "unspecified_code";
    QTest::newRow("error only") << QUrl("stowy://login-callback?error=access_denied") << false
                                << AuthError::Kind::CallbackError << unspecified
                                << "unspecified_code";
    // An error parameter takes precedence over a code, and nothing is exchanged.
    QTest::newRow("error beats code")
        << QUrl("stowy://login-callback?code=abc&error=access_denied") << false
        << AuthError::Kind::CallbackError << unspecified << "unspecified_code";
    // An error_code alone is a callback error only while a verifier is stored; the next row,
    // without one, is not a PKCE callback.
    QTest::newRow("error_code with a stored verifier")
        << QUrl("stowy://login-callback?error_code=otp_expired") << true
        << AuthError::Kind::CallbackError << unspecified << "otp_expired";
    QTest::newRow("error_code without a verifier")
        << QUrl("stowy://login-callback?error_code=otp_expired") << false
        << AuthError::Kind::NotPkceCallback << "Not a valid PKCE flow URL: stowy://login-callback"
        << QString();
    QTest::newRow("neither code nor error")
        << QUrl("stowy://login-callback") << true << AuthError::Kind::NotPkceCallback
        << "Not a valid PKCE flow URL: stowy://login-callback" << QString();
    // A bare code item in the query yields an empty code, and the fragment's code is not used in
    // its place.
    QTest::newRow("code removed by a bare query item")
        << QUrl("stowy://login-callback?code#code=abc") << false << AuthError::Kind::NotPkceCallback
        << "Not a valid PKCE flow URL: stowy://login-callback" << QString();
    // Tokens of another flow travel in the fragment; the error text leaves them out.
    QTest::newRow("tokens are not shown")
        << QUrl("https://user:pw@example.com/done?x=1#access_token=tok-a&refresh_token=tok-r")
        << false << AuthError::Kind::NotPkceCallback
        << "Not a valid PKCE flow URL: https://example.com/done" << QString();
}

void AuthClientTest::callbackFailures()
{
    QFETCH(QUrl, url);
    QFETCH(bool, verifierStored);
    QFETCH(AuthError::Kind, kind);
    QFETCH(QString, description);
    QFETCH(QString, errorCode);

    // Only rows that need a stored verifier build an authorize URL first; it sends no request.
    if (verifierStored)
        QVERIFY(
            awaitTask(m_auth->authorizeURL("apple", std::nullopt, callbackURL, {})).succeeded());
    auto outcome = awaitTask(m_auth->completeFromCallback(url));
    const std::optional<AuthError> error = outcome.errorAs<AuthError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->description(), description);
    QCOMPARE(error->errorCode(), errorCode);
    // No failing callback makes any request. The error text shows only the scheme, host and path,
    // without user info, query or fragment.
    QVERIFY(m_backend->server.requests().isEmpty());
}

void AuthClientTest::authorizeURL_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<std::optional<QString>>("scopes");
    QTest::addColumn<QList<QueryItem>>("extra");
    QTest::addColumn<QStringList>("names");

    // Query items keep this order: provider, optional scopes, redirect, challenge, method, then
    // the extra items in the order given.
    QTest::newRow("as the app asks")
        << "google" << std::optional<QString>() << QList<QueryItem>()
        << QStringList{"provider", "redirect_to", "code_challenge", "code_challenge_method"};
    QTest::newRow("scopes and extra parameters")
        << "apple" << std::optional<QString>("name email")
        << QList<QueryItem>{{"prompt", "consent"}, {"flag", std::nullopt}}
        << QStringList{
               "provider", "scopes", "redirect_to", "code_challenge", "code_challenge_method",
               "prompt",   "flag"};
}

void AuthClientTest::authorizeURL()
{
    QFETCH(QString, provider);
    QFETCH(std::optional<QString>, scopes);
    QFETCH(QList<QueryItem>, extra);
    QFETCH(QStringList, names);

    auto outcome = awaitTask(m_auth->authorizeURL(provider, scopes, callbackURL, extra));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    const QUrl url = outcome.value();
    // Without its query the URL is the backend's authorize path.
    QCOMPARE(url.adjusted(QUrl::RemoveQuery),
             QUrl(m_backend->server.url().toString() + "/auth/v1/authorize"));

    // Names are read fully decoded, so the check covers order and presence, not encoding.
    const QList<QPair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    QStringList sentNames;
    for (const auto &item : items)
        sentNames.append(item.first);
    QCOMPARE(sentNames, names);
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue("provider"), provider);
    // The redirect is compared after full decoding because its own colon and slashes are encoded
    // inside the query.
    QCOMPARE(query.queryItemValue("redirect_to", QUrl::FullyDecoded), "stowy://login-callback");
    QCOMPARE(query.queryItemValue("code_challenge_method"), "s256");
    if (scopes)
        QCOMPARE(query.queryItemValue("scopes", QUrl::FullyDecoded), *scopes);
    const std::optional<QString> verifier = storedVerifier();
    QVERIFY(verifier);
    QCOMPARE(query.queryItemValue("code_challenge"), PkcePair::challengeFor(*verifier));
    // Building the URL contacts no server; it only stores a verifier.
    QVERIFY(m_backend->server.requests().isEmpty());
}

void AuthClientTest::verifyReplies_data()
{
    QTest::addColumn<bool>("byCode");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("signedIn");

    const QJsonObject session = tokenReply("access-1", "refresh-1", startTime + 3600);
    // A reply holding only the user object verifies but gives no session, so nothing is stored and
    // no event is sent.
    const QJsonObject user = session.value("user").toObject();
    QTest::newRow("code, session") << true << session << true;
    QTest::newRow("code, user only") << true << user << false;
    QTest::newRow("token hash, session") << false << session << true;
    QTest::newRow("token hash, user only") << false << user << false;
}

void AuthClientTest::verifyReplies()
{
    QFETCH(bool, byCode);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, signedIn);
    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);

    m_backend->server.enqueue(ScriptedReply::json(200, reply));
    // Both verify paths use the same endpoint; they differ only in the body they send.
    auto outcome = byCode
        ? awaitTask(m_auth->verifyEmailCode("ann@example.com", "123456", "email", std::nullopt))
        : awaitTask(m_auth->verifyTokenHash("pkce_0123abcd", "magiclink"));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));

    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.target, "/auth/v1/verify");
    verifyAuthHeaders(request, "Bearer " + publishableKey.toUtf8());
    // The code path sends email, token and type; the token-hash path sends no email.
    const QJsonObject sent = byCode
        ? QJsonObject{{"email", "ann@example.com"}, {"token", "123456"}, {"type", "email"}}
        : QJsonObject{{"token_hash", "pkce_0123abcd"}, {"type", "magiclink"}};
    QCOMPARE(request.jsonBody(), sent);

    // Storing, emitting SignedIn and reporting a current session all happen only when the reply
    // carried a session.
    QCOMPARE(storedSession().has_value(), signedIn);
    QCOMPARE(events.size(), signedIn ? 1 : 0);
    auto current = awaitTask(m_auth->currentSession());
    QCOMPARE(current.succeeded(), signedIn);
    if (signedIn) {
        QCOMPARE(current.value().user.id, userId);
        QCOMPARE(current.value().user.email, std::optional<QString>("ann@example.com"));
    }
}

void AuthClientTest::badTokenRepliesStoreNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("description");

    // A missing field and a field of the wrong type give different descriptions, which these two
    // texts stand for.
    const QString missing = "The data couldn't be read because it is missing.";
    const QString malformed = "The data couldn't be read because it isn't in the correct format.";
    QJsonObject reply = tokenReply("access-2", "refresh-2", startTime + 3600);
    // Each helper starts from the full reply, so every row breaks exactly one thing.
    const auto without = [&reply](const QString &key) {
        QJsonObject copy = reply;
        copy.remove(key);
        return QJsonDocument(copy).toJson();
    };
    const auto with = [&reply](const QString &key, const QJsonValue &value) {
        QJsonObject copy = reply;
        copy.insert(key, value);
        return QJsonDocument(copy).toJson();
    };
    QJsonObject userWithoutId = reply.value("user").toObject();
    userWithoutId.remove("id");

    // Every fault row runs twice: once as a code exchange and once as a refresh of an expired
    // session.
    for (const QString operation : {"exchange", "refresh"}) {
        const auto row = [&operation](const char *name) -> QTestData & {
            // Row names join the operation and the fault, and the operation is the first column.
            return QTest::addRow("%s: %s", qPrintable(operation), name) << operation;
        };
        row("no access_token") << without("access_token") << missing;
        row("no user") << without("user") << missing;
        row("expires_at a text") << with("expires_at", "soon") << malformed;
        row("refresh_token a number") << with("refresh_token", 7) << malformed;
        row("user without id") << with("user", userWithoutId) << missing;
        // A user id that is present but not a UUID counts as malformed, not missing.
        row("user id not a UUID") << with("user", QJsonObject{{"id", "42"}, {"aud", "a"}})
                                  << malformed;
        row("not JSON") << QByteArray("<html>ok</html>") << malformed;
        // An empty body reads as missing data, while a body that is not JSON reads as malformed.
        row("empty") << QByteArray() << missing;
    }
}

void AuthClientTest::badTokenRepliesStoreNothing()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    QFETCH(QString, description);

    // The refresh rows store a session that expired 5 s ago so currentSession has to refresh; the
    // exchange rows store a verifier instead.
    const QJsonObject expired = tokenReply("access-1", "refresh-1", startTime - 5);
    if (operation == "refresh")
        storeSession(expired);
    else
        QVERIFY(
            awaitTask(m_auth->authorizeURL("google", std::nullopt, callbackURL, {})).succeeded());
    const std::optional<QString> verifier = storedVerifier();
    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);

    m_backend->server.enqueue(ScriptedReply::rawJson(200, body));
    std::optional<DecodingError> error;
    QString summary;
    if (operation == "refresh") {
        auto outcome = awaitTask(m_auth->currentSession());
        error = outcome.errorAs<DecodingError>();
        summary = outcome.summary();
    } else {
        auto outcome = awaitTask(m_auth->exchangeAuthCode("code-1"));
        error = outcome.errorAs<DecodingError>();
        summary = outcome.summary();
    }
    QVERIFY2(error, qPrintable(summary));
    QCOMPARE(error->description(), description);

    QCOMPARE(m_backend->server.requests().size(), 1);
    if (operation == "refresh") {
        // A refresh whose reply cannot be decoded leaves the expired session stored exactly as it
        // was.
        QCOMPARE(storedSession(), decodeTokenReply(expired, &summary));
    } else {
        QCOMPARE(storedSession(), std::nullopt);
    }
    // The verifier stays as it was, so an exchange that failed to decode does not use it up.
    QCOMPARE(storedVerifier(), verifier);
    QVERIFY(events.isEmpty());
}

void AuthClientTest::errorReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("apiVersion"); // empty: no such header in the reply
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<AuthError::Kind>("kind");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<QStringList>("reasons");

    // Every row except the weak-password ones expects the general server kind.
    const auto server = AuthError::Kind::Server;
    // Without a version header the code comes from error_code and the description from msg.
    QTest::newRow("msg and error_code, no version header")
        << 429 << QByteArray()
        << QByteArray(
               R"({"msg":"Email rate limit exceeded","error_code":"over_email_send_rate_limit"})")
        << server << "Email rate limit exceeded"
        << "over_email_send_rate_limit" << QStringList();
    // The body holds both code and error_code; a version header at or after the client's own value
    // makes it read code, while an earlier, unreadable or missing header makes it read error_code.
    const auto versionRow = [&](const char *name, const char *version, const char *errorCode) {
        QTest::newRow(name) << 400 << QByteArray(version)
                            << QByteArray(R"({"msg":"m","code":"c","error_code":"e"})") << server
                            << "m" << errorCode << QStringList();
    };
    versionRow("text code ignored without version header", "", "e");
    versionRow("version 2024-01-01 reads code", "2024-01-01", "c");
    versionRow("later version reads code", "2025-06-30", "c");
    versionRow("earlier version reads error_code", "2023-12-31", "e");
    versionRow("unreadable version reads error_code", "yesterday", "e");
    QTest::newRow("version header, code and message of the hosted service")
        << 403 << QByteArray("2024-01-01")
        << QByteArray(R"({"message":"Token has expired or is invalid","code":"otp_expired"})")
        << server << "Token has expired or is invalid"
        << "otp_expired" << QStringList();
    QTest::newRow("version without code reads error_code")
        << 400 << QByteArray("2024-01-01") << QByteArray(R"({"msg":"m","error_code":"e"})")
        << server << "m"
        << "e" << QStringList();
    // The description is taken from message, then error_description, then error; with no code
    // field the code is "unknown".
    QTest::newRow("message before error_description and error")
        << 400 << QByteArray()
        << QByteArray(R"({"message":"one","error_description":"two","error":"three"})") << server
        << "one"
        << "unknown" << QStringList();
    QTest::newRow("error_description before error")
        << 400 << QByteArray() << QByteArray(R"({"error_description":"two","error":"three"})")
        << server << "two"
        << "unknown" << QStringList();
    QTest::newRow("error alone") << 400 << QByteArray()
                                 << QByteArray(R"({"error":"invalid_grant"})") << server
                                 << "invalid_grant"
                                 << "unknown" << QStringList();
    // With no message field at all the description is "Unknown".
    QTest::newRow("no message") << 400 << QByteArray() << QByteArray("{}") << server << "Unknown"
                                << "unknown" << QStringList();
    // A null field is skipped as though absent, so the next field in order supplies the text.
    QTest::newRow("nulls count as absent")
        << 400 << QByteArray() << QByteArray(R"({"msg":null,"message":"two","error_code":null})")
        << server << "two"
        << "unknown" << QStringList();
    // The weak-password kind follows from the error_code, and its reasons come from the nested
    // object.
    QTest::newRow("weak password code")
        << 422 << QByteArray()
        << QByteArray(
               R"({"msg":"Password is known to be weak","error_code":"weak_password","weak_password":{"reasons":["pwned"]}})")
        << AuthError::Kind::WeakPassword << "Password is known to be weak"
        << "weak_password" << QStringList{"pwned"};
    // The nested weak_password object alone is enough for that kind, and the code is then reported
    // as weak_password.
    QTest::newRow("weak password object without code")
        << 422 << QByteArray()
        << QByteArray(
               R"({"message":"Too weak","weak_password":{"reasons":["length","characters"]}})")
        << AuthError::Kind::WeakPassword << "Too weak"
        << "weak_password" << QStringList{"length", "characters"};

    const QString unexpected = "Unexpected error";
    // Bodies that cannot be read as an error object all give one fixed description and code, while
    // the HTTP status is still reported.
    const auto undecodable = [&](const char *name, const QByteArray &version, const char *body) {
        QTest::newRow(name) << 400 << version << QByteArray(body) << server << unexpected
                            << "unexpected_failure" << QStringList();
    };
    undecodable("not JSON", QByteArray(), "<html>Bad Request</html>");
    undecodable("an array", QByteArray(), R"(["msg"])");
    undecodable("empty body", QByteArray(), "");
    // A numeric code makes the whole body unreadable, even with a readable msg.
    undecodable("numeric code", QByteArray("2024-01-01"), R"({"code":400,"msg":"m"})");
    undecodable("numeric code, no version header", QByteArray(),
                R"({"code":429,"msg":"m","error_code":"e"})");
    undecodable("msg an object", QByteArray(), R"({"msg":{"text":"m"}})");
    undecodable("reasons not texts", QByteArray(),
                R"({"msg":"m","weak_password":{"reasons":[1]}})");
    // A weak_password object without a reasons list is also unreadable.
    undecodable("weak_password without reasons", QByteArray(), R"({"msg":"m","weak_password":{}})");
}

void AuthClientTest::errorReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, apiVersion);
    QFETCH(QByteArray, body);
    QFETCH(AuthError::Kind, kind);
    QFETCH(QString, description);
    QFETCH(QString, errorCode);
    QFETCH(QStringList, reasons);

    ScriptedReply reply = ScriptedReply::rawJson(status, body);
    // The header is added only when the row gives a value, so the no-header rows send none.
    if (!apiVersion.isEmpty())
        reply.withHeader("X-Supabase-Api-Version", apiVersion);
    m_backend->server.enqueue(reply);
    auto outcome
        = awaitTask(m_auth->verifyEmailCode("ann@example.com", "123456", "email", std::nullopt));
    const std::optional<AuthError> error = outcome.errorAs<AuthError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->kind(), kind);
    QCOMPARE(error->description(), description);
    QCOMPARE(error->errorCode(), errorCode);
    // The HTTP status is kept on every error, readable or not.
    QCOMPARE(error->status(), status);
    QCOMPARE(error->weakPasswordReasons(), reasons);
    QCOMPARE(m_backend->server.requests().size(), 1);
    // No error reply leads to a stored session.
    QCOMPARE(storedSession(), std::nullopt);
}

void AuthClientTest::sessionCleanupCodes_data()
{
    QTest::addColumn<QByteArray>("apiVersion");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("description");

    // These four codes mean the server no longer knows the session, so the client removes it and
    // reports it missing.
    const QString missing = "Auth session missing.";
    for (const char *code : {"session_not_found", "session_expired", "refresh_token_not_found",
                             "refresh_token_already_used"}) {
        QTest::addRow("error_code %s", code)
            << QByteArray() << QJsonObject{{"msg", "Invalid Refresh Token"}, {"error_code", code}}
            << true << missing;
    }
    QTest::newRow("code with version header")
        << QByteArray("2024-01-01")
        << QJsonObject{{"message", "Invalid Refresh Token"}, {"code", "refresh_token_not_found"}}
        << true << missing;
    // Without a version header the text code field is ignored, so the same code leaves the session
    // and passes the server's message through.
    QTest::newRow("code without version header is not read")
        << QByteArray()
        << QJsonObject{{"msg", "Invalid Refresh Token"}, {"code", "refresh_token_not_found"}}
        << false << "Invalid Refresh Token";
    QTest::newRow("another code keeps the session")
        << QByteArray()
        << QJsonObject{{"msg", "Invalid Refresh Token"}, {"error_code", "invalid_credentials"}}
        << false << "Invalid Refresh Token";
}

void AuthClientTest::sessionCleanupCodes()
{
    QFETCH(QByteArray, apiVersion);
    QFETCH(QJsonObject, body);
    QFETCH(bool, removed);
    QFETCH(QString, description);

    // Expired by one second, so reading the session starts a refresh with refresh-1.
    const QJsonObject expired = tokenReply("access-1", "refresh-1", startTime - 1);
    storeSession(expired);
    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);
    ScriptedReply reply = ScriptedReply::json(400, body);
    if (!apiVersion.isEmpty())
        reply.withHeader("X-Supabase-Api-Version", apiVersion);
    m_backend->server.enqueue(reply);

    auto outcome = awaitTask(m_auth->currentSession());
    QCOMPARE(outcome.errorDescription(), description);
    // Every row must yield an AuthError; only the cleanup codes turn it into the missing-session
    // kind.
    QCOMPARE(outcome.errorAs<AuthError>()->kind() == AuthError::Kind::SessionMissing, removed);

    QCOMPARE(m_backend->server.requests().size(), 1);
    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.target, "/auth/v1/token?grant_type=refresh_token");
    verifyAuthHeaders(request, "Bearer " + publishableKey.toUtf8());
    QCOMPARE(request.jsonBody(), (QJsonObject{{"refresh_token", "refresh-1"}}));

    QString unused;
    QCOMPARE(storedSession(), removed ? std::nullopt : decodeTokenReply(expired, &unused));
    // Removal comes with one SignedOut event; a kept session raises none.
    QCOMPARE(eventsOf(events),
             removed ? QList<AuthClient::Event>{AuthClient::Event::SignedOut}
                     : QList<AuthClient::Event>{});
}

void AuthClientTest::refreshMargin_data()
{
    QTest::addColumn<double>("secondsLeft");
    QTest::addColumn<bool>("refreshes");

    // Refresh happens when fewer than 30 s remain: 29.5 s refreshes, exactly 30 s does not, and an
    // expired token always does.
    QTest::newRow("20 s") << 20.0 << true;
    QTest::newRow("29.5 s") << 29.5 << true;
    QTest::newRow("30 s") << 30.0 << false;
    QTest::newRow("100 s") << 100.0 << false;
    QTest::newRow("expired a minute ago") << -60.0 << true;
}

void AuthClientTest::refreshMargin()
{
    QFETCH(double, secondsLeft);
    QFETCH(bool, refreshes);

    storeSession(tokenReply("access-1", "refresh-1", m_now + secondsLeft));
    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-2", "refresh-2", m_now + 3600)));

    auto token = awaitTask(m_auth->currentAccessToken());
    QVERIFY2(token.succeeded(), qPrintable(token.summary()));
    // The caller gets the refreshed token only when a refresh was due; otherwise the stored one,
    // with no request sent.
    QCOMPARE(token.value(), std::optional<QString>(refreshes ? "access-2" : "access-1"));
    QCOMPARE(m_backend->server.requests().size(), refreshes ? 1 : 0);
    // A refresh also replaces the stored refresh token.
    QCOMPARE(storedSession()->refresh_token, refreshes ? "refresh-2" : "refresh-1");
    QCOMPARE(events.size(), refreshes ? 1 : 0);
    if (refreshes)
        QCOMPARE(eventsOf(events).at(0), AuthClient::Event::TokenRefreshed);
}

void AuthClientTest::simultaneousCallersShareOneRefresh()
{
    storeSession(tokenReply("access-1", "refresh-1", m_now - 5));
    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-2", "refresh-2", m_now + 3600)).after(100ms));

    // All three are under way before the reply comes.
    QCoro::Task<AuthSession> first = m_auth->currentSession();
    QCoro::Task<std::optional<QString>> second = m_auth->currentAccessToken();
    // An explicit refresh with the same token joins the running refresh rather than sending its
    // own.
    QCoro::Task<AuthSession> third = m_auth->refreshTokens("refresh-1");
    auto firstOutcome = awaitTask(std::move(first));
    auto secondOutcome = awaitTask(std::move(second));
    auto thirdOutcome = awaitTask(std::move(third));
    QVERIFY2(firstOutcome.succeeded(), qPrintable(firstOutcome.summary()));
    QVERIFY2(secondOutcome.succeeded(), qPrintable(secondOutcome.summary()));
    QVERIFY2(thirdOutcome.succeeded(), qPrintable(thirdOutcome.summary()));
    QCOMPARE(firstOutcome.value().access_token, "access-2");
    QCOMPARE(secondOutcome.value(), std::optional<QString>("access-2"));
    QCOMPARE(thirdOutcome.value().access_token, "access-2");

    QCOMPARE(m_backend->server.requests().size(), 1);
    // One request and one TokenRefreshed event serve all three callers.
    QCOMPARE(eventsOf(events), QList<AuthClient::Event>{AuthClient::Event::TokenRefreshed});

    // A refused refresh reaches every waiter alike, and the next caller asks again.
    storeSession(tokenReply("access-3", "refresh-3", m_now - 5));
    m_backend->server.enqueue(
        ScriptedReply::json(400, QJsonObject{{"msg", "Refresh refused"}}).after(100ms));
    QCoro::Task<AuthSession> refusedFirst = m_auth->currentSession();
    QCoro::Task<AuthSession> refusedSecond = m_auth->currentSession();
    // Both waiters get the same refusal text from the one refused request.
    QCOMPARE(awaitTask(std::move(refusedFirst)).errorDescription(), "Refresh refused");
    QCOMPARE(awaitTask(std::move(refusedSecond)).errorDescription(), "Refresh refused");
    // Only one request was sent for the two refused callers.
    QCOMPARE(m_backend->server.requests().size(), 2);
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-4", "refresh-4", m_now + 3600)));
    // A refusal is not remembered: the next caller sends a new request and succeeds.
    QCOMPARE(awaitTask(m_auth->currentSession()).value().access_token, "access-4");
    QCOMPARE(m_backend->server.requests().size(), 3);
}

void AuthClientTest::databaseRequestsCarryTheSessionToken()
{
    // With 20 s left, under the 30 s margin, the table read first refreshes the session.
    storeSession(tokenReply("access-1", "refresh-1", m_now + 20));
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-2", "refresh-2", m_now + 3600)));
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonArray{}));
    auto rows = awaitTask(m_backend->client->readRows("projects", {{"select", "id"}}));
    QVERIFY2(rows.succeeded(), qPrintable(rows.summary()));

    QCOMPARE(m_backend->server.requests().size(), 2);
    QCOMPARE(m_backend->server.requests().at(0).path(), "/auth/v1/token");
    const RecordedRequest read = m_backend->server.requests().at(1);
    QCOMPARE(read.target, "/rest/v1/projects?select=id");
    // The table request carries the refreshed token, not the stored one.
    QCOMPARE(read.headerValues("Authorization"), QList<QByteArray>{"Bearer access-2"});

    // Signed out, the publishable key is the bearer.
    m_backend->server.enqueue(ScriptedReply::empty(204));
    // A 204 is queued for the logout request that ending the session sends.
    QVERIFY(awaitTask(m_auth->endSession("global")).succeeded());
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonArray{}));
    QVERIFY(awaitTask(m_backend->client->readRows("projects", {})).succeeded());
    QCOMPARE(m_backend->server.requests().size(), 4);
    // After sign-out the fourth request, the table read, uses the publishable key as bearer.
    QCOMPARE(m_backend->server.requests().at(3).headerValues("Authorization"),
             QList<QByteArray>{"Bearer " + publishableKey.toUtf8()});
}

void AuthClientTest::lateRefreshIsDiscarded_data()
{
    QTest::addColumn<ScriptedReply>("refreshReply");
    QTest::addColumn<bool>("signInAgain"); // else sign out
    QTest::addColumn<QString>("outcome"); // the caller's access token, or its error
    QTest::addColumn<std::optional<QString>>("storedAccessToken");
    QTest::addColumn<QList<AuthClient::Event>>("events");

    // The refresh reply is held back 500 ms so the sign-in or sign-out finishes first.
    const ScriptedReply refreshed
        = ScriptedReply::json(200, tokenReply("access-late", "refresh-late", startTime + 3600))
              .after(500ms);
    QTest::newRow("signed out meanwhile")
        << refreshed << false << "Auth session missing." << std::optional<QString>()
        << QList<AuthClient::Event>{AuthClient::Event::SignedOut};
    QTest::newRow("signed in again meanwhile")
        << refreshed << true << "access-new" << std::optional<QString>("access-new")
        << QList<AuthClient::Event>{AuthClient::Event::SignedIn};
    // The old refresh is refused with a cleanup code after a new sign-in: the caller gets the
    // missing-session error, but the new session stays and no SignedOut follows.
    QTest::newRow("refused with a cleanup code after a new sign-in")
        << ScriptedReply::json(400,
                               QJsonObject{{"msg", "Invalid Refresh Token: Already Used"},
                                           {"error_code", "refresh_token_already_used"}})
               .after(500ms)
        << true << "Auth session missing." << std::optional<QString>("access-new")
        << QList<AuthClient::Event>{AuthClient::Event::SignedIn};
}

void AuthClientTest::lateRefreshIsDiscarded()
{
    QFETCH(ScriptedReply, refreshReply);
    QFETCH(bool, signInAgain);
    QFETCH(QString, outcome);
    QFETCH(std::optional<QString>, storedAccessToken);
    QFETCH(QList<AuthClient::Event>, events);

    storeSession(tokenReply("access-old", "refresh-old", m_now - 5));
    QSignalSpy spy(m_auth.get(), &AuthClient::authStateChanged);
    m_backend->server.enqueue(refreshReply);
    // The refresh starts, and waiting for its request makes sure the competing action happens
    // while it is in flight.
    QCoro::Task<AuthSession> refreshing = m_auth->currentSession();
    QVERIFY(m_backend->server.waitForRequests(1));

    if (signInAgain) {
        m_backend->server.enqueue(
            ScriptedReply::json(200, tokenReply("access-new", "refresh-new", m_now + 3600)));
        QVERIFY(
            awaitTask(m_auth->verifyEmailCode("ann@example.com", "123456", "email", std::nullopt))
                .succeeded());
    } else {
        m_backend->server.enqueue(ScriptedReply::empty(204));
        QVERIFY(awaitTask(m_auth->endSession("global")).succeeded());
    }
    // Two requests: the late refresh and the competing verify or logout.
    QCOMPARE(m_backend->server.requests().size(), 2);

    auto late = awaitTask(std::move(refreshing));
    // In the sign-in row the caller gets the new session's token, not the late refresh's.
    QCOMPARE(late.succeeded() ? late.value().access_token : late.errorDescription(), outcome);
    const std::optional<AuthSession> stored = storedSession();
    QCOMPARE(stored ? std::optional(stored->access_token) : std::nullopt, storedAccessToken);
    QCOMPARE(eventsOf(spy), events);

    // The outcome stays: a signed-out user is not signed in again by anything that was late.
    QTest::qWait(50);
    auto after = awaitTask(m_auth->currentSession());
    QCOMPARE(after.succeeded() ? after.value().access_token : after.errorDescription(),
             storedAccessToken.value_or("Auth session missing."));
    // Nothing late fired afterwards; the stored state is answered with no further request.
    QCOMPARE(m_backend->server.requests().size(), 2);
}

void AuthClientTest::tickerRefreshesAtOnceWhenLittleTimeIsLeft()
{
    // 100 s left: not yet for a caller, but three whole periods of 30 s for the ticker.
    storeSession(tokenReply("access-1", "refresh-1", m_now + 100));
    QCOMPARE(awaitTask(m_auth->currentAccessToken()).value(), std::optional<QString>("access-1"));
    QVERIFY(m_backend->server.requests().isEmpty());

    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-2", "refresh-2", m_now + 3600)));
    // The ticker checks at once when started, without waiting a period first.
    m_auth->startAutoRefresh();
    QVERIFY(m_auth->isAutoRefreshing());
    // One refresh follows from the first check, with 100 s left.
    QTRY_COMPARE(events.size(), 1);
    QCOMPARE(eventsOf(events).at(0), AuthClient::Event::TokenRefreshed);
    QCOMPARE(m_backend->server.requests().size(), 1);
    QCOMPARE(m_backend->server.requests().at(0).jsonBody(),
             (QJsonObject{{"refresh_token", "refresh-1"}}));
    QCOMPARE(storedSession()->access_token, "access-2");
    m_auth->stopAutoRefresh();
    // Stopping is reported at once through isAutoRefreshing.
    QVERIFY(!m_auth->isAutoRefreshing());
}

void AuthClientTest::tickerChecksAgainEachPeriod()
{
    // The responder answers every request with a fresh hour, so each refresh succeeds.
    m_backend->server.setResponder([this](const RecordedRequest &) {
        return ScriptedReply::json(200, tokenReply("access-2", "refresh-2", m_now + 3600));
    });
    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);
    // Checks run every 20 ms, while the refresh threshold is still counted in 30 s periods: 130 s
    // is four whole periods, 99 s is three.
    m_auth->setAutoRefreshInterval(20ms);
    m_auth->startAutoRefresh();

    // Signed out: nothing to do. Then 130 s left, four whole periods: still nothing.
    QTest::qWait(100);
    // Stored after the ticker has started, so later checks must read storage again rather than
    // rely on an earlier read.
    storeSession(tokenReply("access-1", "refresh-1", m_now + 130));
    QTest::qWait(100);
    QVERIFY(m_backend->server.requests().isEmpty());

    // 99 s left: three periods, refreshed at the next check.
    m_now += 31;
    QTRY_COMPARE(events.size(), 1);
    QCOMPARE(eventsOf(events).at(0), AuthClient::Event::TokenRefreshed);
    // The new session has an hour: later checks leave it alone.
    QTest::qWait(100);
    // The refreshed session has 3600 s left, far past the threshold, so no second request follows.
    QCOMPARE(m_backend->server.requests().size(), 1);
    m_auth->stopAutoRefresh();
}

void AuthClientTest::tickerIgnoresFailuresAndLogsOnce()
{
    // 60 s left, under the ticker threshold, so every check tries to refresh.
    const QJsonObject record = tokenReply("access-1", "refresh-1", m_now + 60);
    storeSession(record);
    m_backend->server.setResponder([](const RecordedRequest &) {
        return ScriptedReply::json(500, QJsonObject{{"msg", "upstream unavailable"}});
    });
    TestSupport::StderrCapture log;
    m_auth->setAutoRefreshInterval(20ms);
    m_auth->startAutoRefresh();
    // Three checks, each sent twice (the retry after 500).
    QVERIFY(m_backend->server.waitForRequests(6));
    m_auth->stopAutoRefresh();
    QTest::qWait(100);
    // The count is taken after a pause and compared after another, so a check still pending after
    // stop would show up.
    const qsizetype sent = m_backend->server.requests().size();
    QTest::qWait(100);
    QCOMPARE(m_backend->server.requests().size(), sent);

    const QByteArray written = log.finish();
    // Repeated failures write a single log line, with the server's message.
    QCOMPARE(written, "stowy: failed to refresh the session: upstream unavailable\n");
    QString unused;
    QCOMPARE(storedSession(), decodeTokenReply(record, &unused));
    // The backend records each retry delay; the first wait asked for is 1000 ms.
    QVERIFY(m_backend->waits.delays().size() >= 3);
    QCOMPARE(m_backend->waits.delays().at(0), 1000ms);
}

void AuthClientTest::tickerFollowsApplicationState()
{
    // From here the ticker follows the application state signal.
    m_auth->followApplicationState();
    const struct
    {
        Qt::ApplicationState state;
        bool running;
    } steps[] = {{Qt::ApplicationActive, true},
                 {Qt::ApplicationInactive, false},
                 {Qt::ApplicationActive, true},
                 {Qt::ApplicationHidden, false},
                 {Qt::ApplicationSuspended, false}};
    for (const auto &step : steps) {
        // The signal is emitted directly; only the active state runs the ticker, and inactive,
        // hidden and suspended stop it.
        Q_EMIT qGuiApp->applicationStateChanged(step.state);
        QCOMPARE(m_auth->isAutoRefreshing(), step.running);
    }
}

void AuthClientTest::endSession_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QList<ScriptedReply>>("replies");
    QTest::addColumn<QString>("failure"); // empty: succeeds
    QTest::addColumn<bool>("removed");

    const ScriptedReply noContent = ScriptedReply::empty(204);
    const ScriptedReply unavailable
        = ScriptedReply::json(500, QJsonObject{{"msg", "database unavailable"}});
    // Global and local sign-outs remove the session; 401, 403 and 404 count as success since the
    // server's session is gone anyway.
    QTest::newRow("global, 204") << "global" << QList{noContent} << QString() << true;
    for (int status : {401, 403, 404})
        QTest::addRow("global, %d", status)
            << "global" << QList{ScriptedReply::json(status, QJsonObject{{"msg", "Invalid JWT"}})}
            << QString() << true;
    QTest::newRow("global, 401 without a body")
        << "global" << QList{ScriptedReply::empty(401)} << QString() << true;
    // A 500 is retried once after a 1000 ms wait; the second 500 is reported, yet the session is
    // still removed locally.
    QTest::newRow("global, 500 twice")
        << "global" << QList{unavailable, unavailable} << "database unavailable" << true;
    // A 400 is reported without a retry, and the local session is removed.
    QTest::newRow("global, 400") << "global"
                                 << QList{ScriptedReply::json(400,
                                                              QJsonObject{{"msg", "bad scope"}})}
                                 << "bad scope" << true;
    QTest::newRow("local, 204") << "local" << QList{noContent} << QString() << true;
    // Ending the other sessions keeps this one, unless the server says it no longer exists.
    QTest::newRow("others, 204") << "others" << QList{noContent} << QString() << false;
    QTest::newRow("others, session gone on the server")
        << "others"
        << QList{ScriptedReply::json(
               404, QJsonObject{{"msg", "Session not found"}, {"error_code", "session_not_found"}})}
        << QString() << true;
}

void AuthClientTest::endSession()
{
    QFETCH(QString, scope);
    QFETCH(QList<ScriptedReply>, replies);
    QFETCH(QString, failure);
    QFETCH(bool, removed);

    storeSession(tokenReply("access-1", "refresh-1", m_now + 3600));
    for (const ScriptedReply &reply : replies)
        m_backend->server.enqueue(reply);
    // When the sign-out is announced, the server has not been asked yet.
    QList<qsizetype> requestsWhenAnnounced;
    // Records the request count at each event, which shows whether the sign-out was announced
    // before or after the server was asked.
    connect(m_auth.get(), &AuthClient::authStateChanged, this,
            [&] { requestsWhenAnnounced.append(m_backend->server.requests().size()); });

    auto outcome = awaitTask(m_auth->endSession(scope));
    if (failure.isEmpty())
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    else
        QCOMPARE(outcome.errorDescription(), failure);

    const QList<RecordedRequest> requests = m_backend->server.requests();
    QCOMPARE(requests.size(), replies.size());
    for (const RecordedRequest &request : requests) {
        QCOMPARE(request.method, "POST");
        // Logout sends the scope in the query, no body and no Content-Type, with the session's
        // access token as bearer.
        QCOMPARE(request.target, "/auth/v1/logout?scope=" + scope.toUtf8());
        verifyAuthHeaders(request, "Bearer access-1");
        QCOMPARE(request.body, QByteArray());
        QVERIFY(!request.hasHeader("Content-Type"));
    }
    if (replies.size() == 2)
        QCOMPARE(m_backend->waits.delays(), QList<std::chrono::milliseconds>{1000ms});
    QCOMPARE(storedSession().has_value(), !removed);
    // Global and local sign-outs announce before the request (count 0); an "others" sign-out that
    // loses the session announces after its request (count 1).
    const bool announcedFirst = scope != QLatin1String("others");
    QCOMPARE(requestsWhenAnnounced,
             removed ? QList<qsizetype>{announcedFirst ? 0 : 1} : QList<qsizetype>{});
}

void AuthClientTest::endSessionWithoutSession()
{
    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);
    // With no session, ending one succeeds, sends nothing and announces nothing.
    auto outcome = awaitTask(m_auth->endSession("global"));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QVERIFY(m_backend->server.requests().isEmpty());
    QVERIFY(events.isEmpty());
}

void AuthClientTest::noSecretInLogsOrErrors()
{
    TestSupport::StderrCapture log;
    QStringList errorTexts;
    // Every step listed must fail, and each failure's text is kept for the secret check at the
    // end.
    const auto failureOf = [&errorTexts](auto outcome) {
        QVERIFY(outcome.failed());
        errorTexts.append(outcome.errorDescription());
    };

    m_backend->server.enqueue(ScriptedReply::json(200, QJsonObject{}));
    QVERIFY(awaitTask(m_auth->requestEmailLink("ann@example.com", callbackURL, true)).succeeded());
    // A fallback keeps the secret list complete even if no verifier was stored.
    const QString verifier = storedVerifier().value_or("missing verifier");

    // Tokens in a fragment are not a PKCE callback; this fails without a request.
    failureOf(awaitTask(m_auth->completeFromCallback(
        QUrl("stowy://login-callback?state=s#access_token=fragment-access-secret"
             "&refresh_token=fragment-refresh-secret"))));
    m_backend->server.enqueue(ScriptedReply::json(
        400, QJsonObject{{"error_code", "flow_state_not_found"}, {"msg", "invalid flow state"}}));
    failureOf(
        awaitTask(m_auth->completeFromCallback(QUrl("stowy://login-callback?code=code-secret-1"))));
    // The session that succeeds expires in 10 s, under the margin, so the next currentSession
    // refreshes it.
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-secret-1", "refresh-secret-1", m_now + 10)));
    QVERIFY(
        awaitTask(m_auth->completeFromCallback(QUrl("stowy://login-callback#code=code-secret-2")))
            .succeeded());
    // A refresh refused with a cleanup code removes the session and reports it missing.
    m_backend->server.enqueue(ScriptedReply::json(
        400, QJsonObject{{"error_code", "refresh_token_already_used"}, {"msg", "Already used"}}));
    failureOf(awaitTask(m_auth->currentSession()));

    // A record that is not a session cannot be read: one line, nothing of its content.
    QVERIFY(awaitTask(m_storage->write(AuthClient::sessionStorageKey(),
                                       R"({"access_token":"corrupt-secret"})"))
                .value());
    // A stored record that cannot be decoded fails both reads as a missing session but is logged
    // only once.
    failureOf(awaitTask(m_auth->currentSession()));
    failureOf(awaitTask(m_auth->currentSession()));

    storeSession(tokenReply("access-secret-3", "refresh-secret-3", m_now + 3600));
    // A plain-text 500 is retried and then reported with the fixed unexpected-error text, not the
    // body.
    const ScriptedReply unavailable = ScriptedReply::text(500, "upstream failure");
    m_backend->server.enqueue(unavailable);
    m_backend->server.enqueue(unavailable);
    failureOf(awaitTask(m_auth->endSession("global")));
    m_backend->server.enqueue(ScriptedReply::json(
        403, QJsonObject{{"error_code", "otp_expired"}, {"msg", "Token has expired"}}));
    failureOf(awaitTask(
        m_auth->verifyEmailCode("ann@example.com", "otp-secret-918273", "email", std::nullopt)));

    const QByteArray written = log.finish();
    // The only log line is the one about the unreadable record; none of the failed requests are
    // logged.
    QCOMPARE(written,
             "stowy: the stored session cannot be read; it stays until the next "
             "sign-in replaces it\n");
    QCOMPARE(errorTexts,
             (QStringList{"Not a valid PKCE flow URL: stowy://login-callback", "invalid flow state",
                          "Auth session missing.", "Auth session missing.", "Auth session missing.",
                          "Unexpected error", "Token has expired"}));
    // Log and error texts are searched together, so a secret in either fails the test.
    const QString everything = QString::fromUtf8(written) + errorTexts.join('\n');
    for (const QString &secret :
         {verifier, QStringLiteral("fragment-access-secret"),
          QStringLiteral("fragment-refresh-secret"), QStringLiteral("code-secret-1"),
          QStringLiteral("code-secret-2"), QStringLiteral("access-secret-1"),
          QStringLiteral("refresh-secret-1"), QStringLiteral("corrupt-secret"),
          QStringLiteral("access-secret-3"), QStringLiteral("refresh-secret-3"),
          QStringLiteral("otp-secret-918273"), publishableKey})
        QVERIFY2(!everything.contains(secret), "a secret was logged or shown");
}

void AuthClientTest::sessionSurvivesRestartInSecretService()
{
    // Needs a live secret service, so the run without a session bus skips it.
    if (withoutSessionBus())
        QSKIP("needs the secret service of tests/support/with-keyring.sh");
    {
        // Each block builds its own storage and client and destroys them at its end, as a restart
        // would.
        SecureStorage storage;
        const auto auth = makeClient(&storage);
        m_backend->server.enqueue(
            ScriptedReply::json(200, tokenReply("access-1", "refresh-1", m_now + 3600)));
        QVERIFY(awaitTask(auth->verifyEmailCode("ann@example.com", "123456", "email", std::nullopt))
                    .succeeded());
    }

    // As after a restart: new objects find the session in the secret service.
    {
        SecureStorage storage;
        const auto auth = makeClient(&storage);
        auto found = awaitTask(auth->currentSession());
        QVERIFY2(found.succeeded(), qPrintable(found.summary()));
        QCOMPARE(found.value().access_token, "access-1");
        QCOMPARE(found.value().user.email, std::optional<QString>("ann@example.com"));
        // The session was found through the service and not memory, since the store is not
        // memory-only.
        QVERIFY(!storage.isInMemoryOnly());

        m_backend->server.enqueue(ScriptedReply::empty(204));
        QVERIFY(awaitTask(auth->endSession("global")).succeeded());
    }

    SecureStorage storage;
    const auto auth = makeClient(&storage);
    QCOMPARE(awaitTask(auth->currentSession()).errorDescription(), "Auth session missing.");
    QCOMPARE(awaitTask(storage.read(AuthClient::sessionStorageKey())).value().status,
             SecureStorage::ReadStatus::NotFound);
    // Two requests in all: the verify and the logout; the restored session needed no refresh.
    QCOMPARE(m_backend->server.requests().size(), 2);
}

// After a restart the keyring does not answer: the sign-out cannot find what to remove and revoke,
// so it fails with a message rather than report a sign-out while the session stays stored.
void AuthClientTest::signOutWithAnUnreadableStoreFails()
{
    if (withoutSessionBus())
        QSKIP("needs the secret service of tests/support/with-keyring.sh");
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-1", "refresh-1", m_now + 3600)));
    QVERIFY(awaitTask(m_auth->verifyEmailCode("ann@example.com", "123456", "email", std::nullopt))
                .succeeded());

    SecureStorage storage;
    // The retry wait finishes at once, so storage retries do not slow the test.
    storage.setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<bool> { co_return true; });
    const auto auth = makeClient(&storage);
    QVERIFY(TestSupport::stopKeyring());
    // If the test stops early the guard restarts the keyring, so later tests still have a service.
    auto startAtExit = qScopeGuard([] { TestSupport::startKeyring(); });
    const auto signOut = awaitTask(auth->endSession("global"));
    QVERIFY(signOut.errorAs<AuthError>().has_value());
    QCOMPARE(signOut.errorAs<AuthError>()->kind(), AuthError::Kind::StorageUnavailable);
    QCOMPARE(signOut.errorDescription(),
             "Couldn't read your saved session from the keyring. Unlock it, then try again.");
    // Only the sign-in's verify was sent; no logout went out while the session could not be read.
    QCOMPARE(m_backend->server.requests().size(), 1); // no logout request

    QVERIFY(TestSupport::startKeyring());
    // The keyring is restarted here, so the guard is not needed.
    startAtExit.dismiss();
}

// The keyring holding an earlier run's session is locked, and the user dismisses its unlock
// prompt at start-up: signed out for now, a sign-in with an e-mailed link goes through with the
// session in memory, and the prompt is not shown again.
void AuthClientTest::signInWhenTheKeyringUnlockIsDismissed()
{
    if (withoutSessionBus())
        QSKIP("needs the secret service of tests/support/with-keyring.sh");
    storeSession(tokenReply("access-earlier", "refresh-earlier", m_now + 3600));
    // The prompter answers every unlock prompt by dismissing it, and counts how many it got.
    TestSupport::DismissingPrompter prompter;
    QVERIFY(prompter.isServing());
    QVERIFY(TestSupport::lockKeyring());
    auto unlockAtExit = qScopeGuard([] { TestSupport::unlockKeyring(); });
    CodeExchangeServer exchange;
    m_backend->server.setResponder(
        [&exchange](const RecordedRequest &request) { return exchange.answer(request); });
    TestSupport::StderrCapture log;
    SecureStorage storage;
    storage.setRetryWait([](std::chrono::milliseconds) -> QCoro::Task<bool> { co_return true; });
    const auto auth = makeClient(&storage);

    const auto start = awaitTask(auth->currentSession());
    QVERIFY(start.errorAs<AuthError>().has_value());
    QCOMPARE(start.errorAs<AuthError>()->kind(), AuthError::Kind::StorageUnavailable);
    // The first read raised one prompt and reported the storage unavailable rather than reporting
    // no session.
    QCOMPARE(prompter.prompts(), 1);

    QVERIFY(awaitTask(auth->requestEmailLink("ann@example.com", callbackURL, true)).succeeded());
    QCOMPARE(m_backend->server.requests().size(), 1);
    const auto signIn
        = awaitTask(auth->completeFromCallback(QUrl("stowy://login-callback?code=link-code-1")));
    QVERIFY2(signIn.succeeded(), qPrintable(signIn.summary()));
    // The new session is served from memory, since the keyring stayed locked.
    QCOMPARE(awaitTask(auth->currentAccessToken()).value(),
             std::optional<QString>("access-link-code-1"));
    // Still one prompt: the store did not ask to unlock again for the sign-in's writes.
    QCOMPARE(prompter.prompts(), 1);

    const QByteArray written = log.finish();
    QCOMPARE(written.count('\n'), 1);
    QVERIFY2(written.startsWith("stowy: secure storage is unavailable (the keyring stayed locked)"),
             written.constData());
    // The single log line names the locked keyring and holds no token.
    QVERIFY(!written.contains("access-"));
}

void AuthClientTest::slowSecretServiceReadDoesNotUndoASignIn()
{
    if (withoutSessionBus())
        QSKIP("needs the secret service of tests/support/with-keyring.sh");
    // The service's process id is needed to pause and resume it with signals.
    const QDBusReply<uint> keyring = QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.freedesktop.secrets"));
    QVERIFY(keyring.isValid());
    const pid_t keyringPid = pid_t(keyring.value());

    storeSession(tokenReply("access-old", "refresh-old", m_now - 5));
    QSignalSpy events(m_auth.get(), &AuthClient::authStateChanged);
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-new", "refresh-new", m_now + 3600)));
    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-old-2", "refresh-old-2", m_now + 3600)));

    // The secret service stalls while the expired session is read, and a sign-in completes
    // meanwhile.
    QCOMPARE(::kill(keyringPid, SIGSTOP), 0);
    // Resumes the service if the test stops early; otherwise a stopped keyring would hang every
    // later test.
    auto resume = qScopeGuard([keyringPid] { ::kill(keyringPid, SIGCONT); });
    QCoro::Task<AuthSession> reading = m_auth->currentSession();
    QCoro::Task<> signingIn
        = m_auth->verifyEmailCode("ann@example.com", "123456", "email", std::nullopt);
    // The sign-in's verify request reached the server while the read of the old session was
    // stalled.
    QVERIFY(m_backend->server.waitForRequests(1));
    QTest::qWait(100);
    // No event yet: the sign-in cannot finish while the service is stopped.
    QVERIFY(events.isEmpty());
    resume.dismiss();
    ::kill(keyringPid, SIGCONT);

    auto read = awaitTask(std::move(reading));
    QVERIFY2(awaitTask(std::move(signingIn)).succeeded(), "the sign-in failed");
    // The old session was read and refreshed, but the new sign-in stays.
    QVERIFY2(read.succeeded(), qPrintable(read.summary()));
    // The old session was refreshed once the read finished, but the caller gets the new sign-in's
    // session, not the refresh result.
    QCOMPARE(read.value().access_token, "access-new");
    QCOMPARE(m_backend->server.requests().size(), 2);
    // The second request was the refresh, sent with the old refresh token.
    QCOMPARE(m_backend->server.requests().at(1).jsonBody().value("refresh_token").toString(),
             "refresh-old");
    QCOMPARE(storedSession()->access_token, "access-new");
    // Only the sign-in is announced; the discarded refresh raises no TokenRefreshed.
    QCOMPARE(eventsOf(events), QList<AuthClient::Event>{AuthClient::Event::SignedIn});
}

void AuthClientTest::sessionInMemoryWithoutSecretService()
{
    // Runs only in the binary that points the session bus nowhere.
    if (!withoutSessionBus())
        QSKIP("runs as tst_authclient_without_service, with no session bus");
    TestSupport::StderrCapture log;
    SecureStorage storage;
    const auto auth = makeClient(&storage);

    // The store does not answer: whether a session is stored is unknown, and not taken for
    // "none"; database requests go out signed out.
    auto none = awaitTask(auth->currentSession());
    QCOMPARE(none.errorAs<AuthError>()->kind(), AuthError::Kind::StorageUnavailable);
    QVERIFY(storage.isInMemoryOnly());
    // A missing token is a successful empty answer, so requests go out with the publishable key.
    QCOMPARE(awaitTask(auth->currentAccessToken()).value(), std::nullopt);

    m_backend->server.enqueue(
        ScriptedReply::json(200, tokenReply("access-memory", "refresh-memory", m_now + 3600)));
    QVERIFY(awaitTask(auth->verifyEmailCode("ann@example.com", "123456", "email", std::nullopt))
                .succeeded());
    QCOMPARE(awaitTask(auth->currentAccessToken()).value(),
             std::optional<QString>("access-memory"));
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonArray{}));
    QVERIFY(awaitTask(m_backend->client->readRows("projects", {})).succeeded());
    // The table read carries the session held in memory.
    QCOMPARE(m_backend->server.requests().at(1).headerValues("Authorization"),
             QList<QByteArray>{"Bearer access-memory"});

    m_backend->server.enqueue(ScriptedReply::empty(204));
    QVERIFY(awaitTask(auth->endSession("global")).succeeded());
    QCOMPARE(awaitTask(auth->currentSession()).errorDescription(), "Auth session missing.");

    const QByteArray written = log.finish();
    QCOMPARE(written.count('\n'), 1);
    // One log line about the unavailable storage, holding neither token.
    QVERIFY2(written.startsWith("stowy: secure storage is unavailable"), written.constData());
    QVERIFY(!written.contains("access-memory"));
    QVERIFY(!written.contains("refresh-memory"));
}

QTEST_MAIN(AuthClientTest)
#include "tst_authclient.moc"

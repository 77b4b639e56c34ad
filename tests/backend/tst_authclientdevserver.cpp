/*
 * Runs the auth component end to end against a development server fixture that is started fresh
 * for each test. init builds the chain in order: fixture, browser-like client, network manager,
 * backend client, secure storage, auth client. It then ties the auth client's clock to the
 * fixture's settable clock and deletes both stored auth keys, so every test starts signed out.
 * Each test requests an e-mail link and follows it through the browser client to get the callback
 * URL, or reads the mailed code. It hands that back to the auth client, then checks the session,
 * the token refresh, sign-out and the refusal of a superseded link.
 */
#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/SecureStorage.h"
#include "devserver/DevServerFixture.h"
#include "support/AwaitTask.h"

#include <QNetworkAccessManager>
#include <QTest>

using TestSupport::awaitTask;

namespace {

// The one address every test signs in as; followLatestLink and codeSignIn look up the fixture's
// latest mail by it.
const QString email = QStringLiteral("ann@example.com");
// Passed to requestEmailLink; the URL the server redirects to must equal it once its query, which
// holds the code, is stripped.
const QUrl callbackURL(QStringLiteral("stowy://login-callback"));

} // namespace

// The auth component against stowy-devserver, which checks the code exchange, the tokens and
// the bearer of database requests as the hosted service does. Runs with a real secret service.
class AuthClientDevServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void linkSignInRefreshAndSignOut();
    void onlyTheLatestLinkSignsIn();
    void codeSignIn();

private:
    // Where the sign-in link of the latest e-mail leads: the callback URL with a code.
    QUrl followLatestLink();

    // Every other member talks to the server, so cleanup resets this one last.
    std::unique_ptr<DevServerTest::DevServerFixture> m_server;
    // Follows sign-in links as a browser would, using the fixture's keys, apart from the auth
    // client's own requests and stored state.
    std::unique_ptr<DevServerTest::DevServerClient> m_browser;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<BackendClient> m_backend;
    std::unique_ptr<SecureStorage> m_storage;
    std::unique_ptr<AuthClient> m_auth;
};

void AuthClientDevServerTest::init()
{
    m_server = std::make_unique<DevServerTest::DevServerFixture>(
        [](DevServer::ServerOptions &options) { options.emailInterval = 0; });
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    m_browser = std::make_unique<DevServerTest::DevServerClient>(
        m_server->url(), m_server->publishableKey(), m_server->devSecret());
    m_network = std::make_unique<QNetworkAccessManager>();
    m_backend = std::make_unique<BackendClient>(m_server->url(), m_server->publishableKey(),
                                                m_network.get());
    m_storage = std::make_unique<SecureStorage>();
    m_auth = std::make_unique<AuthClient>(m_backend.get(), m_storage.get());
    // The auth client reads time as seconds in a double: 1765620000500 ms on the fixture clock
    // gives 1765620000.5. Because it reads the fixture clock, clock().advance() in a test moves
    // the auth client's idea of token expiry as well.
    m_auth->setClock([this] { return m_server->clock().now().toMSecsSinceEpoch() / 1000.0; });
    // Removing both keys before each test keeps a session or code verifier stored by an earlier
    // test from making this one start signed in; each removal must report true.
    QVERIFY(awaitTask(m_storage->remove(AuthClient::sessionStorageKey())).value());
    QVERIFY(awaitTask(m_storage->remove(AuthClient::codeVerifierStorageKey())).value());
}

void AuthClientDevServerTest::cleanup()
{
    // Destroyed in the reverse order of creation, because the auth client was given raw pointers
    // to the backend and storage, and the backend to the network manager.
    m_auth.reset();
    m_storage.reset();
    m_backend.reset();
    m_network.reset();
    m_browser.reset();
    m_server.reset();
}

QUrl AuthClientDevServerTest::followLatestLink()
{
    // With no mail for the address the result is an empty URL, which fails the caller's comparison
    // with callbackURL.
    const std::optional<DevServer::Mail> mail = m_server->latestMail(email);
    if (!mail)
        return QUrl();
    const QUrl link(mail->link);
    // Only the link's path and encoded query are sent, and the browser client was built with the
    // fixture's URL, so the request reaches the fixture whatever host the mailed link names.
    const DevServerTest::HttpReply reply
        = m_browser->get(link.path() + QLatin1Char('?') + link.query(QUrl::FullyEncoded));
    // The server answers the link with a redirect whose Location header is the callback URL
    // carrying the code; a missing header gives an empty URL.
    return QUrl(QString::fromUtf8(reply.header("Location")));
}

void AuthClientDevServerTest::linkSignInRefreshAndSignOut()
{
    QVERIFY(awaitTask(m_auth->requestEmailLink(email, callbackURL, true)).succeeded());
    const QUrl callback = followLatestLink();
    QCOMPARE(callback.adjusted(QUrl::RemoveQuery), callbackURL);
    auto signIn = awaitTask(m_auth->completeFromCallback(callback));
    QVERIFY2(signIn.succeeded(), qPrintable(signIn.summary()));

    auto session = awaitTask(m_auth->currentSession());
    QVERIFY2(session.succeeded(), qPrintable(session.summary()));
    QCOMPARE(session.value().user.email, std::optional(email));
    // The server accepts the session's token as the bearer of a database read.
    auto rows = awaitTask(m_backend->readRows("projects", {{"select", "id"}}));
    QVERIFY2(rows.succeeded(), qPrintable(rows.summary()));

    // 20 seconds before the token expires, the next caller gets a refreshed one.
    m_server->clock().advance(qint64(session.value().expires_in) - 20);
    // With expires_in at 3600, the advance above puts the clock 3580 s after sign-in, inside the
    // refresh window, so currentAccessToken must fetch new tokens rather than return the stored
    // one.
    auto token = awaitTask(m_auth->currentAccessToken());
    QVERIFY2(token.succeeded(), qPrintable(token.summary()));
    // A changed token shows a refresh happened; the read that follows shows the server accepts the
    // new token as bearer.
    QVERIFY(*token.value() != session.value().access_token);
    QVERIFY(awaitTask(m_backend->readRows("projects", {{"select", "id"}})).succeeded());

    QVERIFY(awaitTask(m_auth->endSession("global")).succeeded());
    QCOMPARE(awaitTask(m_auth->currentSession()).errorDescription(), "Auth session missing.");
    // The server has ended the session too: its refresh token is refused.
    auto stale = awaitTask(m_auth->refreshTokens(session.value().refresh_token));
    QVERIFY(stale.failed());
    // A refused refresh must not bring back a stored session.
    QCOMPARE(awaitTask(m_auth->currentSession()).errorDescription(), "Auth session missing.");
}

void AuthClientDevServerTest::onlyTheLatestLinkSignsIn()
{
    QVERIFY(awaitTask(m_auth->requestEmailLink(email, callbackURL, true)).succeeded());
    const QUrl first = followLatestLink();
    // The second request makes the first mailed link stale before either is used.
    QVERIFY(awaitTask(m_auth->requestEmailLink(email, callbackURL, true)).succeeded());
    const QUrl second = followLatestLink();

    auto refused = awaitTask(m_auth->completeFromCallback(first));
    const std::optional<AuthError> error = refused.errorAs<AuthError>();
    QVERIFY2(error, qPrintable(refused.summary()));
    // The refusal comes from the server's reply, not from the transport or from local decoding.
    QCOMPARE(error->kind(), AuthError::Kind::Server);
    // A refused exchange stores no session.
    QCOMPARE(awaitTask(m_auth->currentSession()).errorDescription(), "Auth session missing.");

    auto accepted = awaitTask(m_auth->completeFromCallback(second));
    QVERIFY2(accepted.succeeded(), qPrintable(accepted.summary()));
    QVERIFY(awaitTask(m_auth->currentSession()).succeeded());
}

void AuthClientDevServerTest::codeSignIn()
{
    QVERIFY(awaitTask(m_auth->requestEmailLink(email, callbackURL, true)).succeeded());
    const std::optional<DevServer::Mail> mail = m_server->latestMail(email);
    QVERIFY(mail);
    // The wrong code fails without using up the mailed one: the correct code still verifies right
    // after it.
    auto wrong = awaitTask(m_auth->verifyEmailCode(email, "000000", "email", std::nullopt));
    QVERIFY(wrong.failed());
    auto verified = awaitTask(m_auth->verifyEmailCode(email, mail->code, "email", std::nullopt));
    QVERIFY2(verified.succeeded(), qPrintable(verified.summary()));
    auto session = awaitTask(m_auth->currentSession());
    QVERIFY2(session.succeeded(), qPrintable(session.summary()));
    QCOMPARE(session.value().user.email, std::optional(email));
}

// Tests run without a GUI; the core event loop is still needed for awaitTask to drive the
// coroutines.
QTEST_GUILESS_MAIN(AuthClientDevServerTest)
#include "tst_authclientdevserver.moc"

#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/SecureStorage.h"
#include "support/AwaitTask.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace TestSupport;

namespace {

// The user id that backendAnswer's token replies carry; tests compare the session's user id
// against it.
const QString userId = QStringLiteral("8d0fd2b3-9ca7-4d9e-a95f-9e13dded323e");

// Answers the auth endpoints the way a working backend does, unless a test queues replies.
ScriptedReply backendAnswer(const RecordedRequest &request)
{
    const QByteArray path = request.path();
    // Lists only e-mail among the external providers, so by default neither provider button is
    // offered.
    if (path == "/auth/v1/settings")
        return ScriptedReply::json(200, QJsonObject{{"external", QJsonObject{{"email", true}}}});
    if (path == "/auth/v1/otp" || path == "/auth/v1/logout")
        return ScriptedReply::json(200, QJsonObject{});
    if (path == "/auth/v1/verify" || path == "/auth/v1/token")
        return ScriptedReply::json(200, tokenReply(userId));
    // Any other path gets a 404 with a msg, so a request nobody planned for does not pass as a
    // success.
    return ScriptedReply::json(404, QJsonObject{{"msg", "not found"}});
}

} // namespace

// Holds the server, network manager and auth manager for the running test function; all three are
// rebuilt by init and makeManager.
class AuthManagerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void providersFromSettings_data();
    void providersFromSettings();
    void signInLinkAddress_data();
    void signInLinkAddress();
    void verifyChoosesTheRequest_data();
    void verifyChoosesTheRequest();
    void emptyInputIsRefusedWithoutRequest();
    void codeVerificationSignsIn();
    void failureMessages_data();
    void failureMessages();
    void providerSignIn();
    void providerSignInMessages_data();
    void providerSignInMessages();
    void callbackSchemes_data();
    void callbackSchemes();
    void oversizedCallbackIsIgnored();
    void callbackNobodyAskedForIsIgnored_data();
    void callbackNobodyAskedForIsIgnored();
    void signInOfAnotherAccountIsUndone_data();
    void signInOfAnotherAccountIsUndone();
    void failedSignOutKeepsSession();
    void sessionSurvivesANetworkThatComesLate_data();
    void sessionSurvivesANetworkThatComesLate();

private:
    // With no opener given, browser URLs are recorded in m_opened and reported as opened.
    void makeManager(WebAuthSession::UrlOpener opener = nullptr);
    // Requests after the two start-up ones, as path + query.
    QList<RecordedRequest> requestsAfterStartup() const;
    // Signs in with the e-mail code and moves the request mark past that sign-in's requests.
    void signIn();

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthManager> m_auth;
    QList<QUrl> m_opened;
    // Index into the server's request list; makeManager, signIn and some tests move it forward.
    qsizetype m_startupRequests = 0;
};

void AuthManagerTest::init()
{
    // A fresh server per test, so neither requests nor a responder from an earlier test carry
    // over.
    m_server = std::make_unique<ScriptedHttpServer>();
    m_server->setResponder(backendAnswer);
    m_network = std::make_unique<QNetworkAccessManager>();
    m_opened.clear();
}

void AuthManagerTest::cleanup()
{
    // The manager goes first: it was given m_network.get(), a raw pointer into the network manager
    // reset next.
    m_auth.reset();
    m_network.reset();
    m_server.reset();
}

void AuthManagerTest::makeManager(WebAuthSession::UrlOpener opener)
{
    if (!opener) {
        opener = [this](const QUrl &url) {
            m_opened.append(url);
            return true;
        };
    }
    // The publishable key comes back as the apikey header, and the callback URL as the redirect_to
    // query item.
    AuthManager::Settings settings{m_server->url(), QStringLiteral("sb_publishable_test"),
                                   QUrl(QStringLiteral("stowy://login-callback"))};
    m_auth = std::make_unique<AuthManager>(m_network.get(), settings, nullptr,
                                           std::make_unique<WebAuthSession>(opener));
    QVERIFY(awaitTask(m_auth->startupFinished()).succeeded());
    // For example, if start-up made two requests, the mark is 2 and requestsAfterStartup() skips
    // both.
    m_startupRequests = m_server->requests().size();
}

QList<RecordedRequest> AuthManagerTest::requestsAfterStartup() const
{
    // With three requests recorded and the mark at 2, only the third is returned; a mark equal to
    // the count gives an empty list.
    return m_server->requests().mid(m_startupRequests);
}

void AuthManagerTest::signIn()
{
    // Six digits count as an e-mail code, which backendAnswer answers with a token reply for
    // userId.
    QVERIFY(awaitTask(m_auth->verify(QStringLiteral("ann@example.com"), QStringLiteral("123456")))
                .succeeded());
    QVERIFY(m_auth->isSignedIn());
    m_startupRequests = m_server->requests().size();
}

void AuthManagerTest::providersFromSettings_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("google");
    QTest::addColumn<bool>("apple");

    // Both providers set to true are taken as enabled.
    QTest::newRow("both enabled") << ScriptedReply::json(
        200, QJsonObject{{"external", QJsonObject{{"google", true}, {"apple", true}}}})
                                  << true << true;
    // An error reply without "external" enables neither provider.
    QTest::newRow("401 object without external")
        << ScriptedReply::json(401, QJsonObject{{"message", "Invalid API key"}}) << false << false;
    // Only JSON booleans count: "yes" and 1 both give false.
    QTest::newRow("non-boolean values") << ScriptedReply::json(
        200, QJsonObject{{"external", QJsonObject{{"google", "yes"}, {"apple", 1}}}})
                                        << false << false;
    // A body that is not JSON is treated like a missing list.
    QTest::newRow("not JSON") << ScriptedReply::text(200, "<html>") << false << false;
}

void AuthManagerTest::providersFromSettings()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(bool, google);
    QFETCH(bool, apple);

    m_server->setResponder([reply](const RecordedRequest &request) {
        return request.path() == "/auth/v1/settings" ? reply : backendAnswer(request);
    });
    makeManager();
    // The first field is hard-coded true in the expected value, so e-mail is expected in every
    // row.
    QCOMPARE(m_auth->providers(), (AuthManager::Providers{true, google, apple}));

    // Finds the first settings request, or a default RecordedRequest when none was made.
    const RecordedRequest settings = [this] {
        for (const RecordedRequest &request : m_server->requests())
            if (request.path() == "/auth/v1/settings")
                return request;
        return RecordedRequest();
    }();
    // The settings request is a GET carrying only the key: no Authorization and no X-Client-Info
    // header.
    QCOMPARE(settings.method, QByteArray("GET"));
    QCOMPARE(settings.header("apikey"), QByteArray("sb_publishable_test"));
    QVERIFY(!settings.hasHeader("Authorization"));
    QVERIFY(!settings.hasHeader("X-Client-Info"));
}

void AuthManagerTest::signInLinkAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent"); // empty: refused without a request

    // Tabs, spaces and newlines around the address are trimmed before sending.
    QTest::newRow("trimmed") << " \tann@example.com \n"
                             << "ann@example.com";
    // The only check on the address is that it contains an '@'.
    QTest::newRow("only @ passes") << "@"
                                   << "@";
    QTest::newRow("no @") << "ann.example.com"
                          << "";
    QTest::newRow("blank") << "   "
                           << "";
}

void AuthManagerTest::signInLinkAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    makeManager();
    // Counts working-state changes; refused input must never enter the working state.
    QSignalSpy working(m_auth.get(), &AuthManager::isWorkingChanged);

    // The task succeeds even when the input is refused; the refusal shows only in lastError.
    QVERIFY(awaitTask(m_auth->sendSignInLink(typed)).succeeded());
    const QList<RecordedRequest> requests = requestsAfterStartup();
    if (sent.isEmpty()) {
        QVERIFY(requests.isEmpty());
        QCOMPARE(m_auth->lastError(),
                 std::optional(QStringLiteral("Enter a valid email address.")));
        QVERIFY(!m_auth->otpEmailSent());
        QCOMPARE(working.count(), 0);
        return;
    }
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].path(), QByteArray("/auth/v1/otp"));
    QCOMPARE(requests[0].jsonBody().value("email").toString(), sent);
    // The query carries redirect_to and nothing else.
    QCOMPARE(requests[0].queryItems(),
             (QList<QPair<QString, QString>>{{"redirect_to", "stowy://login-callback"}}));
    QVERIFY(m_auth->otpEmailSent());
    QCOMPARE(m_auth->lastError(), std::nullopt);
    QVERIFY(!m_auth->isWorking());
}

void AuthManagerTest::verifyChoosesTheRequest_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QJsonObject>("body"); // the fields that must be there

    // A token plus type=recovery goes to /verify as token_hash, with the type kept.
    QTest::newRow("token with type recovery")
        << "https://example.supabase.co/auth/v1/verify?token=tok1&type=recovery"
        << QByteArray("/auth/v1/verify")
        << QJsonObject{{"token_hash", "tok1"}, {"type", "recovery"}};
    // With only token_hash given, the type defaults to magiclink.
    QTest::newRow("only token_hash")
        << "https://example.com/confirm?token_hash=h1" << QByteArray("/auth/v1/verify")
        << QJsonObject{{"token_hash", "h1"}, {"type", "magiclink"}};
    // "Recovery" does not match recovery, so the type falls back to magiclink.
    QTest::newRow("type in another case")
        << "https://example.com/confirm?token=tok2&type=Recovery" << QByteArray("/auth/v1/verify")
        << QJsonObject{{"token_hash", "tok2"}, {"type", "magiclink"}};
    // An empty token is passed over in favour of token_hash.
    QTest::newRow("empty token falls back to token_hash")
        << "https://example.com/c?token=&token_hash=h3" << QByteArray("/auth/v1/verify")
        << QJsonObject{{"token_hash", "h3"}, {"type", "magiclink"}};
    // A link with only a code is exchanged at /token as auth_code.
    QTest::newRow("only code: code exchange")
        << "stowy://login-callback?code=c1" << QByteArray("/auth/v1/token")
        << QJsonObject{{"auth_code", "c1"}};
    QTest::newRow("six digits: e-mail code")
        << " 123456 " << QByteArray("/auth/v1/verify")
        << QJsonObject{{"email", "ann@example.com"}, {"token", "123456"}, {"type", "email"}};
    // Text containing :// that does not parse as a URL (a space in the host) is sent as an e-mail
    // code, exactly as typed.
    QTest::newRow(":// that does not parse: a code")
        << "http://exa mple.com/x" << QByteArray("/auth/v1/verify")
        << QJsonObject{{"token", "http://exa mple.com/x"}, {"type", "email"}};
}

void AuthManagerTest::verifyChoosesTheRequest()
{
    QFETCH(QString, input);
    QFETCH(QByteArray, path);
    QFETCH(QJsonObject, body);
    makeManager();

    QVERIFY(awaitTask(m_auth->verify(QStringLiteral(" ann@example.com "), input)).succeeded());
    const QList<RecordedRequest> requests = requestsAfterStartup();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests[0].path(), path);
    const QJsonObject sent = requests[0].jsonBody();
    // Only the listed fields are compared; the body may carry more.
    for (auto it = body.begin(); it != body.end(); ++it)
        QCOMPARE(sent.value(it.key()), it.value());
    QCOMPARE(m_auth->lastError(), std::nullopt);
}

void AuthManagerTest::emptyInputIsRefusedWithoutRequest()
{
    makeManager();
    // Whitespace-only input is refused without a request.
    QVERIFY(awaitTask(m_auth->verify(QStringLiteral("ann@example.com"), QStringLiteral(" \n")))
                .succeeded());
    QVERIFY(requestsAfterStartup().isEmpty());
    QCOMPARE(m_auth->lastError(),
             std::optional(
                 QStringLiteral("Paste the sign-in link, or enter the code from your email.")));
}

void AuthManagerTest::codeVerificationSignsIn()
{
    makeManager();
    QVERIFY(!m_auth->isSignedIn());
    QVERIFY(awaitTask(m_auth->sendSignInLink(QStringLiteral("ann@example.com"))).succeeded());
    QVERIFY(m_auth->otpEmailSent());
    // The spy starts after the link was sent, so it counts only the verify's session change.
    QSignalSpy sessionChanges(m_auth.get(), &AuthManager::sessionChanged);

    QVERIFY(awaitTask(m_auth->verify(QStringLiteral("ann@example.com"), QStringLiteral("123456")))
                .succeeded());
    // A successful verify ends the wait for the e-mailed link.
    QVERIFY(!m_auth->otpEmailSent());
    QVERIFY(m_auth->isSignedIn());
    QCOMPARE(m_auth->session()->user.id, userId);
    QCOMPARE(m_auth->userEmail(), QStringLiteral("ann@example.com"));
    QCOMPARE(sessionChanges.count(), 1);
}

void AuthManagerTest::failureMessages_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("message");

    // A 429 rate-limit reply is reworded by the app instead of showing the server's text.
    QTest::newRow("rate limit in any case")
        << ScriptedReply::json(429,
                               QJsonObject{{"msg", "Email Rate Limit exceeded"},
                                           {"error_code", "over_email_send_rate_limit"}})
        << "Too many sign-in emails for now. Wait a few minutes, then request one link.";
    // Other failures show the server's msg unchanged.
    QTest::newRow("server message as it is")
        << ScriptedReply::json(400, QJsonObject{{"msg", "Signups not allowed for otp"}})
        << "Signups not allowed for otp";
}

void AuthManagerTest::failureMessages()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, message);
    m_server->setResponder([reply](const RecordedRequest &request) {
        return request.path() == "/auth/v1/otp" ? reply : backendAnswer(request);
    });
    makeManager();

    QVERIFY(awaitTask(m_auth->sendSignInLink(QStringLiteral("ann@example.com"))).succeeded());
    QCOMPARE(m_auth->lastError(), std::optional(message));
    QVERIFY(!m_auth->otpEmailSent());
    QVERIFY(!m_auth->isWorking());
}

void AuthManagerTest::providerSignIn()
{
    makeManager();
    // The task is not awaited yet; the opener runs later, so the check below polls.
    auto task = m_auth->signInWithGoogle();
    QTRY_COMPARE(m_opened.size(), 1);
    // The manager stays working while the browser sign-in is pending.
    QVERIFY(m_auth->isWorking());
    const QUrl authorize = m_opened.first();
    QCOMPARE(authorize.path(), QStringLiteral("/auth/v1/authorize"));
    QCOMPARE(QUrlQuery(authorize).queryItemValue(QStringLiteral("provider")),
             QStringLiteral("google"));

    // offerCallback returns true because a provider sign-in is waiting; the code g1 is then
    // exchanged.
    QVERIFY(
        m_auth->webAuth()->offerCallback(QUrl(QStringLiteral("stowy://login-callback?code=g1"))));
    QVERIFY(awaitTask(std::move(task)).succeeded());
    QVERIFY(m_auth->isSignedIn());
    QVERIFY(!m_auth->isWorking());
    const QList<RecordedRequest> requests = requestsAfterStartup();
    // The one request after start-up is that exchange.
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].jsonBody().value("auth_code").toString(), QStringLiteral("g1"));
}

void AuthManagerTest::providerSignInMessages_data()
{
    QTest::addColumn<bool>("browserOpens");
    QTest::addColumn<QString>("message");
    // The browser opens and the user cancels; with the opener failing, the sign-in cannot start.
    QTest::newRow("cancelled") << true << "Sign-in was cancelled.";
    QTest::newRow("cannot start") << false << "Couldn't open the sign-in window.";
}

void AuthManagerTest::providerSignInMessages()
{
    QFETCH(bool, browserOpens);
    QFETCH(QString, message);
    makeManager([browserOpens](const QUrl &) { return browserOpens; });

    auto task = m_auth->signInWithApple();
    // Only an opened browser leaves something to cancel; when the opener fails, the task ends on
    // its own.
    if (browserOpens) {
        QTRY_VERIFY(m_auth->webAuth()->isWaiting());
        m_auth->webAuth()->cancel();
    }
    // Both cases end the task successfully and report through lastError.
    QVERIFY(awaitTask(std::move(task)).succeeded());
    QCOMPARE(m_auth->lastError(), std::optional(message));
    QVERIFY(!m_auth->isSignedIn());
}

void AuthManagerTest::callbackSchemes_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("handled");
    // Only the stowy scheme is handled; its host and path are not checked.
    QTest::newRow("https ignored") << QUrl("https://example.com/login-callback?code=x") << false;
    QTest::newRow("stowy, any host and path") << QUrl("stowy://elsewhere/path?code=x") << true;
    // Broken percent-encodings still lead to one code exchange.
    QTest::newRow("odd encodings")
        << QUrl::fromEncoded("stowy://login-callback?code=%FF%00%zz+#%E2") << true;
}

void AuthManagerTest::callbackSchemes()
{
    QFETCH(QUrl, url);
    QFETCH(bool, handled);
    makeManager();
    // An e-mail link must be pending first, or the callback is ignored (see
    // callbackNobodyAskedForIsIgnored).
    QVERIFY(awaitTask(m_auth->sendSignInLink(QStringLiteral("ann@example.com"))).succeeded());
    QVERIFY(m_auth->otpEmailSent());
    // Moves the mark past the otp request so only the callback's exchange is counted.
    m_startupRequests = m_server->requests().size();

    QVERIFY(awaitTask(m_auth->handleCallback(url)).succeeded());
    QCOMPARE(requestsAfterStartup().size(), handled ? 1 : 0);
    QCOMPARE(m_auth->otpEmailSent(), !handled);
    QCOMPARE(m_auth->isSignedIn(), handled);
}

void AuthManagerTest::oversizedCallbackIsIgnored()
{
    makeManager();
    // A code of 3 * 1024 * 1024 = 3,145,728 characters; it is dropped without any request.
    const QUrl huge(QStringLiteral("stowy://login-callback?code=") + QString(3 * 1024 * 1024, 'a'));
    QVERIFY(awaitTask(m_auth->handleCallback(huge)).succeeded());
    QVERIFY(requestsAfterStartup().isEmpty());
    QVERIFY(!m_auth->isSignedIn());
}

// A stowy:// link that arrives while no e-mailed sign-in waits for one is ignored: it signs in
// nobody and puts nothing into the sign-in window. Also after the sign-in it belonged to ended.
void AuthManagerTest::callbackNobodyAskedForIsIgnored_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("afterASignIn");
    // A code arriving when no link was asked for.
    QTest::newRow("a code") << QUrl("stowy://login-callback?code=c1") << false;
    // The markup in error_description must not reach lastError, which stays empty.
    QTest::newRow("an error with markup")
        << QUrl("stowy://login-callback?error=access_denied&error_description="
                "%3Cimg%20src%3Dhttp%3A%2F%2Fevil%2Fx%3EAccount%20locked")
        << false;
    // After the requested link was used, otpEmailSent is false again, so a later code is ignored
    // as well.
    QTest::newRow("a code, once signed in") << QUrl("stowy://login-callback?code=c2") << true;
}

void AuthManagerTest::callbackNobodyAskedForIsIgnored()
{
    QFETCH(QUrl, url);
    QFETCH(bool, afterASignIn);
    makeManager();
    if (afterASignIn) {
        QVERIFY(awaitTask(m_auth->sendSignInLink(QStringLiteral("ann@example.com"))).succeeded());
        signIn();
        QVERIFY(!m_auth->otpEmailSent());
    }
    // Created after the optional sign-in, so only changes the callback causes are counted.
    QSignalSpy sessions(m_auth.get(), &AuthManager::sessionChanged);

    QVERIFY(awaitTask(m_auth->handleCallback(url)).succeeded());
    QCOMPARE(requestsAfterStartup().size(), 0);
    QCOMPARE(sessions.count(), 0);
    QCOMPARE(m_auth->lastError(), std::nullopt);
}

// A link (by the app's URL hand-over, or pasted) that signs in another account than the address
// the e-mail went to is undone: that session is ended at once and the user is told why.
void AuthManagerTest::signInOfAnotherAccountIsUndone_data()
{
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("link");
    QTest::newRow("callback") << false << "stowy://login-callback?code=c1";
    QTest::newRow("pasted token_hash link")
        << true << "https://example.supabase.co/auth/v1/verify?token_hash=h1&type=magiclink";
}

void AuthManagerTest::signInOfAnotherAccountIsUndone()
{
    QFETCH(bool, pasted);
    QFETCH(QString, link);
    const QString otherUser = QStringLiteral("0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
    // Both /verify and /token answer with another user's session and e-mail.
    m_server->setResponder([otherUser](const RecordedRequest &request) {
        return request.path() == "/auth/v1/verify" || request.path() == "/auth/v1/token"
            ? ScriptedReply::json(200,
                                  tokenReply(otherUser, QStringLiteral("access-eve"),
                                             QStringLiteral("Eve@Example.com")))
            : backendAnswer(request);
    });
    makeManager();
    QVERIFY(awaitTask(m_auth->sendSignInLink(QStringLiteral("ann@example.com"))).succeeded());
    m_startupRequests = m_server->requests().size();

    if (pasted)
        QVERIFY(awaitTask(m_auth->verify(QStringLiteral("ann@example.com"), link)).succeeded());
    else
        QVERIFY(awaitTask(m_auth->handleCallback(QUrl(link))).succeeded());
    // The other account's session is rolled back: nobody is signed in.
    QVERIFY(!m_auth->isSignedIn());
    QCOMPARE(m_auth->lastError(),
             std::optional(QStringLiteral("That sign-in link is for another email address. Use "
                                          "the one sent to ann@example.com.")));
    const QList<RecordedRequest> requests = requestsAfterStartup();
    // Two requests: the exchange, then a logout made with the other account's access token.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[1].path(), QByteArray("/auth/v1/logout"));
    QCOMPARE(requests[1].header("Authorization"), QByteArray("Bearer access-eve"));
    // Still waiting for the right link.
    QVERIFY(m_auth->otpEmailSent());
    // No session is left in storage.
    QVERIFY(!awaitTask(m_auth->authClient()->storedSession()).value());
}

void AuthManagerTest::failedSignOutKeepsSession()
{
    makeManager();
    signIn();
    // Only logout fails; the rest still answers normally.
    m_server->setResponder([](const RecordedRequest &request) {
        return request.path() == "/auth/v1/logout"
            ? ScriptedReply::json(400, QJsonObject{{"msg", "Could not sign out"}})
            : backendAnswer(request);
    });

    // The task succeeds; the failure shows in lastError and the session stays.
    QVERIFY(awaitTask(m_auth->logOut()).succeeded());
    QCOMPARE(m_auth->lastError(), std::optional(QStringLiteral("Could not sign out")));
    QVERIFY(m_auth->isSignedIn());
    QCOMPARE(m_auth->userEmail(), QStringLiteral("ann@example.com"));

    // With the default responder back, a second sign-in and logout go through and clear the error.
    m_server->setResponder(backendAnswer);
    signIn();
    QVERIFY(awaitTask(m_auth->logOut()).succeeded());
    QVERIFY(!m_auth->isSignedIn());
    QCOMPARE(m_auth->lastError(), std::nullopt);
}

void AuthManagerTest::sessionSurvivesANetworkThatComesLate_data()
{
    QTest::addColumn<bool>("refused"); // else the auth service answers 503
    QTest::newRow("connections refused") << true;
    QTest::newRow("auth service failing") << false;
}

// Started at login with an expired access token while the network is not up yet: the user stays
// signed in, nothing goes out in the user's name with the wrong token, and once the backend
// answers the session is refreshed without anyone doing anything.
void AuthManagerTest::sessionSurvivesANetworkThatComesLate()
{
    QFETCH(bool, refused);
    // A stored session whose expires_at lies 60 seconds in the past.
    QJsonObject stored = tokenReply(userId, QStringLiteral("stale-access"));
    stored.insert("expires_at", double(QDateTime::currentSecsSinceEpoch() - 60));
    auto storage = std::make_unique<SecureStorage>();
    // Written before the manager exists, so its start-up finds an expired session.
    QVERIFY(QCoro::waitFor(storage->write(AuthClient::sessionStorageKey(),
                                          QJsonDocument(stored).toJson(QJsonDocument::Compact))));
    // The port is kept so the settings can point at it while the server is closed, and it can
    // listen on the same port later.
    const quint16 port = m_server->port();
    if (refused) {
        // Closing the server makes connections fail; the other row instead answers 503 on /token
        // only.
        m_server->close();
    } else {
        m_server->setResponder([](const RecordedRequest &request) {
            return request.path() == "/auth/v1/token"
                ? ScriptedReply::json(503, QJsonObject{{"msg", "unavailable"}})
                : backendAnswer(request);
        });
    }

    // Built from the saved port rather than m_server->url(), because the server may be closed at
    // this point.
    AuthManager::Settings settings{QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)),
                                   QStringLiteral("sb_publishable_test"),
                                   QUrl(QStringLiteral("stowy://login-callback"))};
    m_auth = std::make_unique<AuthManager>(
        m_network.get(), settings, std::move(storage),
        std::make_unique<WebAuthSession>([](const QUrl &) { return true; }));
    // A short retry delay lets the refresh happen well within QTRY's wait.
    m_auth->setSessionRetryDelay(std::chrono::milliseconds(100));
    QVERIFY(awaitTask(m_auth->startupFinished()).succeeded());
    // The failed refresh does not sign the user out.
    QVERIFY(m_auth->isSignedIn());
    QCOMPARE(m_auth->userEmail(), QStringLiteral("ann@example.com"));
    // A database request has no token to go with: it fails rather than go out without it.
    QVERIFY(awaitTask(m_auth->supabase()->readRows("projects", {})).failed());

    // The network comes back: either the server listens again or /token answers normally.
    if (refused)
        QVERIFY(m_server->listen(port));
    else
        m_server->setResponder(backendAnswer);
    // access-1 is the token in backendAnswer's token reply; seeing it shows the refresh went
    // through without further calls.
    QTRY_COMPARE(m_auth->session()->access_token, QStringLiteral("access-1"));
    QVERIFY(m_auth->isSignedIn());
    // The projects table now answers with an empty array.
    m_server->setResponder([](const RecordedRequest &request) {
        return request.path() == "/rest/v1/projects" ? ScriptedReply::json(200, QJsonArray{})
                                                     : backendAnswer(request);
    });
    QVERIFY(awaitTask(m_auth->supabase()->readRows("projects", {})).succeeded());

    QList<QByteArray> bearers;
    for (const RecordedRequest &request : m_server->requests()) {
        if (request.path().startsWith("/rest/"))
            bearers.append(request.header("Authorization"));
    }
    // A single /rest/ request was made, using the new token; the earlier failed read sent nothing
    // with the stale one.
    QCOMPARE(bearers, QList<QByteArray>{"Bearer access-1"});
}

QTEST_MAIN(AuthManagerTest)
#include "tst_authmanager.moc"

/*
 * Drives a freshly started development server over HTTP and checks its sign-in endpoints. It
 * covers the settings and API-key gate, one-time codes and token hashes, e-mailed links that end
 * in a PKCE code exchange, refresh-token rotation, logout scopes, the two error body forms, and
 * the provider page that stands in for an outside sign-in. init builds a new DevServerFixture and
 * DevServerClient before each test function, so no account, mail, flow or rate limit carries over
 * between tests. Checks that depend on time move the server's own clock instead of waiting.
 * followLink and exchange chain the two halves of the link flow: request and open the link, then
 * trade the returned code and the PKCE verifier for a session.
 */
#include "devserver/DevServerFixture.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>
#include <QUuid>

using namespace DevServerTest;

namespace {

// Redirect target sent with link requests. The link tests expect the browser to be sent back here
// with a code in the query, so this value has to be one the server allows (see
// redirectMustBeAllowed).
const QString callback = QStringLiteral("stowy://login-callback");

QString encoded(const QString &text)
{
    // Encodes everything but unreserved characters, so a URL passed as one query value keeps its
    // ':' and '/' as %3A and %2F and cannot split the outer redirect_to parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QJsonObject linkRequest(const QString &email, const PkcePair &pkce)
{
    // create_user true lets the server make the account on first use, and the challenge binds the
    // flow so that the code the link later yields can only be exchanged with pkce's own verifier.
    return {{QStringLiteral("email"), email},
            {QStringLiteral("create_user"), true},
            {QStringLiteral("code_challenge"), pkce.challenge},
            {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}};
}

// The e-mail address of the user in a token reply.
QString emailOf(const HttpReply &tokenReply)
{
    // A reply without a user object gives an empty object and then an empty string, so a failed
    // exchange fails the comparison instead of throwing.
    return tokenReply.object()
        .value(QStringLiteral("user"))
        .toObject()
        .value(QStringLiteral("email"))
        .toString();
}

QUrlQuery queryOf(const QByteArray &location)
{
    // Reads the query of a raw Location value, where the server puts either code or error and
    // error_code.
    return QUrlQuery(QUrl::fromEncoded(location));
}

} // namespace

// A Qt Test class: each private slot runs as a test function, and each _data slot supplies the
// rows for the test of the same name.
class DevServerAuthTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, so each one starts on a new server.
    void init();
    void settingsNameTheProviders();
    void apiKeyIsRequired_data();
    void apiKeyIsRequired();
    void codeSignsInOnce();
    void tokenHashSignsIn();
    void linkLeadsToCodeExchange();
    void wrongVerifierIsRefused();
    void flowStateExpires();
    void newEmailInvalidatesOldLink();
    void emailRateLimit();
    void redirectMustBeAllowed_data();
    void redirectMustBeAllowed();
    void refreshRotatesAndDetectsReuse();
    void logoutScopes_data();
    void logoutScopes();
    void errorForms_data();
    void errorForms();
    void providerPageReturnsCodeForDemoUser();
    void providerPageCancel();
    void providerPageNeedsTheRunsSecret_data();
    void providerPageNeedsTheRunsSecret();
    void authorizeChecksItsRequest_data();
    void authorizeChecksItsRequest();
    void signUpCanBeRefused();

private:
    // Requests a link for email and follows it: the Location the browser is sent to.
    QByteArray followLink(const QString &email, const PkcePair &pkce, const QString &redirect);
    // Trades an authorization code and a PKCE verifier for a session through the pkce grant.
    HttpReply exchange(const QString &code, const QString &verifier);

    // Replaced in init; assigning the new fixture destroys the previous test's server.
    std::unique_ptr<DevServerFixture> m_server;
    // Built from the server's URL, publishable key and dev secret; a bearer set with setBearer
    // stays in place for every later request until it is set again.
    std::unique_ptr<DevServerClient> m_client;
};

void DevServerAuthTest::init()
{
    m_server = std::make_unique<DevServerFixture>();
    // A server that failed to start stops the test here with the fixture's error text, before any
    // client is built.
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    m_client = std::make_unique<DevServerClient>(m_server->url(), m_server->publishableKey(),
                                                 m_server->devSecret());
}

QByteArray DevServerAuthTest::followLink(const QString &email, const PkcePair &pkce,
                                         const QString &redirect)
{
    // redirect_to travels in the query string, not in the JSON body.
    const HttpReply otp = m_client->post(
        QStringLiteral("/auth/v1/otp?redirect_to=") + encoded(redirect), linkRequest(email, pkce));
    // Failures come back as text in place of a Location, so a caller's startsWith or comparison
    // shows what went wrong.
    if (otp.status != 200)
        return "otp failed: " + otp.body;
    // Only the path and query of the mailed link are kept and sent to the client's own base URL.
    const QUrl link(m_server->latestMail(email)->link);
    // The link is opened with empty apikey and Authorization values, since it is followed from
    // mail outside the app; a 303 redirect is expected.
    const HttpReply page
        = m_client->send("GET", link.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority), {},
                         {{"apikey", {}}, {"Authorization", {}}});
    if (page.status != 303)
        return "link answered " + QByteArray::number(page.status);
    return page.header("Location");
}

HttpReply DevServerAuthTest::exchange(const QString &code, const QString &verifier)
{
    // The pkce grant takes auth_code and code_verifier in the JSON body.
    return m_client->post(
        QStringLiteral("/auth/v1/token?grant_type=pkce"),
        {{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), verifier}});
}

void DevServerAuthTest::settingsNameTheProviders()
{
    // The app sends only "apikey" here.
    const HttpReply reply
        = m_client->get(QStringLiteral("/auth/v1/settings"), {{"Authorization", {}}});
    // All three sign-in methods must be reported as enabled under external.
    QCOMPARE(reply.status, 200);
    const QJsonObject external = reply.object().value(QStringLiteral("external")).toObject();
    QCOMPARE(external.value(QStringLiteral("email")), QJsonValue(true));
    QCOMPARE(external.value(QStringLiteral("google")), QJsonValue(true));
    QCOMPARE(external.value(QStringLiteral("apple")), QJsonValue(true));
}

// Each row gives the method, the path, the apikey header value (empty for none) and the message
// expected in the 401 body. The rows span auth, rest and storage paths, so the key check is shown
// in front of each service.
void DevServerAuthTest::apiKeyIsRequired_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("apikey");
    QTest::addColumn<QString>("message");

    // An empty apikey gets this message; any other wrong value gets the invalid one.
    const QString missing = QStringLiteral("No API key found in request");
    const QString invalid = QStringLiteral("Invalid API key");
    QTest::newRow("auth without key")
        << QByteArray("GET") << "/auth/v1/settings" << QByteArray() << missing;
    QTest::newRow("auth with another key")
        << QByteArray("POST") << "/auth/v1/otp" << QByteArray("sb_publishable_other") << invalid;
    QTest::newRow("database without key")
        << QByteArray("GET") << "/rest/v1/projects" << QByteArray() << missing;
    QTest::newRow("database with another key")
        << QByteArray("POST") << "/rest/v1/items" << QByteArray("wrong") << invalid;
    QTest::newRow("storage with another key")
        << QByteArray("POST") << "/storage/v1/object/uploads/a/b" << QByteArray("wrong") << invalid;
}

void DevServerAuthTest::apiKeyIsRequired()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, apikey);
    QFETCH(QString, message);

    // A "{}" body is sent even with GET; the 401 must come back whatever the route or body.
    const HttpReply reply = m_client->send(method, path, "{}", {{"apikey", apikey}});
    QCOMPARE(reply.status, 401);
    QCOMPARE(reply.object().value(QStringLiteral("message")).toString(), message);
}

void DevServerAuthTest::codeSignsInOnce()
{
    QString failure;
    // The address has capitals and a trailing space; the user object must come back trimmed and
    // lower-cased.
    const auto user = signInByCode(*m_client, QStringLiteral("Alice@Example.com "), &failure);
    QVERIFY2(user, qPrintable(failure));
    const QJsonObject reply = user->tokenReply;
    for (const char *key : {"access_token", "token_type", "refresh_token"})
        QVERIFY2(reply.value(QLatin1String(key)).isString(), key);
    // Tokens last 3600 seconds, and expires_at is computed from the server's own clock, so it is
    // compared with clock().nowSeconds() rather than wall time.
    QCOMPARE(reply.value(QStringLiteral("expires_in")).toInteger(), 3600);
    QCOMPARE(reply.value(QStringLiteral("expires_at")).toInteger(),
             m_server->clock().nowSeconds() + 3600);
    const QJsonObject userObject = reply.value(QStringLiteral("user")).toObject();
    QCOMPARE(userObject.value(QStringLiteral("email")).toString(),
             QStringLiteral("alice@example.com"));
    QCOMPARE(userObject.value(QStringLiteral("aud")).toString(), QStringLiteral("authenticated"));
    // The id must be a UUID in its canonical text without braces: parsing it and printing it again
    // must give the same string.
    QVERIFY(QUuid::fromString(user->id).toString(QUuid::WithoutBraces) == user->id);

    // From here on the client carries the user's access token, and /auth/v1/user must answer with
    // the same id.
    m_client->setBearer(user->accessToken);
    QCOMPARE(m_client->get(QStringLiteral("/auth/v1/user"))
                 .object()
                 .value(QStringLiteral("id"))
                 .toString(),
             user->id);

    // The same code a second time.
    const QString code = m_server->latestMail(user->email)->code;
    // The code was spent by the first sign-in, so verifying it again is refused with 403 and
    // otp_expired.
    const HttpReply again = m_client->post(QStringLiteral("/auth/v1/verify"),
                                           {{QStringLiteral("email"), user->email},
                                            {QStringLiteral("token"), code},
                                            {QStringLiteral("type"), QStringLiteral("email")}});
    QCOMPARE(again.status, 403);
    QCOMPARE(again.object().value(QStringLiteral("error_code")).toString(),
             QStringLiteral("otp_expired"));
}

void DevServerAuthTest::tokenHashSignsIn()
{
    const QString email = QStringLiteral("hash@example.com");
    // A request without redirect_to or code_challenge still sends a mail that carries a token
    // hash.
    QCOMPARE(
        m_client->post(QStringLiteral("/auth/v1/otp"), {{QStringLiteral("email"), email}}).status,
        200);
    const QString tokenHash = m_server->latestMail(email)->tokenHash;

    // A token hash is bound to its type: verifying it as recovery is refused.
    const HttpReply wrongType
        = m_client->post(QStringLiteral("/auth/v1/verify"),
                         {{QStringLiteral("token_hash"), tokenHash},
                          {QStringLiteral("type"), QStringLiteral("recovery")}});
    QCOMPARE(wrongType.status, 403);

    // Verified as magiclink it signs in, so the wrongly typed attempt above did not spend it.
    const HttpReply reply = m_client->post(QStringLiteral("/auth/v1/verify"),
                                           {{QStringLiteral("token_hash"), tokenHash},
                                            {QStringLiteral("type"), QStringLiteral("magiclink")}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(emailOf(reply), email);
}

void DevServerAuthTest::linkLeadsToCodeExchange()
{
    const PkcePair pkce = PkcePair::make();
    const QByteArray location = followLink(QStringLiteral("link@example.com"), pkce, callback);
    // On failure location holds followLink's error text, which then becomes the failure message.
    QVERIFY2(location.startsWith("stowy://login-callback?code="), location.constData());

    const QString code = queryOf(location).queryItemValue(QStringLiteral("code"));
    const HttpReply session = exchange(code, pkce.verifier);
    QCOMPARE(session.status, 200);
    QCOMPARE(emailOf(session), QStringLiteral("link@example.com"));

    // A flow is single-use.
    const HttpReply again = exchange(code, pkce.verifier);
    // The second exchange finds no flow at all: 404 with flow_state_not_found, not a "used" error.
    QCOMPARE(again.status, 404);
    QCOMPARE(again.object().value(QStringLiteral("error_code")).toString(),
             QStringLiteral("flow_state_not_found"));
}

void DevServerAuthTest::wrongVerifierIsRefused()
{
    const PkcePair pkce = PkcePair::make();
    const QByteArray location = followLink(QStringLiteral("pkce@example.com"), pkce, callback);
    const QString code = queryOf(location).queryItemValue(QStringLiteral("code"));
    QVERIFY(!code.isEmpty());

    // A verifier from a fresh pair is well formed but does not match this flow's challenge.
    const HttpReply wrong = exchange(code, PkcePair::make().verifier);
    QCOMPARE(wrong.status, 400);
    QCOMPARE(wrong.object().value(QStringLiteral("error_code")).toString(),
             QStringLiteral("bad_code_verifier"));
    // The challenge itself is no verifier either.
    QCOMPARE(exchange(code, pkce.challenge).status, 400);
    // A refused guess does not spend the flow.
    QCOMPARE(exchange(code, pkce.verifier).status, 200);
}

void DevServerAuthTest::flowStateExpires()
{
    const PkcePair pkce = PkcePair::make();
    const QByteArray location = followLink(QStringLiteral("slow@example.com"), pkce, callback);
    const QString code = queryOf(location).queryItemValue(QStringLiteral("code"));

    // After 300 seconds the exchange fails with flow_state_expired; this also spends the flow.
    m_server->clock().advance(300);
    const HttpReply expired = exchange(code, pkce.verifier);
    QCOMPARE(expired.status, 400);
    QCOMPARE(expired.object().value(QStringLiteral("error_code")).toString(),
             QStringLiteral("flow_state_expired"));
    // Once the expired answer has been given the flow is gone, so a retry gets 404 instead of
    // another flow_state_expired.
    QCOMPARE(exchange(code, pkce.verifier).status, 404);

    // A link opened after the flow expired returns an error to the app instead of a code.
    const PkcePair late = PkcePair::make();
    // The link is requested now but opened only after the clock moves 301 seconds; the status of
    // this request is not checked.
    m_client->post(QStringLiteral("/auth/v1/otp?redirect_to=") + encoded(callback),
                   linkRequest(QStringLiteral("late@example.com"), late));
    m_server->clock().advance(301);
    const QUrl link(m_server->latestMail(QStringLiteral("late@example.com"))->link);
    // Opened with the client's default headers, unlike followLink; the redirect to the app carries
    // error_code instead of a code.
    const HttpReply page = m_client->get(link.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    QCOMPARE(queryOf(page.header("Location")).queryItemValue(QStringLiteral("error_code")),
             QStringLiteral("flow_state_expired"));
}

void DevServerAuthTest::newEmailInvalidatesOldLink()
{
    const QString email = QStringLiteral("twice@example.com");
    const PkcePair first = PkcePair::make();
    m_client->post(QStringLiteral("/auth/v1/otp?redirect_to=") + encoded(callback),
                   linkRequest(email, first));
    const QUrl firstLink(m_server->latestMail(email)->link);
    // 60 seconds apart so the second request for the same address passes the rate limit
    // (emailRateLimit shows 59 is refused).
    m_server->clock().advance(60);
    m_client->post(QStringLiteral("/auth/v1/otp?redirect_to=") + encoded(callback),
                   linkRequest(email, PkcePair::make()));

    // The first link still redirects (303), but once a newer mail exists it carries otp_expired
    // instead of a code.
    const HttpReply page
        = m_client->get(firstLink.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority));
    QCOMPARE(page.status, 303);
    QCOMPARE(queryOf(page.header("Location")).queryItemValue(QStringLiteral("error_code")),
             QStringLiteral("otp_expired"));
}

void DevServerAuthTest::emailRateLimit()
{
    const QJsonObject body {{QStringLiteral("email"), QStringLiteral("busy@example.com")}};
    QCOMPARE(m_client->post(QStringLiteral("/auth/v1/otp"), body).status, 200);
    // 59 seconds after the first request is still inside the interval; the message names the 1
    // second left (60 minus 59).
    m_server->clock().advance(59);
    const HttpReply limited = m_client->post(QStringLiteral("/auth/v1/otp"), body);
    QCOMPARE(limited.status, 429);
    QCOMPARE(limited.object().value(QStringLiteral("error_code")).toString(),
             QStringLiteral("over_email_send_rate_limit"));
    QCOMPARE(limited.object().value(QStringLiteral("msg")).toString(),
             QStringLiteral("For security purposes, you can only request this after 1 seconds."));
    // Signing in does not reset the interval.
    m_server->clock().advance(1);
    // One more second makes 60 in all, and a new mail is accepted.
    QCOMPARE(m_client->post(QStringLiteral("/auth/v1/otp"), body).status, 200);
}

// An allowed redirect is followed as given; a refused one is replaced by the server's own URL, and
// the sign-in still yields a code.
void DevServerAuthTest::redirectMustBeAllowed_data()
{
    QTest::addColumn<QString>("redirect");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("the app's callback") << callback << true;
    // A query on the callback is still allowed; only the part before the query is compared.
    QTest::newRow("the app's callback with a query")
        << callback + QStringLiteral("?from=mail") << true;
    QTest::newRow("another app's scheme") << QStringLiteral("evil://login-callback") << false;
    QTest::newRow("a web site") << QStringLiteral("https://example.com/cb") << false;
}

void DevServerAuthTest::redirectMustBeAllowed()
{
    QFETCH(QString, redirect);
    QFETCH(bool, allowed);

    const QByteArray location
        = followLink(QStringLiteral("redirect@example.com"), PkcePair::make(), redirect);
    // Queries are stripped on both sides, because the server adds code and the callback row may
    // carry from=mail.
    const QUrl target = QUrl::fromEncoded(location).adjusted(QUrl::RemoveQuery);
    // A refused redirect falls back to m_server->url().
    const QUrl expected = allowed ? QUrl(redirect).adjusted(QUrl::RemoveQuery) : m_server->url();
    QCOMPARE(target, expected);
    // Either way a code is issued: the redirect check changes where it goes, not whether the
    // sign-in succeeds.
    QVERIFY(!queryOf(location).queryItemValue(QStringLiteral("code")).isEmpty());
}

void DevServerAuthTest::refreshRotatesAndDetectsReuse()
{
    const auto user = signInByCode(*m_client, QStringLiteral("refresh@example.com"));
    QVERIFY(user);
    // Posts with whatever bearer the client holds at the time; the rotated token and its
    // predecessor are tried in order below.
    const auto refresh = [this](const QString &token) {
        return m_client->post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                              {{QStringLiteral("refresh_token"), token}});
    };

    // The clock moves 10 seconds before the first refresh; the new access token must then differ
    // from the first one.
    m_server->clock().advance(10);
    const HttpReply rotated = refresh(user->refreshToken);
    QCOMPARE(rotated.status, 200);
    const QString next = rotated.object().value(QStringLiteral("refresh_token")).toString();
    QVERIFY(next != user->refreshToken);
    // accessToken is bytes (it goes to setBearer), hence the toUtf8 before comparing.
    QVERIFY(rotated.object().value(QStringLiteral("access_token")).toString().toUtf8()
            != user->accessToken);

    // The token that was already rotated is presented again and refused with
    // refresh_token_already_used.
    const HttpReply reused = refresh(user->refreshToken);
    QCOMPARE(reused.status, 400);
    QCOMPARE(reused.object().value(QStringLiteral("error_code")).toString(),
             QStringLiteral("refresh_token_already_used"));
    // Reuse ends the session: its newest token is gone too.
    const HttpReply afterReuse = refresh(next);
    // next was valid until the reuse above; now it gets the same answer as a token that was never
    // issued.
    QCOMPARE(afterReuse.object().value(QStringLiteral("error_code")).toString(),
             QStringLiteral("refresh_token_not_found"));
    QCOMPARE(refresh(QStringLiteral("never-issued"))
                 .object()
                 .value(QStringLiteral("error_code"))
                 .toString(),
             QStringLiteral("refresh_token_not_found"));
}

// One user has two sessions and the first calls logout. global ends both, local only the caller's,
// and others every session but the caller's.
void DevServerAuthTest::logoutScopes_data()
{
    QTest::addColumn<QString>("scope");
    QTest::addColumn<bool>("thisSessionLives");
    QTest::addColumn<bool>("otherSessionLives");

    QTest::newRow("global") << QStringLiteral("global") << false << false;
    QTest::newRow("local") << QStringLiteral("local") << false << true;
    QTest::newRow("others") << QStringLiteral("others") << true << false;
}

void DevServerAuthTest::logoutScopes()
{
    QFETCH(QString, scope);
    QFETCH(bool, thisSessionLives);
    QFETCH(bool, otherSessionLives);

    const QString email = QStringLiteral("scopes@example.com");
    const auto first = signInByCode(*m_client, email);
    // 60 seconds apart, so the second code request for the same address passes the per-address
    // rate limit.
    m_server->clock().advance(60);
    const auto second = signInByCode(*m_client, email);
    QVERIFY(first && second);

    m_client->setBearer(first->accessToken);
    QCOMPARE(m_client->send("POST", QStringLiteral("/auth/v1/logout?scope=") + scope).status, 204);

    // Changes the client's bearer as a side effect. A session counts as alive when /auth/v1/user
    // accepts its access token.
    const auto lives = [this](const SignedInUser &session) {
        m_client->setBearer(session.accessToken);
        return m_client->get(QStringLiteral("/auth/v1/user")).status == 200;
    };
    QCOMPARE(lives(*first), thisSessionLives);
    QCOMPARE(lives(*second), otherSessionLives);
    // Back to the publishable key, so the refresh is judged by the refresh token alone.
    m_client->setBearer(m_server->publishableKey().toUtf8());
    const HttpReply refreshed
        = m_client->post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                         {{QStringLiteral("refresh_token"), first->refreshToken}});
    // A session that logout ended can no longer be refreshed; one that lives still can.
    QCOMPARE(refreshed.status == 200, thisSessionLives);
}

// Each row gives the version header value (empty for none) and whether the dated error form is
// expected. Only well-formed dates at or after the cutoff select it; a value that is not a date
// falls back to the older form.
void DevServerAuthTest::errorForms_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<bool>("dated");

    QTest::newRow("no version header") << QByteArray() << false;
    QTest::newRow("2024-01-01") << QByteArray("2024-01-01") << true;
    QTest::newRow("a later date") << QByteArray("2025-06-30") << true;
    QTest::newRow("an earlier date") << QByteArray("2023-12-31") << false;
    QTest::newRow("not a date") << QByteArray("latest") << false;
}

void DevServerAuthTest::errorForms()
{
    QFETCH(QByteArray, version);
    QFETCH(bool, dated);

    // An address without '@' fails validation with 400.
    const HttpReply reply = m_client->post(
        QStringLiteral("/auth/v1/otp"), {{QStringLiteral("email"), QStringLiteral("no-at-sign")}},
        {{"X-Supabase-Api-Version", version}});
    QCOMPARE(reply.status, 400);
    const QJsonObject body = reply.object();
    const QString message = QStringLiteral("Unable to validate email address: invalid format");
    // Dated form: a string code and a message, and the response header echoes the cutoff version,
    // even when the request named a later one.
    if (dated) {
        QCOMPARE(body.value(QStringLiteral("code")).toString(),
                 QStringLiteral("validation_failed"));
        QCOMPARE(body.value(QStringLiteral("message")).toString(), message);
        QCOMPARE(reply.header("X-Supabase-Api-Version"), QByteArray("2024-01-01"));
    } else {
        // Older form: a numeric code, error_code and msg, and no version header in the answer.
        QCOMPARE(body.value(QStringLiteral("code")).toInt(), 400);
        QCOMPARE(body.value(QStringLiteral("error_code")).toString(),
                 QStringLiteral("validation_failed"));
        QCOMPARE(body.value(QStringLiteral("msg")).toString(), message);
        QVERIFY(reply.header("X-Supabase-Api-Version").isEmpty());
    }
}

void DevServerAuthTest::providerPageReturnsCodeForDemoUser()
{
    const PkcePair pkce = PkcePair::make();
    // Starts a provider flow with the PKCE challenge; apikey and Authorization are sent empty,
    // because the page is opened in a browser.
    const HttpReply page = m_client->get(
        QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=%1&code_challenge=%2"
                       "&code_challenge_method=s256")
            .arg(encoded(callback), pkce.challenge),
        {{"apikey", {}}, {"Authorization", {}}});
    QCOMPARE(page.status, 200);
    // The address shown on the page is the account that the flow signs into.
    QVERIFY(page.body.contains("Continue as demo@example.com"));
    // The page carries a one-time state in a form field, which this pattern pulls out of the HTML.
    static const QRegularExpression stateField(QStringLiteral("name=\"state\" value=\"([^\"]+)\""));
    const QString state = stateField.match(QString::fromUtf8(page.body)).captured(1);
    QVERIFY(!state.isEmpty());

    // The page asks for the run's secret, and its form posts it back.
    QVERIFY(page.body.contains("name=\"dev_secret\""));
    // Posts the form as url-encoded fields: state, the run's dev secret and the continue action.
    // The answer redirects to the callback with a code.
    const HttpReply back = m_client->send(
        "POST", QStringLiteral("/auth/v1/callback"),
        "state=" + state.toUtf8() + "&dev_secret=" + m_server->devSecret() + "&action=continue",
        {{"Content-Type", "application/x-www-form-urlencoded"}, {"apikey", {}}});
    QCOMPARE(back.status, 303);
    QVERIFY(back.header("Location").startsWith("stowy://login-callback?code="));
    const HttpReply session = exchange(
        queryOf(back.header("Location")).queryItemValue(QStringLiteral("code")), pkce.verifier);
    QCOMPARE(session.status, 200);
    const QJsonObject user = session.object().value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("email")).toString(), QStringLiteral("demo@example.com"));
    QCOMPARE(user.value(QStringLiteral("app_metadata"))
                 .toObject()
                 .value(QStringLiteral("provider"))
                 .toString(),
             QStringLiteral("google"));

    // The page's state cannot be used twice.
    const HttpReply again = m_client->send(
        "POST", QStringLiteral("/auth/v1/callback"),
        "state=" + state.toUtf8() + "&dev_secret=" + m_server->devSecret() + "&action=continue");
    // The second post is refused with 400 even though the secret is right.
    QCOMPARE(again.status, 400);
}

void DevServerAuthTest::providerPageCancel()
{
    const PkcePair pkce = PkcePair::make();
    const HttpReply page = m_client->get(
        QStringLiteral("/auth/v1/authorize?provider=apple&redirect_to=%1&code_challenge=%2"
                       "&code_challenge_method=s256")
            .arg(encoded(callback), pkce.challenge));
    static const QRegularExpression stateField(QStringLiteral("name=\"state\" value=\"([^\"]+)\""));
    const QString state = stateField.match(QString::fromUtf8(page.body)).captured(1);
    // Cancel is posted without a dev secret and still redirects, with error=access_denied and no
    // code.
    const HttpReply back = m_client->send("POST", QStringLiteral("/auth/v1/callback"),
                                          "state=" + state.toUtf8() + "&action=cancel");
    QCOMPARE(back.status, 303);
    const QUrlQuery query = queryOf(back.header("Location"));
    QCOMPARE(query.queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
    QVERIFY(!query.hasQueryItem(QStringLiteral("code")));
}

// Three ways to get the secret wrong: absent, empty, or well formed but not this run's.
void DevServerAuthTest::providerPageNeedsTheRunsSecret_data()
{
    QTest::addColumn<QByteArray>("secretField"); // what the form posts besides state and action

    QTest::newRow("no secret") << QByteArray();
    QTest::newRow("empty secret") << QByteArray("&dev_secret=");
    QTest::newRow("wrong secret") << QByteArray("&dev_secret=0123456789abcdef0123456789abcdef");
}

void DevServerAuthTest::providerPageNeedsTheRunsSecret()
{
    QFETCH(QByteArray, secretField);

    const PkcePair pkce = PkcePair::make();
    const HttpReply page = m_client->get(
        QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=%1&code_challenge=%2"
                       "&code_challenge_method=s256")
            .arg(encoded(callback), pkce.challenge));
    static const QRegularExpression stateField(QStringLiteral("name=\"state\" value=\"([^\"]+)\""));
    // The state is kept as bytes so that it can be spliced into the form body.
    const QByteArray state = stateField.match(QString::fromUtf8(page.body)).captured(1).toUtf8();
    QVERIFY(!state.isEmpty());

    const HttpReply refused = m_client->send("POST", QStringLiteral("/auth/v1/callback"),
                                             "state=" + state + secretField + "&action=continue");
    // Refused with 403 and no redirect, and the body names dev-secret.
    QCOMPARE(refused.status, 403);
    QVERIFY(refused.header("Location").isEmpty());
    QVERIFY(refused.body.contains("dev-secret"));

    // The page can be sent again with the secret.
    const HttpReply back = m_client->send("POST", QStringLiteral("/auth/v1/callback"),
                                          "state=" + state + "&dev_secret=" + m_server->devSecret()
                                              + "&action=continue");
    // The refused post did not spend the state, so the correct post still gets its code.
    QCOMPARE(back.status, 303);
    QVERIFY(back.header("Location").startsWith("stowy://login-callback?code="));
}

// Each row is a query that authorize must refuse with 400 and validation_failed: an unsupported
// provider, no challenge, a challenge without a method, an unknown method, or a short challenge.
void DevServerAuthTest::authorizeChecksItsRequest_data()
{
    QTest::addColumn<QString>("query");

    // One well-formed challenge serves all the rows, so each row breaks exactly one thing.
    const QString challenge = PkcePair::make().challenge;
    QTest::newRow("unknown provider")
        << QStringLiteral("provider=github&code_challenge=%1&code_challenge_method=s256")
               .arg(challenge);
    QTest::newRow("no challenge") << QStringLiteral("provider=google");
    QTest::newRow("challenge without method")
        << QStringLiteral("provider=google&code_challenge=%1").arg(challenge);
    QTest::newRow("unknown method")
        << QStringLiteral("provider=google&code_challenge=%1&code_challenge_method=s512")
               .arg(challenge);
    QTest::newRow("short challenge")
        << QStringLiteral("provider=google&code_challenge=abc&code_challenge_method=s256");
}

void DevServerAuthTest::authorizeChecksItsRequest()
{
    QFETCH(QString, query);
    const HttpReply reply = m_client->get(QStringLiteral("/auth/v1/authorize?") + query);
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.object().value(QStringLiteral("error_code")).toString(),
             QStringLiteral("validation_failed"));
}

void DevServerAuthTest::signUpCanBeRefused()
{
    const HttpReply reply
        = m_client->post(QStringLiteral("/auth/v1/otp"),
                         {{QStringLiteral("email"), QStringLiteral("new@example.com")},
                          {QStringLiteral("create_user"), false}});
    // With create_user false, an address that has no account is refused with 422 and otp_disabled.
    QCOMPARE(reply.status, 422);
    QCOMPARE(reply.object().value(QStringLiteral("error_code")).toString(),
             QStringLiteral("otp_disabled"));
    // latestMail gives a false result here: no mail was recorded for the refused address.
    QVERIFY(!m_server->latestMail(QStringLiteral("new@example.com")));
}

// Runs the tests under a core application, without a GUI.
QTEST_GUILESS_MAIN(DevServerAuthTest)
#include "tst_devserverauth.moc"

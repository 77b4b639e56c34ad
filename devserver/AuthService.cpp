/*
 * Serves the auth API of the development server: handle sends each method and route to one handler
 * and turns any AuthError thrown on the way into an error reply. E-mail sign-in runs otp, which
 * creates the user if allowed, issues a code with an optional code-exchange flow and mails it,
 * then verify or the mailed link redeems it. Provider sign-in runs authorize, which makes a flow
 * for a demo user and shows a page, then callback, which needs the run's secret. Flows end at
 * token with grant pkce; refresh and logout work on sessions. Writes that must land together share
 * a transaction.
 */
#include "devserver/AuthService.h"

#include "devserver/AuthError.h"
#include "devserver/Clock.h"
#include "devserver/Console.h"
#include "devserver/Database.h"
#include "devserver/Gateway.h"
#include "devserver/Mailbox.h"
#include "devserver/ProviderPage.h"
#include "devserver/Secrets.h"
#include "devserver/ServerOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <cmath>

namespace DevServer {

namespace {

// Verify types that can redeem a code here; the types in otherVerifyTypes pass validation in
// verify but then fail as invalid codes, since nothing of those kinds is ever issued.
const QStringList signInTypes
    = {QStringLiteral("email"), QStringLiteral("magiclink"), QStringLiteral("signup")};
const QStringList otherVerifyTypes
    = {QStringLiteral("invite"), QStringLiteral("recovery"), QStringLiteral("email_change")};
// The providers that authorize and callback accept; settings reports the same two as enabled.
const QStringList providers = {QStringLiteral("google"), QStringLiteral("apple")};

AuthError validationFailed(const QString &message)
{
    return {400, QStringLiteral("validation_failed"), message};
}

// One error for every unusable code in verify: an unknown or expired code, a type that issues
// nothing, or a user that no longer exists, so replies do not tell these apart.
AuthError invalidCode()
{
    return {403, QStringLiteral("otp_expired"), QStringLiteral("Token has expired or is invalid")};
}

QJsonObject jsonBody(const HttpRequest &request)
{
    // An empty or whitespace-only body reads as an empty object, so every member counts as absent.
    if (request.body.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    // document.isNull() tells a parse failure, whose message is reported, from valid JSON that is
    // not an object, such as an array.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw AuthError {
            400, QStringLiteral("bad_json"),
            QStringLiteral("Could not parse request body as JSON: ")
                + (document.isNull() ? error.errorString() : QStringLiteral("expected an object"))};
    }
    return document.object();
}

// A text member; absent and null give an empty text, another type is refused.
QString textMember(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    // A member like {"email": 5} is refused with bad_json rather than converted to text.
    if (!value.isString()) {
        throw AuthError {400, QStringLiteral("bad_json"),
                         QStringLiteral("Could not read \"%1\": expected a text").arg(key)};
    }
    return value.toString();
}

struct Challenge
{
    QString challenge;
    QString method;
};

// The code challenge of a request, if it has one, checked.
std::optional<Challenge> readChallenge(const QString &challenge, const QString &method)
{
    // Neither challenge nor method means the flow without code exchange; giving only one of the
    // two is an error.
    if (challenge.isEmpty() && method.isEmpty())
        return std::nullopt;
    if (challenge.isEmpty() || method.isEmpty())
        throw validationFailed(
            QStringLiteral("PKCE flow requires code_challenge_method and code_challenge"));
    // The method is matched without regard to case, so S256 and plain both pass; the stored method
    // keeps the caller's spelling.
    if (method.compare(u"s256", Qt::CaseInsensitive) != 0
        && method.compare(u"plain", Qt::CaseInsensitive) != 0)
        throw validationFailed(QStringLiteral("Code challenge method not supported"));
    // Lengths 43 to 128 inclusive are accepted: a 43-character challenge passes, a 42-character
    // one fails.
    if (challenge.size() < 43 || challenge.size() > 128)
        throw validationFailed(
            QStringLiteral("Code challenge has to be between 43 and 128 characters"));
    return Challenge {challenge, method};
}

QUrl withQuery(QUrl url, const QList<QPair<QString, QString>> &items)
{
    // Items are appended to any query the URL already has, so existing items are kept.
    QUrlQuery query(url);
    for (const auto &[name, value] : items)
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(query);
    return url;
}

QUrl withError(const QUrl &url, const QString &errorCode, const QString &description)
{
    // error is always access_denied; the specific reason goes in error_code and error_description.
    return withQuery(url,
                     {{QStringLiteral("error"), QStringLiteral("access_denied")},
                      {QStringLiteral("error_code"), errorCode},
                      {QStringLiteral("error_description"), description}});
}

// application/x-www-form-urlencoded, as a browser posts a form.
QUrlQuery formBody(const QByteArray &body)
{
    // Form encoding writes spaces as '+', which QUrlQuery does not decode, so they are turned into
    // spaces first; a literal plus arrives as %2B and survives.
    QByteArray text = body;
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

} // namespace

// m_siteUrl falls back to baseUrl when no site URL is configured; sessions get the base URL with
// /auth/v1 appended as their issuer text.
AuthService::AuthService(Database &database, const Clock &clock, const Jwt &jwt,
                         const Gateway &gateway, Mailbox &mailbox, const ServerOptions &options,
                         const QUrl &baseUrl, QByteArray devSecret)
    : m_database(database)
    , m_gateway(gateway)
    , m_mailbox(mailbox)
    , m_options(options)
    , m_clock(clock)
    , m_baseUrl(baseUrl)
    , m_siteUrl(options.siteUrl.isEmpty() ? baseUrl : QUrl(options.siteUrl))
    , m_devSecret(std::move(devSecret))
    , m_users(database, clock)
    , m_sessions(database, jwt, clock, m_users, options.tokenLifetime,
                 baseUrl.toString() + QStringLiteral("/auth/v1"))
    , m_codes(database, clock, options.codeLifetime)
    , m_flows(database, clock, options.flowStateLifetime)
{
}

bool AuthService::isBrowserRoute(const HttpRequest &request, const QString &route)
{
    // The routes a browser reaches directly: the e-mailed link, the start of provider sign-in and
    // the provider page's form post.
    return (request.method == "GET"
            && (route == QLatin1String("verify") || route == QLatin1String("authorize")))
        || (request.method == "POST" && route == QLatin1String("callback"));
}

HttpResponse AuthService::handle(const HttpRequest &request, const QString &route)
{
    HttpResponse response;
    try {
        // Errors thrown anywhere inside route, helpers included, become one error reply here; a
        // successful reply gets the version header only when the request asked for the dated API.
        response = this->route(request, route);
    } catch (const AuthError &error) {
        return authErrorReply(request, error);
    }
    if (asksForDatedApi(request))
        response.setHeader("X-Supabase-Api-Version", "2024-01-01");
    return response;
}

HttpResponse AuthService::route(const HttpRequest &request, const QString &route)
{
    const QByteArray &method = request.method;
    // HEAD is handled as GET on the read routes; the other routes need their exact method.
    const bool get = method == "GET" || method == "HEAD";
    if (route == QLatin1String("settings") && get)
        return settings();
    if (route == QLatin1String("otp") && method == "POST")
        return otp(request);
    if (route == QLatin1String("verify") && method == "POST")
        return verify(request);
    if (route == QLatin1String("verify") && get)
        return verifyLink(request);
    if (route == QLatin1String("token") && method == "POST")
        return token(request);
    if (route == QLatin1String("logout") && method == "POST")
        return logout(request);
    if (route == QLatin1String("user") && get)
        return user(request);
    if (route == QLatin1String("authorize") && get)
        return authorize(request);
    if (route == QLatin1String("callback") && method == "POST")
        return callback(request);
    // An unknown route and a known route with the wrong method both end here as 404, e.g. GET on
    // otp.
    throw AuthError {
        404, QStringLiteral("not_found"),
        QStringLiteral("No API route for %1 /auth/v1/%2").arg(QString::fromLatin1(method), route)};
}

HttpResponse AuthService::settings() const
{
    // Fixed capabilities: e-mail, google and apple on, phone and anonymous sign-in off, matching
    // what the routes accept.
    const QJsonObject external {{QStringLiteral("anonymous_users"), false},
                                {QStringLiteral("apple"), true},
                                {QStringLiteral("email"), true},
                                {QStringLiteral("google"), true},
                                {QStringLiteral("phone"), false}};
    return HttpResponse::json(200,
                              QJsonObject {{QStringLiteral("external"), external},
                                           {QStringLiteral("disable_signup"), false},
                                           {QStringLiteral("mailer_autoconfirm"), false},
                                           {QStringLiteral("phone_autoconfirm"), false},
                                           {QStringLiteral("sms_provider"), QString()},
                                           {QStringLiteral("saml_enabled"), false}});
}

HttpResponse AuthService::otp(const HttpRequest &request)
{
    const QJsonObject body = jsonBody(request);
    // The normalised address is what is validated, looked up and stored, so lookup and creation
    // always see the same form.
    const QString email = Users::normalizedEmail(textMember(body, QStringLiteral("email")));
    if (email.isEmpty())
        throw validationFailed(QStringLiteral("An email address is required"));
    if (!Users::isValidEmail(email))
        throw validationFailed(QStringLiteral("Unable to validate email address: invalid format"));
    const QJsonValue createUser = body.value(QStringLiteral("create_user"));
    // create_user may be absent, null or a boolean; toBool(true) below makes absent and null count
    // as true.
    if (!createUser.isUndefined() && !createUser.isNull() && !createUser.isBool())
        throw AuthError {400, QStringLiteral("bad_json"),
                         QStringLiteral("Could not read \"create_user\": expected a boolean")};
    // The challenge and redirect are checked before any lookup, so malformed requests fail without
    // touching the database.
    const auto challenge = readChallenge(textMember(body, QStringLiteral("code_challenge")),
                                         textMember(body, QStringLiteral("code_challenge_method")));
    const QUrl redirectTo = redirectTarget(request.queryValue(u"redirect_to"));

    const auto existing = m_users.byEmail(email);
    if (!existing && !createUser.toBool(true))
        throw AuthError {422, QStringLiteral("otp_disabled"),
                         QStringLiteral("Signups not allowed for otp")};
    if (existing) {
        if (const auto sent = m_users.emailSentMs(existing->id)) {
            // Only existing users with a recorded send are limited: sent at 10000 ms, interval 60
            // s and now 25000 ms give waitMs 45000 and a 45-second message; ceil turns 44001 ms
            // into 45.
            const qint64 waitMs = *sent + m_options.emailInterval * 1000 - m_clock.nowMs();
            if (waitMs > 0) {
                throw AuthError {429, QStringLiteral("over_email_send_rate_limit"),
                                 QStringLiteral("For security purposes, you can only request this "
                                                "after %1 seconds.")
                                     .arg(qint64(std::ceil(waitMs / 1000.0)))};
            }
        }
    }

    // User, flow state, code and send time commit together, so a failure leaves no half-made
    // sign-in; the mail goes out only after the commit.
    Database::Transaction transaction(m_database);
    const User user = existing ? *existing : m_users.create(email);
    const QString flowStateId = challenge
        ? m_flows.create(user.id, QStringLiteral("email"), challenge->challenge, challenge->method,
                         redirectTo.toString())
        : QString();
    // The code carries the flow state id, which ties the mailed link to its code-exchange flow
    // when there is one.
    const IssuedCode issued = m_codes.issue(user, redirectTo.toString(), flowStateId);
    m_users.recordEmailSent(user.id);
    transaction.commit();

    // The mail holds both the short code and the token hash, plus a verify link that redeems the
    // hash.
    m_mailbox.deliver({user.email, issued.code, issued.tokenHash,
                       signInLink(issued.tokenHash, redirectTo), redirectTo.toString(),
                       m_clock.now()});
    return HttpResponse::json(200, QJsonObject {});
}

HttpResponse AuthService::verify(const HttpRequest &request)
{
    const QJsonObject body = jsonBody(request);
    const QString type = textMember(body, QStringLiteral("type"));
    const QString tokenHash = textMember(body, QStringLiteral("token_hash"));
    const QString email = textMember(body, QStringLiteral("email"));
    const QString code = textMember(body, QStringLiteral("token"));
    // An unknown or missing type fails validation; a known type other than sign-in passes here and
    // fails as an invalid code below.
    if (!signInTypes.contains(type) && !otherVerifyTypes.contains(type))
        throw validationFailed(QStringLiteral("Verify requires a verification type"));
    // Either token_hash alone or email with token is needed; token_hash is used whenever it is
    // present.
    if (tokenHash.isEmpty() && (email.isEmpty() || code.isEmpty()))
        throw validationFailed(
            QStringLiteral("Verify requires either a token hash, or an email and a token"));
    // This server only sends sign-in e-mails: nothing of the other types exists.
    if (!signInTypes.contains(type))
        throw invalidCode();

    Database::Transaction transaction(m_database);
    const auto redeemed = tokenHash.isEmpty() ? m_codes.redeemCode(email, code)
                                              : m_codes.redeemTokenHash(tokenHash);
    transaction.commit(); // a redeemed or expired code is spent, whatever follows
    if (!redeemed)
        throw invalidCode();
    if (!redeemed->flowStateId.isEmpty())
        m_flows.remove(redeemed->flowStateId); // the e-mail's link is spent with its code
    // A code whose user no longer exists counts as invalid rather than as a missing user.
    const auto user = m_users.byId(redeemed->userId);
    if (!user)
        throw invalidCode();
    return HttpResponse::json(200, m_sessions.open(*user, QStringLiteral("email")));
}

HttpResponse AuthService::verifyLink(const HttpRequest &request)
{
    // Every outcome of the mailed link is a browser redirect, with errors carried as query items
    // rather than an error status.
    const QString requested = request.queryValue(u"redirect_to");
    QUrl target = redirectTarget(requested);
    // token is read first and token_hash is the fallback name.
    QString tokenHash = request.queryValue(u"token");
    if (tokenHash.isEmpty())
        tokenHash = request.queryValue(u"token_hash");
    const bool signInType = signInTypes.contains(request.queryValue(u"type"));
    // Only a sign-in type with a hash is redeemed; anything else gets the expired-link redirect
    // without touching the codes.
    const auto redeemed
        = signInType && !tokenHash.isEmpty() ? m_codes.redeemTokenHash(tokenHash) : std::nullopt;
    if (!redeemed)
        return HttpResponse::redirect(withError(target, QStringLiteral("otp_expired"),
                                                QStringLiteral("Email link is invalid or has "
                                                               "expired")));
    // Without redirect_to in the link, the redirect chosen when the code was requested is used; it
    // was already checked against the allow-list then.
    if (requested.isEmpty())
        target = QUrl(redeemed->redirectTo);
    // A code requested without a challenge has no flow to finish, so the link cannot complete a
    // sign-in in the browser.
    if (redeemed->flowStateId.isEmpty()) {
        return HttpResponse::redirect(
            withError(target, QStringLiteral("flow_state_not_found"),
                      QStringLiteral("This link needs the code-exchange flow: request it with a "
                                     "code challenge")));
    }
    // An AuthError from issuing the auth code still reaches the browser as a redirect carrying its
    // code and message.
    try {
        const QString authCode = m_flows.issueAuthCode(redeemed->flowStateId);
        return HttpResponse::redirect(withQuery(target, {{QStringLiteral("code"), authCode}}));
    } catch (const AuthError &error) {
        return HttpResponse::redirect(withError(target, error.code, error.message));
    }
}

HttpResponse AuthService::token(const HttpRequest &request)
{
    // grant_type is read from the query string, the rest from the JSON body.
    const QString grant = request.queryValue(u"grant_type");
    const QJsonObject body = jsonBody(request);
    if (grant == QLatin1String("pkce")) {
        const QString authCode = textMember(body, QStringLiteral("auth_code"));
        const QString verifier = textMember(body, QStringLiteral("code_verifier"));
        if (authCode.isEmpty() || verifier.isEmpty())
            throw validationFailed(QStringLiteral(
                "invalid request: both auth code and code verifier should be non-empty"));
        // Not in a transaction: an expired flow is removed although the exchange fails.
        const ExchangedFlow flow = m_flows.exchange(authCode, verifier);
        const auto user = m_users.byId(flow.userId);
        if (!user)
            throw AuthError {404, QStringLiteral("user_not_found"),
                             QStringLiteral("User not found")};
        return HttpResponse::json(200, m_sessions.open(*user, flow.provider));
    }
    if (grant == QLatin1String("refresh_token")) {
        const QString refreshToken = textMember(body, QStringLiteral("refresh_token"));
        if (refreshToken.isEmpty())
            throw validationFailed(QStringLiteral("Refresh token is required"));
        return HttpResponse::json(200, m_sessions.refresh(refreshToken));
    }
    // A missing or unknown grant_type fails validation.
    throw validationFailed(QStringLiteral("unsupported_grant_type"));
}

Caller AuthService::signedInCaller(const HttpRequest &request) const
{
    const Caller caller = m_gateway.caller(request);
    // Anonymous means no bearer token and gives 401; any other caller that is not a user gives 403
    // with the gateway's reason appended.
    if (caller.kind == Caller::Kind::Anonymous)
        throw AuthError {401, QStringLiteral("no_authorization"),
                         QStringLiteral("This endpoint requires a Bearer token")};
    if (!caller.isUser())
        throw AuthError {403, QStringLiteral("bad_jwt"),
                         QStringLiteral("invalid JWT: unable to parse or verify signature, ")
                             + caller.reason};
    return caller;
}

HttpResponse AuthService::logout(const HttpRequest &request)
{
    const Caller caller = signedInCaller(request);
    // Scope defaults to global; only global, local and others are accepted, and they are passed to
    // end unchanged.
    QString scope = request.queryValue(u"scope");
    if (scope.isEmpty())
        scope = QStringLiteral("global");
    if (scope != QLatin1String("global") && scope != QLatin1String("local")
        && scope != QLatin1String("others"))
        throw validationFailed(QStringLiteral("Unsupported logout scope \"%1\"").arg(scope));
    m_sessions.end(caller.userId, caller.sessionId, scope);
    return HttpResponse::empty(204);
}

HttpResponse AuthService::user(const HttpRequest &request)
{
    const Caller caller = signedInCaller(request);
    const QString provider = m_sessions.provider(caller.sessionId);
    const auto user = m_users.byId(caller.userId);
    // A null provider text or a missing user both count as a session that no longer exists, so a
    // token that still verifies can be refused here.
    if (provider.isNull() || !user)
        throw AuthError {403, QStringLiteral("session_not_found"),
                         QStringLiteral("Session from session_id claim in JWT does not exist")};
    return HttpResponse::json(200, Users::toJson(*user, provider));
}

HttpResponse AuthService::authorize(const HttpRequest &request)
{
    const QString provider = request.queryValue(u"provider");
    if (!providers.contains(provider))
        throw validationFailed(QStringLiteral("Unsupported provider: provider is not enabled"));
    // Provider sign-in requires a challenge: there is no flow without code exchange on this route.
    const auto challenge = readChallenge(request.queryValue(u"code_challenge"),
                                         request.queryValue(u"code_challenge_method"));
    if (!challenge)
        throw validationFailed(QStringLiteral("This server signs in with the code-exchange "
                                              "flow only: send code_challenge"));
    const QUrl redirectTo = redirectTarget(request.queryValue(u"redirect_to"));

    Database::Transaction transaction(m_database);
    // Every provider sign-in signs in the same demo user, created on first use; the flow state id
    // becomes the page's state value that callback reads back.
    const User demo = m_users.ensure(QString::fromLatin1(demoEmail));
    const QString state = m_flows.create(demo.id, provider, challenge->challenge, challenge->method,
                                         redirectTo.toString());
    transaction.commit();
    return HttpResponse::text(200, providerPage(provider, demo.email, state),
                              "text/html; charset=utf-8");
}

HttpResponse AuthService::callback(const HttpRequest &request)
{
    // Reads the form posted by the provider page; state names the flow that authorize created.
    const QUrlQuery form = formBody(request.body);
    const QString state = form.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    try {
        const FlowState flow = m_flows.live(state);
        // A live flow made by e-mail sign-in has provider email, so it cannot be finished through
        // this form.
        if (!providers.contains(flow.provider))
            throw AuthError {404, QStringLiteral("flow_state_not_found"),
                             QStringLiteral("invalid flow state, no valid flow state found")};
        const QUrl target(flow.redirectTo);
        // Cancel removes the flow and redirects with provider_cancelled, and needs no secret.
        if (form.queryItemValue(QStringLiteral("action")) == QLatin1String("cancel")) {
            m_flows.remove(flow.id);
            return HttpResponse::redirect(
                withError(target, QStringLiteral("provider_cancelled"),
                          QStringLiteral("The user cancelled the sign-in")));
        }
        // The flow stays: the page can be sent again with the right secret.
        const QByteArray secret
            = form.queryItemValue(QStringLiteral("dev_secret"), QUrl::FullyDecoded).toUtf8();
        // The pasted secret is trimmed of whitespace a paste may add before it is compared with
        // the run's secret.
        if (!Secrets::equalConstantTime(secret.trimmed(), m_devSecret)) {
            return HttpResponse::text(
                403,
                problemPage(QStringLiteral("Sign-in refused"),
                            QStringLiteral("Continuing takes the run's secret: the contents of "
                                           "the file dev-secret in stowy-devserver's data "
                                           "folder. Go back and paste it.")),
                "text/html; charset=utf-8");
        }
        // With the right secret the browser goes to the flow's redirect with an auth code, for the
        // app to exchange at token with grant pkce.
        return HttpResponse::redirect(
            withQuery(target, {{QStringLiteral("code"), m_flows.issueAuthCode(flow.id)}}));
    } catch (const AuthError &error) {
        // Errors here become an HTML page rather than JSON, since a browser posted this form.
        return HttpResponse::text(400, problemPage(QStringLiteral("Sign-in failed"), error.message),
                                  "text/html; charset=utf-8");
    }
}

bool AuthService::isAllowedRedirect(const QUrl &url) const
{
    // Query, fragment and trailing slash are ignored on both sides, so an allowed entry ending in
    // a slash matches the same URL without it and with any query added.
    const auto bare = [](const QUrl &value) {
        return value.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash);
    };
    return std::any_of(m_options.redirectUrls.cbegin(), m_options.redirectUrls.cend(),
                       [&](const QString &allowed) { return bare(QUrl(allowed)) == bare(url); });
}

QUrl AuthService::redirectTarget(const QString &requested) const
{
    // No redirect_to means the site URL; StrictMode makes badly formed text invalid, so it falls
    // back too.
    if (requested.isEmpty())
        return m_siteUrl;
    const QUrl url(requested, QUrl::StrictMode);
    if (url.isValid() && isAllowedRedirect(url))
        return url;
    // Like the hosted service: a redirect URL outside the allow-list falls back to the site.
    if (m_options.console) {
        // The fallback is reported only when the console option is on; the request goes on with
        // the site URL either way.
        printLine(QStringLiteral("stowy-devserver: redirect_to %1 is not an allowed redirect URL; "
                                 "using %2 (allow it with --redirect-url)")
                      .arg(requested, m_siteUrl.toString()));
    }
    return m_siteUrl;
}

QString AuthService::signInLink(const QString &tokenHash, const QUrl &redirectTo) const
{
    // setPath replaces any path the base URL had, and the link always names type magiclink, a
    // sign-in type that verifyLink redeems.
    QUrl link = m_baseUrl;
    link.setPath(QStringLiteral("/auth/v1/verify"));
    return withQuery(link,
                     {{QStringLiteral("token"), tokenHash},
                      {QStringLiteral("type"), QStringLiteral("magiclink")},
                      {QStringLiteral("redirect_to"), redirectTo.toString()}})
        .toString(QUrl::FullyEncoded);
}

} // namespace DevServer

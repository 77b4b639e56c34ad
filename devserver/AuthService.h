#pragma once

#include "devserver/FlowStates.h"
#include "devserver/Gateway.h"
#include "devserver/HttpMessage.h"
#include "devserver/OneTimeCodes.h"
#include "devserver/Sessions.h"
#include "devserver/Users.h"

#include <QJsonObject>
#include <QUrl>

namespace DevServer {

class Clock;
class Database;
class Jwt;
class Mailbox;
struct ServerOptions;

// The auth API below "/auth/v1": settings, sign-in e-mails (code and link), verification, the
// code exchange, refresh, sign-out, the current user, and a stand-in provider sign-in page.
// That page signs anyone in as the demo user, so continuing from it takes the run's secret:
// without it, any web page could complete a sign-in in the user's browser.
class AuthService
{
public:
    AuthService(Database &database, const Clock &clock, const Jwt &jwt, const Gateway &gateway,
                Mailbox &mailbox, const ServerOptions &options, const QUrl &baseUrl,
                QByteArray devSecret);

    // route is the path below "/auth/v1/", e.g. "otp".
    HttpResponse handle(const HttpRequest &request, const QString &route);

    // Pages a browser opens, which carry no "Apikey".
    static bool isBrowserRoute(const HttpRequest &request, const QString &route);

    Users &users() { return m_users; }

    static constexpr char demoEmail[] = "demo@example.com";

private:
    HttpResponse route(const HttpRequest &request, const QString &route);
    HttpResponse settings() const;
    HttpResponse otp(const HttpRequest &request);
    HttpResponse verify(const HttpRequest &request);
    HttpResponse verifyLink(const HttpRequest &request);
    HttpResponse token(const HttpRequest &request);
    HttpResponse logout(const HttpRequest &request);
    HttpResponse user(const HttpRequest &request);
    HttpResponse authorize(const HttpRequest &request);
    HttpResponse callback(const HttpRequest &request);

    // The user an access token names; throws AuthError for anything else.
    Caller signedInCaller(const HttpRequest &request) const;
    // Where a browser step returns: the requested URL when it is allowed, else the site URL.
    QUrl redirectTarget(const QString &requested) const;
    bool isAllowedRedirect(const QUrl &url) const;
    QString signInLink(const QString &tokenHash, const QUrl &redirectTo) const;

    Database &m_database;
    const Gateway &m_gateway;
    Mailbox &m_mailbox;
    const ServerOptions &m_options;
    const Clock &m_clock;
    QUrl m_baseUrl;
    QUrl m_siteUrl;
    QByteArray m_devSecret;
    Users m_users;
    Sessions m_sessions;
    OneTimeCodes m_codes;
    FlowStates m_flows;
};

} // namespace DevServer

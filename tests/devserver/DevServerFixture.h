#pragma once

#include "devserver/Clock.h"
#include "devserver/Mailbox.h"
#include "devserver/Server.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// Helpers for tests that need a backend: a stowy-devserver in this process, plain HTTP to it,
// and a sign-in by e-mailed code. End-to-end tests of the app's clients use the same fixture.
namespace DevServerTest {

// A devserver on a free loopback port, with its data in a temporary folder and a clock that
// stands still until the test moves it. It serves while the test's event loop runs (any wait
// for a reply does).
class DevServerFixture
{
public:
    // configure may change the options before the server starts (lifetimes, limits, seed).
    explicit DevServerFixture(const std::function<void(DevServer::ServerOptions &)> &configure
                              = {});
    ~DevServerFixture();

    bool isRunning() const { return m_running; }
    // Stops serving: clients meet refused connections until restart().
    void stop();
    // Serves again, on the same port and from the same data.
    bool restart();
    QString errorString() const { return m_error; }

    // The API base URL ("http://127.0.0.1:<port>") and the key clients must send.
    QUrl url() const;
    QString publishableKey() const;
    QString dataDir() const;
    // The run's secret that /dev/* and the provider page ask for, read from its data folder.
    QByteArray devSecret() const;
    DevServer::ManualClock &clock() { return m_clock; }
    // The latest sign-in e-mail to email, as GET /dev/mail gives it.
    std::optional<DevServer::Mail> latestMail(const QString &email) const;
    DevServer::Server &server() { return *m_server; }

private:
    QTemporaryDir m_dir;
    DevServer::ManualClock m_clock;
    DevServer::ServerOptions m_options;
    std::unique_ptr<DevServer::Server> m_server;
    bool m_running = false;
    QString m_error;
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct HttpReply
{
    int status = 0; // 0: no reply (transport failure or time-out)
    Headers headers;
    QByteArray body;
    QString transportError;

    QByteArray header(QByteArrayView name) const;
    QJsonObject object() const;
    QJsonArray array() const;
};

// The run's secret as a stowy-devserver keeps it in its data folder dataDir; empty when unreadable.
QByteArray readDevSecret(const QString &dataDir);

// Blocking HTTP for tests. Every request carries "Apikey" with the publishable key and
// "Authorization" with "Bearer " and the bearer (the key until setBearer); requests to /dev/*
// carry the run's secret devSecret when given. An extra header replaces one of the same name,
// and an extra header with an empty value leaves it out. Redirects are not followed.
class DevServerClient
{
public:
    DevServerClient(QUrl baseUrl, QString publishableKey, QByteArray devSecret = {});

    void setBearer(const QByteArray &bearer);
    QByteArray bearer() const { return m_bearer; }

    // pathAndQuery starts with "/", already percent-encoded where needed.
    HttpReply send(const QByteArray &method, const QString &pathAndQuery,
                   const QByteArray &body = {}, const Headers &extra = {});
    HttpReply get(const QString &pathAndQuery, const Headers &extra = {});
    HttpReply post(const QString &pathAndQuery, const QJsonObject &body, const Headers &extra = {});

    QUrl baseUrl() const { return m_baseUrl; }

    static constexpr int timeoutMs = 10000;

private:
    QUrl m_baseUrl;
    QString m_publishableKey;
    QByteArray m_devSecret;
    QByteArray m_bearer;
    QNetworkAccessManager m_network;
};

// The code-exchange secrets as the app makes them: an 86-character verifier and its S256
// challenge.
struct PkcePair
{
    QString verifier;
    QString challenge;

    static PkcePair make();
};

struct SignedInUser
{
    QString id;
    QString email;
    QByteArray accessToken;
    QString refreshToken;
    QJsonObject tokenReply;
};

// Signs email in as a user does who types the e-mailed code: POST otp, the code from
// GET /dev/mail (client needs the run's secret), POST verify. On failure says why in failure.
std::optional<SignedInUser> signInByCode(DevServerClient &client, const QString &email,
                                         QString *failure = nullptr);

// A project made as the web app makes it, by the user whose access token client carries as its
// bearer; its id, or an empty text when the devserver refused it.
QString addProject(DevServerClient &client, const QString &ownerId,
                   const QString &title = QStringLiteral("Trips"));

} // namespace DevServerTest

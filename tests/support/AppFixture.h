#pragma once

#include "app/AppEnvironment.h"
#include "support/ScriptedHttpServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace TestSupport {

// A scripted server that answers the auth and database endpoints as a working backend does:
// sign-in e-mails are sent, any code verifies, the projects are those in projects. Change the
// fields before the requests they shape, or script one path's answer in replies.
class ScriptedBackend
{
public:
    ScriptedBackend();

    // How many requests went to path (e.g. "/rest/v1/projects") so far, and the last of them.
    qsizetype requestCount(const QByteArray &path) const;
    RecordedRequest lastRequestTo(const QByteArray &path) const;
    // Settings that point an auth manager at this server.
    AuthManager::Settings authSettings() const;

    // The id of the user every sign-in signs in.
    static constexpr char userId[] = "8d0fd2b3-9ca7-4d9e-a95f-9e13dded323e";

    bool google = false;
    bool apple = false;
    // The signed-in user's address in token replies; none for a user without one.
    std::optional<QString> userEmail = QStringLiteral("ann@example.com");
    QJsonArray projects;
    QHash<QByteArray, ScriptedReply> replies;

    ScriptedHttpServer server;

private:
    ScriptedReply answer(const RecordedRequest &request) const;
};

// The app's environment built on a scripted backend, preferences in a temporary folder and
// browsers that only record what they were asked to open. The web site is https://example.org.
//
//   AppFixture app;                  // or AppFixture app([](ScriptedBackend &b) { ... });
//   QVERIFY(app.signIn());
//   app.environment->windows()->showSettings();
class AppFixture
{
public:
    // configure shapes the backend before the auth manager's start-up requests reach it.
    // The fixture waits for the app's background work to finish before it goes.
    // shownApiBaseURL is the API URL the app shows (it talks to the scripted server whatever
    // it is).
    // Whether the fixture waits for the auth manager's start-up (the stored session read, the
    // providers loaded) before it is handed over, or hands it over at once, as the app starts.
    enum class Startup { Awaited, Running };

    explicit AppFixture(const std::function<void(ScriptedBackend &)> &configure = {},
                        const QUrl &shownApiBaseURL
                        = QUrl(QStringLiteral("https://api.example.net")),
                        Startup startup = Startup::Awaited);
    ~AppFixture();

    // Signs in as a user who typed the e-mailed code; false (with a warning) when that failed.
    bool signIn();

    // Runs the event loop until no projects load or sign-in operation is at work and no request
    // has arrived for a while: a task still waiting on a reply when the environment goes would
    // never resume.
    void settle();

    static QUrl webSiteURL() { return QUrl(QStringLiteral("https://example.org")); }
    static QUrl webAppURL() { return QUrl(QStringLiteral("https://example.org/app")); }

    ScriptedBackend backend;
    QTemporaryDir preferences;
    // What the providers' sign-ins and the web links opened.
    QList<QUrl> openedSignInPages;
    QList<QUrl> openedWebPages;
    std::unique_ptr<AppEnvironment> environment;
};

} // namespace TestSupport

/*
 * Builds the app's environment for tests on a scripted HTTP backend. ScriptedBackend answers every
 * request through answer(): a reply scripted for the path in replies wins, then the fixed auth and
 * REST answers built from its fields, else a 404. AppFixture runs the configure callback on the
 * backend before it builds the environment, so even the start-up requests see the test's settings.
 * It then optionally waits for the auth manager's start-up, and its destructor calls settle() so
 * that no task is still waiting on the server when the environment is destroyed.
 */
#include "support/AppFixture.h"

#include "accounts/WebAuthSession.h"
#include "backend/SecureStorage.h"
#include "projects/ProjectsStore.h"
#include "settings/SettingsStore.h"
#include "support/AwaitTask.h"
#include "support/TestSupport.h"

#include <QTest>
#include <algorithm>

namespace TestSupport {

ScriptedBackend::ScriptedBackend()
{
    // The responder reads the fields at the time each request arrives, so a field changed mid-test
    // shapes only the requests after it.
    server.setResponder([this](const RecordedRequest &request) { return answer(request); });
}

qsizetype ScriptedBackend::requestCount(const QByteArray &path) const
{
    return std::count_if(
        server.requests().cbegin(), server.requests().cend(),
        [&path](const RecordedRequest &request) { return request.path() == path; });
}

RecordedRequest ScriptedBackend::lastRequestTo(const QByteArray &path) const
{
    const auto &requests = server.requests();
    // Searches from the newest request backwards; a default RecordedRequest means the path was
    // never asked for.
    const auto found
        = std::find_if(requests.crbegin(), requests.crend(),
                       [&path](const RecordedRequest &request) { return request.path() == path; });
    return found == requests.crend() ? RecordedRequest() : *found;
}

AuthManager::Settings ScriptedBackend::authSettings() const
{
    return {server.url(), QStringLiteral("sb_publishable_test"),
            QUrl(QStringLiteral("stowy://login-callback"))};
}

ScriptedReply ScriptedBackend::answer(const RecordedRequest &request) const
{
    const QByteArray path = request.path();
    // A scripted reply overrides the default for its path, e.g. an error for "/auth/v1/otp" makes
    // sending the sign-in e-mail fail.
    if (replies.contains(path))
        return replies.value(path);
    if (path == "/auth/v1/settings")
        return ScriptedReply::json(
            200,
            QJsonObject{
                {"external", QJsonObject{{"email", true}, {"google", google}, {"apple", apple}}}});
    if (path == "/auth/v1/otp")
        return ScriptedReply::json(200, QJsonObject{});
    if (path == "/auth/v1/logout")
        return ScriptedReply::empty(204);
    // Verifying a code and refreshing a token both yield the same session of userId, whatever code
    // or refresh token was sent.
    if (path == "/auth/v1/verify" || path == "/auth/v1/token")
        return ScriptedReply::json(
            200, tokenReply(QString::fromLatin1(userId), QStringLiteral("access-1"), userEmail));
    if (path == "/rest/v1/projects")
        return ScriptedReply::json(200, projects);
    if (path == "/rest/v1/profiles")
        return ScriptedReply::json(200, QJsonArray{});
    // Any path not listed gets a 404 with a message, so an unexpected request shows up as a
    // failure rather than hanging.
    return ScriptedReply::json(404, QJsonObject{{"message", "not found"}});
}

AppFixture::AppFixture(const std::function<void(ScriptedBackend &)> &configure,
                       const QUrl &shownApiBaseURL, Startup startup)
{
    // Runs first, before the auth manager exists, because its start-up requests the provider
    // settings at once.
    if (configure)
        configure(backend);

    AppEnvironment::Parts parts;
    parts.settings = std::make_unique<SettingsStore>(
        std::make_unique<QSettings>(preferences.filePath(QStringLiteral("stowy.conf")),
                                    QSettings::IniFormat),
        LoginItem(preferences.filePath(QStringLiteral("autostart")),
                  QStringLiteral("/opt/stowy/bin/stowy")));
    // The notch is not what these tests look at; hidden, it draws nothing.
    parts.settings->setNotchEnabled(false);
    parts.auth = backend.authSettings();
    // Opening a provider's sign-in page only records the URL and reports success, so no browser
    // starts.
    parts.webAuth = std::make_unique<WebAuthSession>([this](const QUrl &url) {
        openedSignInPages.append(url);
        return true;
    });
    parts.about = {webSiteURL(), webAppURL(), shownApiBaseURL, QStringLiteral("2.3.0"),
                   QStringLiteral("45")};
    parts.openUrl = [this](const QUrl &url) { openedWebPages.append(url); };
    parts.outboxFolder = preferences.filePath(QStringLiteral("outbox"));
    environment = std::make_unique<AppEnvironment>(std::move(parts));

    // Awaited waits up to awaitTask's default of 20 seconds; a start-up that fails or times out
    // only warns and the fixture is still handed over.
    if (startup == Startup::Awaited && !awaitTask(environment->auth()->startupFinished()).succeeded())
        qWarning("the auth manager's start-up tasks did not finish");
}

AppFixture::~AppFixture()
{
    settle();
}

void AppFixture::settle()
{
    constexpr int quietChecksNeeded = 5;
    int quietChecks = 0;
    qsizetype requestsSeen = -1;
    // Settled means five checks in a row with nothing loading or signing in and the request count
    // unchanged. requestsSeen starts at -1, so the first check never counts: counts 3, 3, 3, 3, 3,
    // 3 reach five quiet checks on the sixth. Any new request resets the run. Gives up after 10
    // seconds with a warning.
    const bool settled = QTest::qWaitFor(
        [&] {
            const bool busy
                = environment->projects()->loading() || environment->auth()->isWorking();
            const qsizetype requests = backend.server.requests().size();
            quietChecks = !busy && requests == requestsSeen ? quietChecks + 1 : 0;
            requestsSeen = requests;
            return quietChecks >= quietChecksNeeded;
        },
        10000);
    if (!settled)
        qWarning("the app's background work did not settle");
}

bool AppFixture::signIn()
{
    AuthManager *auth = environment->auth();
    // Any code works because the scripted verify answer accepts it; a user without an address
    // signs in with a fixed one.
    const auto outcome = awaitTask(auth->verify(
        backend.userEmail.value_or(QStringLiteral("ann@example.com")), QStringLiteral("123456")));
    // Both must hold: the task can finish without an error and still leave no session.
    if (outcome.succeeded() && auth->isSignedIn())
        return true;
    qWarning("signing in failed: %s", qPrintable(auth->lastErrorText()));
    return false;
}

} // namespace TestSupport

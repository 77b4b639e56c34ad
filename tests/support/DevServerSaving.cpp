/*
 * Wires the app's real save path to a devserver fixture started in this process. The constructor
 * creates the auth manager, waits for its start-up, then builds the client, outbox, history,
 * removal and view model, each given pointers to the ones before it. signIn() takes the code from
 * the devserver's latest mail, and addProject() and itemsOnServer() talk to the server directly
 * with the dev secret.
 */
#include "support/DevServerSaving.h"

#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/SecureStorage.h"
#include "notch/NotchViewModel.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "outbox/SaveHistory.h"
#include "outbox/SaveRemoval.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"

namespace TestSupport {

using namespace DevServerTest;

DevServerSaving::DevServerSaving(const std::function<QUrl(const QUrl &)> &reach)
    : server(std::make_unique<DevServerFixture>())
    , dir(std::make_unique<QTemporaryDir>())
    , network(std::make_unique<QNetworkAccessManager>())
{
    // reach maps the server's URL to the address the app uses; the sign-in opener returns false,
    // so no browser is ever asked to open.
    auth = std::make_unique<AuthManager>(
        network.get(),
        AuthManager::Settings{reach ? reach(server->url()) : server->url(),
                              server->publishableKey(),
                              QUrl(QStringLiteral("stowy://login-callback"))},
        nullptr, std::make_unique<WebAuthSession>([](const QUrl &) { return false; }));
    // The start-up's outcome is not checked; the client is only built after it.
    awaitTask(auth->startupFinished());
    client = std::make_unique<StowyClient>(auth.get());
    outbox = std::make_unique<Outbox>(client.get(), auth.get(),
                                      OutboxStore::open(dir->filePath(QStringLiteral("stowy"))));
    history = std::make_unique<SaveHistory>(outbox.get());
    removal = std::make_unique<SaveRemoval>(history.get(), outbox.get(), auth.get());
    vm = std::make_unique<NotchViewModel>(client.get(), auth.get());
    vm->setOutbox(outbox.get());
    vm->setRemoval(removal.get());
}

// Resets in reverse order of creation, so each object goes before the ones it was given pointers
// to, and the server goes last.
DevServerSaving::~DevServerSaving()
{
    vm.reset();
    removal.reset();
    history.reset();
    outbox.reset();
    client.reset();
    auth.reset();
    network.reset();
    dir.reset();
    server.reset();
}

bool DevServerSaving::signIn(const QString &email)
{
    // Whether sending worked is only judged by whether the devserver holds a mail for the address.
    awaitTask(auth->sendSignInLink(email));
    const std::optional<DevServer::Mail> mail = server->latestMail(email);
    if (!mail)
        return false;
    awaitTask(auth->verify(email, mail->code));
    return auth->isSignedIn();
}

QString DevServerSaving::addProject(const QString &title)
{
    DevServerClient browser(server->url(), server->publishableKey(), server->devSecret());
    // Dereferences the session, so a user must be signed in first.
    const AuthSession session = *auth->session();
    browser.setBearer(session.access_token.toUtf8());
    return DevServerTest::addProject(browser, session.user.id, title);
}

QJsonArray DevServerSaving::itemsOnServer()
{
    DevServerClient browser(server->url(), server->publishableKey(), server->devSecret());
    return browser.get(QStringLiteral("/dev/items")).array();
}

} // namespace TestSupport

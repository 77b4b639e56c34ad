// The outbox as the app runs it, in a process of its own, for the test that kills it:
//   outbox_probe <API URL> <outbox folder> <e-mail> [file]
// It signs in with any code. With a file it drops it and saves it; without one it waits for the
// items left in the outbox to be saved after the sign-in. Exit status 0 when that happened.
#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/SecureStorage.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "saving/StowyClient.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QTimer>

namespace {

QCoro::Task<int> run(AuthManager &auth, Outbox &outbox, QString email, QString file)
{
    co_await auth.startupFinished();
    co_await auth.verify(email, QStringLiteral("123456"));
    if (!auth.isSignedIn())
        co_return 2;
    if (file.isEmpty())
        co_return -1; // the sign-in has started the waiting items
    const QList<qint64> ids = co_await outbox.accept(
        {Outbox::Item::file(file, MediaType::ofFile(QUrl::fromLocalFile(file)))}, std::nullopt);
    const DeliveryOutcome outcome = co_await outbox.deliver(ids.value(0));
    co_return outcome.result == DeliveryOutcome::Result::Saved ? 0 : 1;
}

QCoro::Task<> exitWith(QCoro::Task<int> running)
{
    const int status = co_await running;
    if (status >= 0)
        QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4)
        return 2;
    QNetworkAccessManager network;
    AuthManager auth(&network,
                     {QUrl(arguments.at(1)), QStringLiteral("sb_publishable_test"),
                      QUrl(QStringLiteral("stowy://login-callback"))},
                     nullptr, std::make_unique<WebAuthSession>([](const QUrl &) { return false; }));
    StowyClient client(&auth);
    Outbox outbox(&client, &auth, OutboxStore::open(arguments.at(2)));
    QObject::connect(&outbox, &Outbox::waitingItemsSettled, &app, [](int saved, int failed) {
        QCoreApplication::exit(saved == 1 && failed == 0 ? 0 : 1);
    });
    exitWith(run(auth, outbox, arguments.at(3), arguments.value(4)));
    QTimer::singleShot(25000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}

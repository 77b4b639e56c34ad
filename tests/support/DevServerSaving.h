#pragma once

#include "devserver/DevServerFixture.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class AuthManager;
class NotchViewModel;
class Outbox;
class SaveHistory;
class SaveRemoval;
class StowyClient;

namespace TestSupport {

// The app's save path against a stowy-devserver in the test's process: an auth manager, the save
// client, an outbox on disk with its history of saves and their removal, and the notch's view
// model that saves drops through it. Secrets stay
// in memory. Members go in reverse order of creation.
class DevServerSaving
{
public:
    // reach, when given, makes the address the app uses from the server's own (a proxy's, for
    // faults on the way).
    explicit DevServerSaving(const std::function<QUrl(const QUrl &)> &reach = {});
    ~DevServerSaving();

    // Signs in with the code of the e-mail the devserver sends; whether that worked.
    bool signIn(const QString &email = QStringLiteral("ann@example.com"));
    // A project of the signed-in user's, made as the web app makes it; its id, empty on failure.
    QString addProject(const QString &title);
    // Every item the devserver holds, as its /dev/items gives them.
    QJsonArray itemsOnServer();

    std::unique_ptr<DevServerTest::DevServerFixture> server;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<StowyClient> client;
    std::unique_ptr<Outbox> outbox;
    std::unique_ptr<SaveHistory> history;
    std::unique_ptr<SaveRemoval> removal;
    std::unique_ptr<NotchViewModel> vm;
};

} // namespace TestSupport

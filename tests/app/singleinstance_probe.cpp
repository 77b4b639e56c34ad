// A process that claims the single instance the way the app does, for the hand-over test:
//   singleinstance_probe <socket dir> [url...]
// It prints its role; as the primary it prints every URL it receives, or "reopened" and the
// activation token of a hand-over without URLs, and exits after the first hand-over.
#include "handover/SingleInstance.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv)
{
    const QByteArray activationToken = SingleInstance::takeActivationToken();
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    QList<QUrl> urls;
    for (const QString &argument : arguments.mid(2))
        urls.append(QUrl(argument));

    SingleInstance instance(arguments.at(1));
    const SingleInstance::Role role = instance.claim(urls, activationToken);
    const char *roleName = role == SingleInstance::Role::Primary ? "primary"
        : role == SingleInstance::Role::HandedOver               ? "handed-over"
                                                                 : "alone";
    std::printf("%s\n", roleName);
    std::fflush(stdout);
    if (role != SingleInstance::Role::Primary)
        return 0;

    QObject::connect(&instance, &SingleInstance::urlsReceived, &app,
                     [](const QList<QUrl> &received) {
                         for (const QUrl &url : received)
                             std::printf("received %s\n", url.toEncoded().constData());
                         std::fflush(stdout);
                         QCoreApplication::exit(0);
                     });
    QObject::connect(&instance, &SingleInstance::reopened, &app, [](const QByteArray &token) {
        std::printf("reopened %s\n", token.constData());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}

// Moves mutter's pointer and presses its buttons through its remote desktop interface on the
// session bus, for tests that drag from native Wayland programs (which no X11 tool reaches):
//   remotedesktop < commands
// Commands, one a line: "move DX DY" (relative, in pixels; the pointer stops at the monitor's
// edges), "press", "release", "wait MS". It prints "ready" once its session has started and
// "done" after each command; the session ends with the program.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr int leftButton = 0x110; // BTN_LEFT of the Linux input codes

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface remoteDesktop(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                 QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                 QStringLiteral("org.gnome.Mutter.RemoteDesktop"), bus);
    const QDBusReply<QDBusObjectPath> created = remoteDesktop.call(QStringLiteral("CreateSession"));
    if (!created.isValid()) {
        std::fprintf(stderr, "no remote desktop session: %s\n",
                     qPrintable(created.error().message()));
        return 1;
    }
    auto session = std::make_unique<QDBusInterface>(
        QStringLiteral("org.gnome.Mutter.RemoteDesktop"), created.value().path(),
        QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), bus);
    if (const QDBusMessage started = session->call(QStringLiteral("Start"));
        started.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "the session did not start: %s\n",
                     qPrintable(started.errorMessage()));
        return 1;
    }
    say("ready");

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream commands(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        QString line;
        if (!commands.readLineInto(&line)) {
            session->call(QStringLiteral("Stop"));
            app.quit();
            return;
        }
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QDBusMessage reply;
        if (words.value(0) == QLatin1String("move") && words.size() == 3)
            reply = session->call(QStringLiteral("NotifyPointerMotionRelative"),
                                  words.at(1).toDouble(), words.at(2).toDouble());
        else if (words.value(0) == QLatin1String("press"))
            reply = session->call(QStringLiteral("NotifyPointerButton"), leftButton, true);
        else if (words.value(0) == QLatin1String("release"))
            reply = session->call(QStringLiteral("NotifyPointerButton"), leftButton, false);
        else if (words.value(0) == QLatin1String("wait"))
            QThread::msleep(words.value(1).toULong());
        if (reply.type() == QDBusMessage::ErrorMessage)
            std::fprintf(stderr, "%s: %s\n", qPrintable(line), qPrintable(reply.errorMessage()));
        say("done");
    });
    return app.exec();
}

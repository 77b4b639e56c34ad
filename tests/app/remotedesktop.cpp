// Moves mutter's pointer and presses its buttons through its remote desktop interface on the
// session bus, for tests that drag from native Wayland programs (which no X11 tool reaches) and
// click where the compositor must see it (it gives the keyboard to the window clicked). Keys are
// left to XTest: mutter's virtual keyboard brings a keymap XWayland cannot take, and the focus
// goes.
//   remotedesktop < commands
// Commands, one a line: "move DX DY" (relative, in pixels; the pointer stops at the monitor's
// edges), "press", "release", "wait MS". It prints "ready" once its session has started and
// "done" after each command; the session ends with the program.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSocketNotifier>
#include <QThread>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int leftButton = 0x110; // BTN_LEFT of the Linux input codes
const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// Calls method of mutter's remote desktop (plain messages: an interface proxy would keep what it
// learns of the interface to the end of the process).
QDBusMessage call(const QString &path, const QString &interface, const QString &method,
                  const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDBusMessage created = call(QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service,
                                      QStringLiteral("CreateSession"));
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        std::fprintf(stderr, "no remote desktop session: %s\n",
                     qPrintable(created.errorMessage()));
        return 1;
    }
    const QString session = created.arguments().constFirst().value<QDBusObjectPath>().path();
    const QString sessionInterface = service + QStringLiteral(".Session");
    const auto onSession = [&](const QString &method, const QVariantList &arguments = {}) {
        return call(session, sessionInterface, method, arguments);
    };
    if (const QDBusMessage started = onSession(QStringLiteral("Start"));
        started.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "the session did not start: %s\n",
                     qPrintable(started.errorMessage()));
        return 1;
    }
    say("ready");

    // Commands are read as they come (a stdio stream would wait for a full buffer).
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    const auto run = [&](const QString &line) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QDBusMessage reply;
        if (words.value(0) == QLatin1String("move") && words.size() == 3)
            reply = onSession(QStringLiteral("NotifyPointerMotionRelative"),
                              {words.at(1).toDouble(), words.at(2).toDouble()});
        else if (words.value(0) == QLatin1String("press"))
            reply = onSession(QStringLiteral("NotifyPointerButton"), {leftButton, true});
        else if (words.value(0) == QLatin1String("release"))
            reply = onSession(QStringLiteral("NotifyPointerButton"), {leftButton, false});
        else if (words.value(0) == QLatin1String("wait"))
            QThread::msleep(words.value(1).toULong());
        if (reply.type() == QDBusMessage::ErrorMessage)
            std::fprintf(stderr, "%s: %s\n", qPrintable(line), qPrintable(reply.errorMessage()));
        say("done");
    };
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            onSession(QStringLiteral("Stop"));
            app.quit();
            return;
        }
        pending.append(buffer, count);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            run(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    });
    return app.exec();
}

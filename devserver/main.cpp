/*
 * Starts the development server from the command line. It parses options on top of build defaults,
 * turns SIGINT and SIGTERM into a clean event-loop exit, starts listening, and optionally writes
 * the chosen port to a file. The signal hookup is installed before the server starts, so a signal
 * during startup already leads to quit.
 */
#include "BuildConfig.h"
#include "devserver/Clock.h"
#include "devserver/CommandLine.h"
#include "devserver/Console.h"
#include "devserver/Server.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    // Only write() is used, since it may be called from a signal handler. The byte wakes the
    // notifier in the event loop, which then calls quit.
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so the database is closed cleanly.
void quitOnTerminationSignals(QCoreApplication &app)
{
    // When the socket pair cannot be made, no handler is installed and the signals keep their
    // default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool writePortFile(const QString &path, quint16 port)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit. A reader
    // waiting for the port never sees a half-written file. The file holds, for example, "54321\n".
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(port) + '\n') > 0
        && file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("stowy-devserver"));

    DevServer::ServerOptions defaults;
    defaults.port = STOWY_DEVSERVER_DEFAULT_PORT;
    // The build's publishable key, so that a plain build of the app talks to this server.
    defaults.publishableKey = QString::fromUtf8(BuildConfig::publishableKey);
    defaults.dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/stowy-devserver");

    QStringList warnings;
    const auto parsed
        = DevServer::parseCommandLine(QCoreApplication::arguments(), defaults, &warnings);
    if (const auto *exit = std::get_if<DevServer::CommandLineExit>(&parsed)) {
        // Help and version output, with exit code 0, go to standard output. Parse errors go to
        // standard error with their own exit code.
        std::fputs(qPrintable(exit->text + u'\n'), exit->exitCode == 0 ? stdout : stderr);
        return exit->exitCode;
    }
    for (const QString &warning : std::as_const(warnings))
        std::fputs(qPrintable(warning + u'\n'), stderr);
    const DevServer::ServerOptions &options = std::get<DevServer::ServerOptions>(parsed);

    quitOnTerminationSignals(app);
    DevServer::Server server(options, DevServer::Clock::system());
    QString error;
    if (!server.start(&error)) {
        std::fputs(qPrintable(QStringLiteral("stowy-devserver: ") + error + u'\n'), stderr);
        return 1;
    }
    // The file is written only after start succeeds, so server.port() is the real port even when 0
    // asked for a free one.
    if (!options.portFile.isEmpty() && !writePortFile(options.portFile, server.port())) {
        std::fputs("stowy-devserver: cannot write the port file\n", stderr);
        return 1;
    }
    DevServer::printLine(QStringLiteral("stowy-devserver: listening on %1 (data in %2)")
                             .arg(server.url().toString(), options.dataDir));
    return app.exec();
}

// A later start of the app handing URLs to the running one, for the sign-in tests. It reads the
// URLs from standard input, one a line, so that they may be longer than a command line allows:
//   callback_sender <socket dir>        hands the URLs over as the app does
//   callback_sender <socket dir> --raw  writes standard input to the socket unchanged
// It prints "handed-over" when a running instance took them.
#include "handover/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <cstdio>

namespace {

bool writeRaw(const QString &socketPath, const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000))
        return false;
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10000)) { }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(10000);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QByteArray bytes = input.readAll();

    SingleInstance instance(arguments.at(1));
    bool handedOver = false;
    if (arguments.value(2) == QLatin1String("--raw")) {
        handedOver = writeRaw(instance.socketPath(), bytes);
    } else {
        QList<QUrl> urls;
        for (const QByteArray &line : bytes.split('\n')) {
            if (!line.isEmpty())
                urls.append(QUrl(QString::fromUtf8(line)));
        }
        handedOver = instance.claim(urls) == SingleInstance::Role::HandedOver;
    }
    std::printf("%s\n", handedOver ? "handed-over" : "not-handed-over");
    return handedOver ? 0 : 1;
}

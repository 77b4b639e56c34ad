// Saves a part of KWin's screen as a PNG picture, through KWin's screenshot interface on the
// session bus (programs may read the screen of a Wayland session only so; KWin lets any caller
// do it when its permission checks are off):
//   kwinscreenshot X Y WIDTH HEIGHT FILE.png
// Exits 1 when KWin refuses or answers with something that is not a picture.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int failWith(const QString &message)
{
    std::fprintf(stderr, "kwinscreenshot: %s\n", qPrintable(message));
    return 1;
}

// All KWin writes into the pipe; it closes its end once the picture is written.
QByteArray readAll(int fd)
{
    QFile pipe;
    if (!pipe.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return {};
    return pipe.readAll();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6)
        return failWith(QStringLiteral("usage: kwinscreenshot X Y WIDTH HEIGHT FILE.png"));
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return failWith(QStringLiteral("no pipe"));
    QDBusMessage reply;
    {
        // The message holds a copy of the pipe's writing end: it must be gone before the reading,
        // or the pipe never ends.
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureArea"));
        message.setArguments({arguments.at(1).toInt(), arguments.at(2).toInt(),
                              arguments.at(3).toUInt(), arguments.at(4).toUInt(),
                              QVariantMap{{QStringLiteral("include-cursor"), false}},
                              QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))});
        close(ends[1]);
        reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 10000);
    }
    if (reply.type() != QDBusMessage::ReplyMessage) {
        close(ends[0]);
        return failWith(reply.errorMessage());
    }
    const QVariantMap result = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const QByteArray pixels = readAll(ends[0]);
    const int width = result.value(QStringLiteral("width")).toInt();
    const int height = result.value(QStringLiteral("height")).toInt();
    const int stride = result.value(QStringLiteral("stride")).toInt();
    const auto format = QImage::Format(result.value(QStringLiteral("format")).toInt());
    if (result.value(QStringLiteral("type")).toString() != QLatin1String("raw") || width <= 0
        || height <= 0 || pixels.size() < qsizetype(stride) * height)
        return failWith(QStringLiteral("KWin sent no picture"));
    const QImage picture(reinterpret_cast<const uchar *>(pixels.constData()), width, height, stride,
                         format);
    if (!picture.copy().save(arguments.at(5)))
        return failWith(QStringLiteral("cannot write ") + arguments.at(5));
    return 0;
}

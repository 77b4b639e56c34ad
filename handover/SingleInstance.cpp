#include "handover/SingleInstance.h"

#include "common/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int writeTimeoutMs = 5000;

void refuse(QLocalSocket *socket, const QString &why)
{
    stowyLog(QStringLiteral("refused a message on the single-instance channel: ") + why);
    // Its end is no news: no second log line.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

// A folder is safe for the socket when it is a real folder (not a link), owned by this user and
// not writable or readable by anyone else.
bool isPrivateFolder(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

SingleInstance::SingleInstance(QString socketDir, QObject *parent)
    : QObject(parent)
    , m_socketDir(std::move(socketDir))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketDir()
{
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty())
        return QFile::decodeName(runtimeDir);
    // Never a folder others can write to, such as the temporary one, where another user could
    // take the name first (Qt's runtime location falls back to one there): the user's cache.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/stowy");
}

QString SingleInstance::socketPath() const
{
    return m_socketDir + QLatin1String("/stowy.sock");
}

bool SingleInstance::prepareSocketDir() const
{
    if (!QFileInfo::exists(m_socketDir)) {
        // Owner-only from the start: never a moment open to others.
        QDir().mkpath(QFileInfo(m_socketDir).absolutePath());
        ::mkdir(QFile::encodeName(m_socketDir).constData(), 0700);
    }
    return isPrivateFolder(m_socketDir);
}

QByteArray SingleInstance::takeActivationToken()
{
    QByteArray token;
    for (const char *name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        if (token.isEmpty())
            token = qgetenv(name).trimmed();
        qunsetenv(name);
    }
    // One line of the hand-over carries it.
    return token.contains('\n') ? QByteArray() : token;
}

SingleInstance::Role SingleInstance::claim(const QList<QUrl> &urls,
                                           const QByteArray &activationToken,
                                           const QList<QUrl> &itemsToSave)
{
    // Files opened with the app are offered for saving without bringing a window up; the sender
    // does not wait for how they end.
    const auto handAllOver = [&]() {
        bool handed = true;
        if (!itemsToSave.isEmpty())
            handed = this->handOver(
                Handover::encode(Handover::SaveRequest::ofOpenedFiles(itemsToSave)));
        if (handed && (!urls.isEmpty() || itemsToSave.isEmpty()))
            handed = this->handOver(Handover::encode(Handover::OpenRequest{urls, activationToken}));
        return handed;
    };

    if (!prepareSocketDir()) {
        stowyLog(QStringLiteral("the folder for the single-instance socket is not private; "
                                "running without URL hand-over"));
        return Role::Alone;
    }

    // Two starts at the same moment must not both decide to listen.
    QLockFile lock(m_socketDir + QLatin1String("/stowy.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(connectTimeoutMs * 5))
        return handAllOver() ? Role::HandedOver : Role::Alone;

    if (handAllOver())
        return Role::HandedOver;
    return listen() ? Role::Primary : Role::Alone;
}

bool SingleInstance::handOver(const QByteArray &message) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(writeTimeoutMs))
            break;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(writeTimeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    // A socket file left by a process that died answers no connection; clear it.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        stowyLog(QStringLiteral("cannot listen for URL hand-over: ") + m_server->errorString());
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(Handover::maxMessageSize + 1);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        // A sender that leaves without a whole message, or before its answer, is let go.
        connect(socket, &QLocalSocket::disconnected, socket, [socket] {
            if (socket->bytesAvailable() > 0)
                stowyLog(QStringLiteral("refused a message on the single-instance channel: it "
                                        "ended before its line break"));
            socket->deleteLater();
        });
        readMessage(socket);
    }
}

// Each connection carries one message, one line long.
void SingleInstance::readMessage(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > Handover::maxMessageSize)
            refuse(socket, QStringLiteral("larger than %1 bytes").arg(Handover::maxMessageSize));
        return;
    }
    const QByteArray line = socket->readLine(Handover::maxMessageSize + 1);
    // Nothing more is read from it; only an answer goes back.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    QString why;
    const std::optional<Handover::Request> request = Handover::decodeRequest(line, &why);
    if (!request)
        refuse(socket, why);
    else
        dispatch(*request, socket);
}

void SingleInstance::dispatch(const Handover::Request &request, QLocalSocket *socket)
{
    if (const auto *open = std::get_if<Handover::OpenRequest>(&request)) {
        socket->disconnectFromServer();
        if (open->urls.isEmpty())
            Q_EMIT reopened(open->activationToken);
        else
            Q_EMIT urlsReceived(open->urls);
        return;
    }
    const QPointer<QLocalSocket> sender(socket);
    // While the answer is awaited, the sender may ask to cancel; nothing else is read.
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        while (socket->canReadLine()) {
            if (Handover::isCancel(socket->readLine(Handover::maxMessageSize + 1)))
                Q_EMIT saveCancelRequested();
        }
        if (socket->bytesAvailable() > Handover::maxMessageSize)
            refuse(socket, QStringLiteral("larger than %1 bytes").arg(Handover::maxMessageSize));
    });
    const auto connected
        = [sender] { return sender && sender->state() == QLocalSocket::ConnectedState; };
    Q_EMIT saveRequested(
        std::get<Handover::SaveRequest>(request),
        [sender, connected](const Handover::SaveReply &reply) {
            if (!connected())
                return;
            sender->write(Handover::encode(reply));
            sender->disconnectFromServer();
        },
        [sender, connected](const Handover::SaveProgress &progress) {
            if (connected())
                sender->write(Handover::encode(progress));
        });
}

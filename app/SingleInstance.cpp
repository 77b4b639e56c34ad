#include "app/SingleInstance.h"

#include "common/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int connectTimeoutMs = 1000;
// A hand-over is the URLs, one a line, and at most one line of this prefix and the token. A URL
// line never holds a space, so it cannot be taken for it.
constexpr char tokenLinePrefix[] = "activation-token ";
constexpr int writeTimeoutMs = 5000;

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
    return QDir::tempPath() + QStringLiteral("/stowy-%1").arg(::geteuid());
}

QString SingleInstance::socketPath() const
{
    return m_socketDir + QLatin1String("/stowy.sock");
}

bool SingleInstance::prepareSocketDir() const
{
    if (!QFileInfo::exists(m_socketDir)) {
        QDir().mkpath(m_socketDir);
        QFile::setPermissions(m_socketDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
                                           const QByteArray &activationToken)
{
    if (!prepareSocketDir()) {
        stowyLog(QStringLiteral("the folder for the single-instance socket is not private; "
                                "running without URL hand-over"));
        return Role::Alone;
    }

    // Two starts at the same moment must not both decide to listen.
    QLockFile lock(m_socketDir + QLatin1String("/stowy.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(connectTimeoutMs * 5))
        return handOver(urls, activationToken) ? Role::HandedOver : Role::Alone;

    if (handOver(urls, activationToken))
        return Role::HandedOver;
    return listen() ? Role::Primary : Role::Alone;
}

bool SingleInstance::handOver(const QList<QUrl> &urls, const QByteArray &activationToken) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    QByteArray message;
    if (!activationToken.isEmpty() && !activationToken.contains('\n'))
        message += tokenLinePrefix + activationToken + '\n';
    for (const QUrl &url : urls) {
        message += url.toEncoded();
        message += '\n';
    }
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
        socket->setReadBufferSize(maxMessageSize + 1);
        auto finish = [this, socket]() {
            const QByteArray message = socket->readAll();
            socket->deleteLater();
            if (message.size() > maxMessageSize)
                return;
            QList<QUrl> urls;
            QByteArray activationToken;
            for (const QByteArray &line : message.split('\n')) {
                if (line.startsWith(tokenLinePrefix))
                    activationToken = line.mid(qsizetype(sizeof(tokenLinePrefix)) - 1);
                else if (!line.isEmpty())
                    urls.append(QUrl::fromEncoded(line));
            }
            if (urls.isEmpty())
                Q_EMIT reopened(activationToken);
            else
                Q_EMIT urlsReceived(urls);
        };
        connect(socket, &QLocalSocket::readyRead, socket, [socket]() {
            // Oversized messages are dropped whole.
            if (socket->bytesAvailable() > maxMessageSize)
                socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, finish);
        if (socket->state() == QLocalSocket::UnconnectedState)
            finish();
    }
}

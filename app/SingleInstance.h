#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;

// One running instance per user. The first instance listens on a local socket that only its
// user can reach; a later start hands its URLs, or with none its wish to be brought up, to it
// and exits. The later start's activation token (startup notification) goes along, so that the
// window the first brings up may come to the front.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // socketDir holds the socket; it must be owned by this user and closed to others.
    explicit SingleInstance(QString socketDir = defaultSocketDir(), QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        Primary, // this process listens and receives other starts' URLs
        HandedOver, // another instance runs and took the URLs
        Alone, // no safe socket folder: run on without hand-over
    };

    // Hands urls and activationToken to a running instance, or becomes the one that listens.
    Role claim(const QList<QUrl> &urls, const QByteArray &activationToken = QByteArray());

    // The token the desktop gave this start to bring a window to the front (DESKTOP_STARTUP_ID,
    // else XDG_ACTIVATION_TOKEN), taken out of the environment so that no program this process
    // starts uses it again. Call before the QGuiApplication is made: it takes it too.
    static QByteArray takeActivationToken();

    QString socketPath() const;

    // $XDG_RUNTIME_DIR when it is set, else a "stowy-<uid>" folder in the temporary folder.
    static QString defaultSocketDir();

    // Largest hand-over accepted from one connection.
    static constexpr qint64 maxMessageSize = 8 * 1024 * 1024;

Q_SIGNALS:
    // The URLs one later start handed over, in their order.
    void urlsReceived(const QList<QUrl> &urls);
    // A later start without URLs: the user opened the app again.
    void reopened(const QByteArray &activationToken);

private:
    bool prepareSocketDir() const;
    bool handOver(const QList<QUrl> &urls, const QByteArray &activationToken) const;
    bool listen();
    void acceptConnection();

    QString m_socketDir;
    QLocalServer *m_server = nullptr;
};

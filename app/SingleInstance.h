#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;

// One running instance per user. The first instance listens on a local socket that only its
// user can reach; a later start hands its URLs to it and exits.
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

    // Hands urls to a running instance, or becomes the one that listens.
    Role claim(const QList<QUrl> &urls);

    QString socketPath() const;

    // $XDG_RUNTIME_DIR when it is set, else a "stowy-<uid>" folder in the temporary folder.
    static QString defaultSocketDir();

    // Largest hand-over accepted from one connection.
    static constexpr qint64 maxMessageSize = 8 * 1024 * 1024;

Q_SIGNALS:
    // The URLs one later start handed over, in their order.
    void urlsReceived(const QList<QUrl> &urls);

private:
    bool prepareSocketDir() const;
    bool handOver(const QList<QUrl> &urls) const;
    bool listen();
    void acceptConnection();

    QString m_socketDir;
    QLocalServer *m_server = nullptr;
};

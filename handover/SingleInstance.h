#pragma once

#include "handover/HandoverMessage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;
class QLocalSocket;

// One running instance per user. The first instance listens on a local socket that only its
// user can reach; a later start hands its URLs, or with none its wish to be brought up, to it
// and exits. The later start's activation token (startup notification) goes along, so that the
// window the first brings up may come to the front. `stowy save` and a start with files to save
// send items to save, and the first answers with how each ended.
//
// Each connection carries one message (handover/HandoverMessage.h); what does not read as one,
// or is larger than Handover::maxMessageSize, is refused with one log line.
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

    // Hands urls and activationToken, and the files of itemsToSave (which the user is asked
    // about before they are saved), to a running instance, or becomes the one that listens.
    // With items to save and no URLs, no window is brought up.
    Role claim(const QList<QUrl> &urls, const QByteArray &activationToken = QByteArray(),
               const QList<QUrl> &itemsToSave = {});

    // The token the desktop gave this start to bring a window to the front (DESKTOP_STARTUP_ID,
    // else XDG_ACTIVATION_TOKEN), taken out of the environment so that no program this process
    // starts uses it again. Call before the QGuiApplication is made: it takes it too.
    static QByteArray takeActivationToken();

    QString socketPath() const;
    // Makes the socket's folder when it is missing; whether it is private to this user. Only
    // then is the socket trusted, by either end.
    bool prepareSocketDir() const;

    // $XDG_RUNTIME_DIR when it is set, else "stowy" in the user's cache folder ($XDG_CACHE_HOME,
    // or ~/.cache); never a folder shared with other users.
    static QString defaultSocketDir();

Q_SIGNALS:
    // The URLs one later start handed over, in their order.
    void urlsReceived(const QList<QUrl> &urls);
    // A later start without URLs: the user opened the app again.
    void reopened(const QByteArray &activationToken);
    // Items to save; reply is to be called once with how they ended (the answer is lost when its
    // sender has gone), progress as often as the file being sent moves on.
    void saveRequested(const Handover::SaveRequest &request, const Handover::Reply &reply,
                       const Handover::ProgressReport &progress);
    // The sender of a save that is still waiting for its answer asks to stop it.
    void saveCancelRequested();

private:
    bool handOver(const QByteArray &message) const;
    bool listen();
    void acceptConnection();
    void readMessage(QLocalSocket *socket);
    void dispatch(const Handover::Request &request, QLocalSocket *socket);

    QString m_socketDir;
    QLocalServer *m_server = nullptr;
};

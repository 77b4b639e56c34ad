#pragma once

#include "outbox/OutboxEntry.h"
#include "outbox/RetrySchedule.h"
#include "outbox/TransferProgress.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class AuthManager;
class OutboxStore;
class StowyClient;
class UploadControl;

// Keeps every item of an accepted drop until it is saved. Items are written to the store before
// anything is sent; an attempt that fails for a reason that may pass (no network, a time-out, a
// server error, a session that cannot be used now) leaves the item waiting for a later attempt,
// and one that fails for good ends it with its reason. Waiting items are tried again on a
// backoff, at once when the network comes back, when their user signs in, and on demand.
//
// Items belong to the user who dropped them and are only ever sent under that user's session.
// Every attempt writes the same object and rows (or looks a link up first), so an attempt
// repeated after a lost reply saves nothing twice.
//
// Without a store (the data folder cannot be written) items are held in memory and get one
// attempt, as a save without the outbox would.
class Outbox : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY waitingCountChanged)

public:
    // One thing to save as the outbox takes it.
    struct Item
    {
        OutboxEntry::Kind kind = OutboxEntry::Kind::File;
        QString text; // a file's local path, or a link's text
        MediaType type; // files
        QByteArray png; // pictures

        static Item file(QString path, MediaType type);
        static Item link(QString text);
        static Item picture(QByteArray png);
    };

    struct Options
    {
        RetrySchedule schedule;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // Where programs leave files that they delete soon (browsers the pictures they hand
        // over): a file dropped from in there is copied into the outbox as the drop is taken.
        QStringList temporaryFolders = defaultTemporaryFolders();
    };

    // The system's temporary folders: Qt's, $TMPDIR, /tmp and /var/tmp.
    static QStringList defaultTemporaryFolders();

    // store may be null (nothing is kept on disk). client and auth must outlive the outbox.
    Outbox(StowyClient *client, AuthManager *auth, std::unique_ptr<OutboxStore> store,
           Options options, QObject *parent = nullptr);
    Outbox(StowyClient *client, AuthManager *auth, std::unique_ptr<OutboxStore> store,
           QObject *parent = nullptr);
    ~Outbox() override;

    bool keepsOnDisk() const { return m_store != nullptr; }
    // The store on disk, or nullptr; what else is kept in its database lives as long as it.
    OutboxStore *store() const { return m_store.get(); }
    // The signed-in user's id in the outbox's form (lower case, without braces).
    std::optional<QString> signedInUserId() const;
    // Where the items other saves are known by come from: a link whose save cannot say which
    // item it made never takes one of them for its own.
    void setKnownItemIds(std::function<QSet<QString>()> knownItemIds);

    // Records the items of one drop for the signed-in user, in one write, and gives their ids in
    // order. Pictures are written to disk first, off the main thread.
    QCoro::Task<QList<qint64>> accept(QList<Item> items, std::optional<QString> projectId);
    // Makes one attempt to save the entry now (unless one is under way already).
    QCoro::Task<DeliveryOutcome> deliver(qint64 id);

    // The signed-in user's items that wait.
    int waitingCount() const { return m_waitingCount; }
    // Tries every waiting item of the signed-in user now.
    void retryNow();
    // Removes the signed-in user's waiting items, and whatever the outbox kept for them.
    void discardWaiting();
    // Removes one of the signed-in user's items that waits and is not being sent; false when it
    // is not there to discard (saved, failed, under way or another user's).
    bool discard(qint64 id);
    // The network is back: waiting items are tried at once.
    void networkAvailable();
    // Stops the item's save: an upload under way is aborted and ended on the server, and the
    // item leaves the outbox. Its delivery ends as failed with the reason "Cancelled".
    void cancel(qint64 id);
    // Whether an item is being sent now.
    bool isSending() const { return !m_inFlight.isEmpty(); }
    // How far the file being sent has got (nothing known between files).
    TransferProgress transfer() const { return m_transfer; }
    // Cancels the items being sent and those of drops still to be sent.
    void cancelSending();

Q_SIGNALS:
    void waitingCountChanged();
    // Items that had to wait have since been saved or have failed for good; reason is the first
    // failure's.
    void waitingItemsSettled(int saved, int failed, const QString &reason);
    // The item's file is on its way: sentBytes of totalBytes are out (never going back).
    void uploadProgressed(qint64 id, qint64 sentBytes, qint64 totalBytes);
    // isSending() or transfer() changed.
    void sendingChanged();
    // Entries of a drop have been recorded (with their ids).
    void entriesAccepted(const QList<OutboxEntry> &entries);
    // An attempt to deliver an entry has ended.
    void entryDelivered(qint64 id, const DeliveryOutcome &outcome);
    // Waiting entries were discarded unsent.
    void entriesDiscarded(const QList<qint64> &ids);

private:
    std::optional<OutboxEntry> entry(qint64 id) const;
    void store(const OutboxEntry &entry);
    void forget(const OutboxEntry &entry);
    // Sends one attempt of entry and answers its item's id (empty for a link whose item is not
    // known). repeatedLink: an earlier attempt of the link may have reached the server.
    QCoro::Task<QString> send(OutboxEntry entry, bool repeatedLink, UploadControl *control);
    // An upload control for the entry's attempt that keeps its resume point with the entry.
    std::unique_ptr<UploadControl> followUpload(OutboxEntry &entry);
    QCoro::Task<DeliveryOutcome> keepWaiting(OutboxEntry entry, QString reason, bool offline);
    QCoro::Task<> runWaiting(bool dueOnly);
    void scheduleNextAttempt();
    void followSession();
    void refreshWaitingCount();
    void setInFlight(qint64 id, bool inFlight);
    QCoro::Task<DeliveryOutcome> deliverOnce(qint64 id);

    QPointer<StowyClient> m_client;
    QPointer<AuthManager> m_auth;
    std::unique_ptr<OutboxStore> m_store;
    const Options m_options;
    // Entries that could not be written to disk, by their (negative) ids.
    QHash<qint64, OutboxEntry> m_unkept;
    qint64 m_nextUnkeptId = -1;
    QSet<qint64> m_inFlight;
    // The uploads of the items in flight, for cancel().
    QHash<qint64, QPointer<UploadControl>> m_uploads;
    TransferProgress m_transfer;
    // Items cancelled before their delivery began: it ends as cancelled.
    QSet<qint64> m_cancelledEarly;
    // Accepted by a drop whose run has not tried them yet: that run does.
    QSet<qint64> m_heldByDrops;
    QTimer m_retryTimer;
    std::function<QSet<QString>()> m_knownItemIds;
    std::optional<QString> m_userId;
    int m_waitingCount = 0;
    bool m_running = false;
    // A run was asked for while one was going on: what it should do once that one ends.
    std::optional<bool> m_rerunDueOnly;
};

#pragma once

#include "outbox/RetrySchedule.h"
#include "outbox/SaveRecord.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>

class AuthManager;
class Outbox;
class SaveHistory;

// How a removal of one or more saves ended.
struct RemovalOutcome
{
    int removed = 0;
    int failed = 0;
    int waiting = 0; // to be tried again later
    QString reason; // the first failure's, or the first wait's

    RemovalOutcome &operator+=(const RemovalOutcome &other);
};

// Takes saves back: for an item that was saved, its filing in "project_items", its "items" row
// and its object in the bucket "uploads" are deleted (a link's item is looked up first, as a
// repeated link save looks for it); an item still waiting in the outbox is discarded there
// instead, unsent. What is gone already (no row, no object) counts as removed.
//
// Removals follow the outbox's rules: one that fails for a reason that may pass waits and is
// tried again on the outbox's backoff, when its user signs in and on demand; one that fails for
// good leaves the save as it was and says why. A save is never being removed twice at once, and
// only under the session of the user who saved it.
class SaveRemoval : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        RetrySchedule schedule;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    // history, outbox and auth must outlive the removal.
    SaveRemoval(SaveHistory *history, Outbox *outbox, AuthManager *auth, Options options,
                QObject *parent = nullptr);
    SaveRemoval(SaveHistory *history, Outbox *outbox, AuthManager *auth, QObject *parent = nullptr);

    // Removes what the drop of those outbox entries saved, and nothing else.
    QCoro::Task<RemovalOutcome> undoDrop(QList<qint64> entryIds);
    // Removes the saves of those history records.
    QCoro::Task<RemovalOutcome> remove(QList<qint64> recordIds);
    // Tries every removal that waits now.
    void retryWaiting();

private:
    QCoro::Task<RemovalOutcome> removeRecord(qint64 recordId);
    QCoro::Task<> removeFromBackend(SaveRecord &record);
    QCoro::Task<> runWaiting(bool dueOnly);
    void scheduleNextAttempt();

    QPointer<SaveHistory> m_history;
    QPointer<Outbox> m_outbox;
    QPointer<AuthManager> m_auth;
    const Options m_options;
    QSet<qint64> m_inFlight;
    QTimer m_retryTimer;
};

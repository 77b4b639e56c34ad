/*
 * Takes saves back one record at a time: remove walks the ids, removeRecord chooses by the
 * record's outcome whether to count it, discard it from the outbox or delete it from the backend
 * through removeFromBackend, and writes the result into the history. A removal that fails for a
 * passing reason marks the record Removing with a backoff time; scheduleNextAttempt arms a
 * single-shot timer for the earliest one, and runWaiting retries on that timer or on a session
 * change. m_inFlight keeps a record from being removed twice at once. Each coroutine holds a
 * QPointer to itself and stops if the object is destroyed while it waits.
 */
#include "outbox/SaveRemoval.h"

#include "accounts/AuthManager.h"
#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/RowQuery.h"
#include "outbox/HistoryStore.h"
#include "outbox/Outbox.h"
#include "outbox/SaveFailure.h"
#include "outbox/SaveHistory.h"
#include "saving/LinkItems.h"
#include "saving/LinkRecognition.h"
#include "saving/StowyError.h"

namespace {

const QString uploadsBucket = QStringLiteral("uploads");

// Outcomes of a single record, summed by operator+= into a batch's total.
RemovalOutcome removedOne()
{
    return {1, 0, 0, {}};
}

RemovalOutcome failedOne(QString reason)
{
    return {0, 1, 0, std::move(reason)};
}

RemovalOutcome waitingOne(QString reason)
{
    return {0, 0, 1, std::move(reason)};
}

// Which of the items made of a link since record's drop (oldest first) is the one that drop
// saved: items other saves of this history are known by are not, and earlier
// saves of the same link whose items are not known yet took the ones before it.
QString linkItemOf(const SaveRecord &record, QStringList candidates,
                   const QList<SaveRecord> &history)
{
    qsizetype earlier = 0;
    for (const SaveRecord &other : history) {
        if (other.id == record.id)
            continue;
        candidates.removeAll(other.itemId);
        // Only earlier unresolved saves of the same link text, still possibly on the backend and
        // dropped within linkClockAllowance before this one, push this record's pick further down
        // the list.
        if (other.kind == OutboxEntry::Kind::Link && other.itemId.isEmpty()
            && other.linkText == record.linkText && other.mayBeSaved()
            && other.savedAt < record.savedAt
            && other.savedAt.secsTo(record.savedAt)
                < std::chrono::seconds(linkClockAllowance).count())
            ++earlier;
    }
    // Worked case: candidates A, B, C; A is another record's item and is removed; one earlier
    // unresolved save of the same link gives earlier 1, so C is picked. An index past the end
    // gives an empty id, treated as nothing to remove.
    return candidates.value(earlier);
}

} // namespace

RemovalOutcome &RemovalOutcome::operator+=(const RemovalOutcome &other)
{
    // The first failure's reason wins over a wait's.
    const bool firstFailure = failed == 0 && other.failed > 0;
    // Example: this has a wait's reason and no failures, other has one failure with reason "x", so
    // reason becomes "x"; a later failure does not replace it, and an empty reason never
    // overwrites one.
    if (!other.reason.isEmpty() && (reason.isEmpty() || firstFailure))
        reason = other.reason;
    removed += other.removed;
    failed += other.failed;
    waiting += other.waiting;
    return *this;
}

SaveRemoval::SaveRemoval(SaveHistory *history, Outbox *outbox, AuthManager *auth, QObject *parent)
    : SaveRemoval(history, outbox, auth, Options(), parent)
{
}

SaveRemoval::SaveRemoval(SaveHistory *history, Outbox *outbox, AuthManager *auth, Options options,
                         QObject *parent)
    : QObject(parent)
    , m_history(history)
    , m_outbox(outbox)
    , m_auth(auth)
    , m_options(std::move(options))
{
    // A timeout tries only the removals that are due; a coarse timer is enough for waits of this
    // length.
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { runWaiting(true); });
    // A user who signs in finds their waiting removals tried.
    if (m_auth)
        connect(m_auth, &AuthManager::sessionChanged, this, &SaveRemoval::retryWaiting);
}

QCoro::Task<RemovalOutcome> SaveRemoval::undoDrop(QList<qint64> entryIds)
{
    QList<qint64> recordIds;
    // Entries without a record of the signed-in user are dropped here and do not count in the
    // outcome.
    for (qint64 entryId : entryIds) {
        if (const auto record = m_history ? m_history->recordOfEntry(entryId) : std::nullopt)
            recordIds.append(record->id);
    }
    QCoro::Task<RemovalOutcome> removing = remove(recordIds);
    co_return co_await removing;
}

QCoro::Task<RemovalOutcome> SaveRemoval::remove(QList<qint64> recordIds)
{
    const QPointer<SaveRemoval> self(this);
    RemovalOutcome total;
    // Records are removed one after another; if the object is destroyed meanwhile, the partial
    // total is returned without rescheduling.
    for (qint64 id : recordIds) {
        QCoro::Task<RemovalOutcome> removing = removeRecord(id);
        const RemovalOutcome outcome = co_await removing;
        if (!self)
            co_return total;
        total += outcome;
    }
    // Some records may have just become Removing, so the timer is set again after the batch.
    scheduleNextAttempt();
    co_return total;
}

void SaveRemoval::retryWaiting()
{
    // Tries every waiting removal, due or not.
    runWaiting(false);
}

QCoro::Task<RemovalOutcome> SaveRemoval::removeRecord(qint64 recordId)
{
    const QPointer<SaveRemoval> self(this);
    // Only the signed-in user's records are found at all.
    std::optional<SaveRecord> found = m_history ? m_history->record(recordId) : std::nullopt;
    if (!found)
        co_return failedOne(tr("It is not in this account's recent saves."));
    SaveRecord record = std::move(*found);
    // A record already in flight counts as waiting, not as failed.
    if (m_inFlight.contains(recordId))
        co_return waitingOne(tr("It is being removed already."));

    switch (record.outcome) {
    case SaveRecord::Outcome::Removed:
    case SaveRecord::Outcome::Cancelled:
        // Already gone, or never sent: counts as removed again, so repeating a removal is
        // harmless.
        co_return removedOne();
    case SaveRecord::Outcome::Failed:
        // Nothing of it was recorded on the backend.
        co_return {};
    case SaveRecord::Outcome::Waiting:
        // Discarding succeeds only while the entry still waits unsent; otherwise the outbox is
        // delivering it.
        if (m_outbox && m_outbox->discard(record.entryId))
            co_return removedOne();
        co_return failedOne(tr("It is being saved right now; try again in a moment."));
    case SaveRecord::Outcome::Saved:
    case SaveRecord::Outcome::Removing:
        break;
    }

    // Marked before the first await and unmarked after it, so a second call meanwhile sees it as
    // in flight.
    m_inFlight.insert(recordId);
    std::exception_ptr failure;
    // The failure is kept instead of handled in the catch so that the in-flight mark is cleared on
    // both paths first.
    try {
        QCoro::Task<> removing = removeFromBackend(record);
        co_await removing;
    } catch (...) {
        failure = std::current_exception();
    }
    // Destroyed while awaiting: the history is left untouched and nothing is counted.
    if (!self)
        co_return {};
    m_inFlight.remove(recordId);
    // The record as it is now: a link's item id may have been found on the way.
    if (!m_history)
        co_return {};
    // removeFromBackend took the record by reference, so a link item id found there is written
    // back too.
    if (!failure) {
        record.outcome = SaveRecord::Outcome::Removed;
        record.reason.clear();
        m_history->update(record);
        co_return removedOne();
    }
    const SaveFailure verdict = SaveFailure::of(failure);
    // Example: a first transient failure makes removalAttempts 1 and sets nextRemovalAt to now
    // plus the schedule's wait after one attempt.
    if (verdict.transient) {
        record.outcome = SaveRecord::Outcome::Removing;
        record.reason = verdict.reason;
        record.removalAttempts += 1;
        record.nextRemovalAt = m_options.now().addMSecs(
            m_options.schedule.waitAfter(record.removalAttempts).count());
        m_history->update(record);
        co_return waitingOne(verdict.reason);
    }
    // Still saved, as far as anyone knows.
    record.outcome = SaveRecord::Outcome::Saved;
    record.reason = verdict.reason;
    record.removalAttempts = 0;
    record.nextRemovalAt = {};
    m_history->update(record);
    co_return failedOne(verdict.reason);
}

QCoro::Task<> SaveRemoval::removeFromBackend(SaveRecord &record)
{
    const QPointer<SaveRemoval> self(this);
    // Before every request: still here, and still the session of the user who saved the item
    // (never another user's, and never the publishable key as bearer).
    QPointer<BackendClient> backend;
    // Captures by reference so that each call sees whether the object still exists and takes the
    // current backend client.
    const auto checkSession = [&self, &backend, userId = record.userId] {
        if (!self || !self->m_auth || !self->m_outbox || !self->m_history)
            throw TransportError::cancelled();
        if (self->m_outbox->signedInUserId() != userId)
            throw StowyError(StowyError::Code::notSignedIn);
        backend = self->m_auth->supabase();
        if (!backend)
            throw TransportError::cancelled();
    };
    // Checked before and after the token request, because the session can change while it is
    // awaited; no token means not signed in.
    checkSession();
    QCoro::Task<std::optional<QString>> refreshing = m_auth->authClient()->currentAccessToken();
    if (!co_await refreshing)
        throw StowyError(StowyError::Code::notSignedIn);
    checkSession();

    // A link whose item id is not known yet is looked up among items made of the same canonical
    // link since its drop.
    if (record.kind == OutboxEntry::Kind::Link && record.itemId.isEmpty()) {
        const std::optional<QString> link = extractLink(record.linkText);
        // No link can be read from the text, so there is nothing to delete and the removal counts
        // as done.
        if (!link)
            co_return;
        // Made no earlier than its drop, by the server's clock.
        QCoro::Task<QStringList> reading
            = findLinkItemsMadeSince(backend, canonicalLink(*link), record.savedAt, m_options.now);
        const QStringList candidates = co_await reading;
        checkSession();
        // The pick is stored in record.itemId, which removeRecord then writes back.
        record.itemId
            = linkItemOf(record, candidates, m_history->recent(HistoryStore::keepPerUser));
    }
    // None: removed in the web application already.
    if (record.itemId.isEmpty())
        co_return;

    // Filing row first, then the item row, then the stored object, each awaited with the session
    // checked before the next request.
    if (record.projectId) {
        QCoro::Task<QList<QJsonObject>> unfiling
            = backend->deleteRows(QStringLiteral("project_items"),
                                  RowQuery()
                                      .equals(QStringLiteral("item_id"), record.itemId)
                                      .equals(QStringLiteral("project_id"), *record.projectId)
                                      .items());
        co_await unfiling;
        checkSession();
    }
    QCoro::Task<QList<QJsonObject>> deleting = backend->deleteRows(
        QStringLiteral("items"), RowQuery().equals(QStringLiteral("id"), record.itemId).items());
    co_await deleting;
    if (!record.objectPath.isEmpty()) {
        checkSession();
        QCoro::Task<bool> removing = backend->removeObject(uploadsBucket, record.objectPath);
        co_await removing;
    }
}

QCoro::Task<> SaveRemoval::runWaiting(bool dueOnly)
{
    const QPointer<SaveRemoval> self(this);
    // Stopped so that it cannot fire while this run is under way; it is set again at the end.
    m_retryTimer.stop();
    if (!m_history)
        co_return;
    QList<qint64> due;
    for (const SaveRecord &record : m_history->removalsWaiting()) {
        // With dueOnly only records whose time has come are tried; otherwise every waiting one is.
        if (!dueOnly || record.nextRemovalAt <= m_options.now())
            due.append(record.id);
    }
    QCoro::Task<RemovalOutcome> removing = remove(due);
    co_await removing;
    if (self)
        scheduleNextAttempt();
}

void SaveRemoval::scheduleNextAttempt()
{
    m_retryTimer.stop();
    if (!m_history)
        return;
    std::optional<QDateTime> earliest;
    for (const SaveRecord &record : m_history->removalsWaiting()) {
        // Records being tried right now are skipped; their outcome sets their next time.
        if (!m_inFlight.contains(record.id) && (!earliest || record.nextRemovalAt < *earliest))
            earliest = record.nextRemovalAt;
    }
    if (!earliest)
        return;
    // A time already past gives 0, so the timer fires at once; the wait is capped at longestWait,
    // after which a run with nothing due just schedules again.
    const qint64 wait = std::max<qint64>(0, m_options.now().msecsTo(*earliest));
    m_retryTimer.start(
        std::chrono::milliseconds(std::min<qint64>(wait, RetrySchedule::longestWait.count())));
}

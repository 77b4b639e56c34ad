/*
 * Keeps each user's history of outbox saves: the constructor builds a HistoryStore on the outbox's
 * own store and connects three outbox signals, so that accepted entries become Waiting records and
 * later deliveries or discards move them on. Every reader filters by the outbox's signed-in user
 * and returns nothing when no user is signed in or no store exists. Writes go through update and
 * forget, which emit changed(). The outbox also asks back for known item ids through a callback.
 */
#include "outbox/SaveHistory.h"

#include "common/Log.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"

#include <QFileInfo>

SaveHistory::SaveHistory(Outbox *outbox, QObject *parent)
    : QObject(parent)
    , m_outbox(outbox)
{
    // Without an outbox store m_store stays null, isKept() is false and every reader below returns
    // empty.
    if (outbox && outbox->store())
        m_store = std::make_unique<HistoryStore>(*outbox->store());
    if (!outbox)
        return;
    connect(outbox, &Outbox::entriesAccepted, this, &SaveHistory::recordAccepted);
    connect(outbox, &Outbox::entryDelivered, this, &SaveHistory::recordDelivery);
    connect(outbox, &Outbox::entriesDiscarded, this, &SaveHistory::recordDiscarded);
    // The callback holds a QPointer, so an outbox that calls it after the history is destroyed
    // gets an empty set instead of a dangling call.
    outbox->setKnownItemIds([self = QPointer<SaveHistory>(this)] {
        return self ? self->knownItemIds() : QSet<QString>();
    });
}

QSet<QString> SaveHistory::knownItemIds() const
{
    QSet<QString> ids;
    // Only the newest keepPerUser records of the signed-in user count; link records whose item is
    // not known yet have an empty id and are skipped.
    for (const SaveRecord &record : recent(HistoryStore::keepPerUser)) {
        if (!record.itemId.isEmpty())
            ids.insert(record.itemId);
    }
    return ids;
}

SaveHistory::~SaveHistory() = default;

bool SaveHistory::isSignedInUsers(const SaveRecord &record) const
{
    // signedInUserId() is optional, and an empty optional never equals a user id, so with nobody
    // signed in no record belongs to the signed-in user.
    return m_outbox && m_outbox->signedInUserId() == record.userId;
}

QList<SaveRecord> SaveHistory::recent(int limit) const
{
    const std::optional<QString> userId = m_outbox ? m_outbox->signedInUserId() : std::nullopt;
    if (!m_store || !userId)
        return {};
    return m_store->recentOf(*userId, limit);
}

std::optional<SaveRecord> SaveHistory::record(qint64 id) const
{
    std::optional<SaveRecord> found = m_store ? m_store->find(id) : std::nullopt;
    // A record of another user is hidden as if it did not exist.
    return found && isSignedInUsers(*found) ? found : std::nullopt;
}

std::optional<SaveRecord> SaveHistory::recordOfEntry(qint64 entryId) const
{
    const std::optional<QString> userId = m_outbox ? m_outbox->signedInUserId() : std::nullopt;
    if (!m_store || !userId)
        return std::nullopt;
    return m_store->findByEntry(*userId, entryId);
}

QList<SaveRecord> SaveHistory::removalsWaiting() const
{
    const std::optional<QString> userId = m_outbox ? m_outbox->signedInUserId() : std::nullopt;
    if (!m_store || !userId)
        return {};
    return m_store->removalsWaitingOf(*userId);
}

bool SaveHistory::update(const SaveRecord &record)
{
    if (!m_store || !isSignedInUsers(record))
        return false;
    // changed() is emitted whether or not the write succeeded; the caller learns that from the
    // returned value.
    const bool written = m_store->update(record);
    Q_EMIT changed();
    return written;
}

bool SaveHistory::forget(qint64 id)
{
    // Going through record() limits forgetting to the signed-in user's records, and a found record
    // implies m_store is set.
    const std::optional<SaveRecord> found = record(id);
    if (!found)
        return false;
    m_store->remove(id);
    Q_EMIT changed();
    return true;
}

void SaveHistory::recordAccepted(const QList<OutboxEntry> &entries)
{
    if (!m_store || entries.isEmpty())
        return;
    QList<SaveRecord> records;
    // One record per entry, all handed to the store in a single add.
    for (const OutboxEntry &entry : entries) {
        SaveRecord record;
        record.userId = entry.userId;
        record.entryId = entry.id;
        record.kind = entry.kind;
        // Links are named by their text, files and pictures by their file name.
        record.name = entry.kind == OutboxEntry::Kind::Link ? entry.linkText : entry.fileName;
        record.projectId = entry.projectId;
        record.savedAt = entry.createdAt;
        record.itemId = entry.plan.itemId;
        record.objectPath = entry.plan.objectPath;
        // Only files keep where they were dropped, made absolute so it does not depend on the
        // working directory.
        record.localPath = entry.kind == OutboxEntry::Kind::File
            ? QFileInfo(entry.sourcePath).absoluteFilePath()
            : QString();
        record.linkText = entry.linkText;
        records.append(std::move(record));
    }
    // A failed write is only logged; changed() is still emitted.
    if (!m_store->add(records))
        stowyLog(QStringLiteral("the history of recent saves cannot be written"));
    Q_EMIT changed();
}

// Only a record that waits follows its entry: one cancelled meanwhile keeps its state.
void SaveHistory::recordDelivery(qint64 entryId, const DeliveryOutcome &outcome)
{
    std::optional<SaveRecord> found = recordOfEntry(entryId);
    if (!found || found->outcome != SaveRecord::Outcome::Waiting)
        return;
    // A result that is neither Saved nor Failed leaves the outcome Waiting and only replaces the
    // reason.
    if (outcome.result == DeliveryOutcome::Result::Saved) {
        found->outcome = SaveRecord::Outcome::Saved;
        // An empty item id in the reply keeps the id chosen before sending.
        if (!outcome.itemId.isEmpty())
            found->itemId = outcome.itemId;
    } else if (outcome.result == DeliveryOutcome::Result::Failed)
        found->outcome = SaveRecord::Outcome::Failed;
    // A waiting one keeps why it waits.
    found->reason = outcome.reason;
    // update() checks the user again, which recordOfEntry already did, and emits changed().
    update(*found);
}

void SaveHistory::recordDiscarded(const QList<qint64> &entryIds)
{
    // Each entry is looked up on its own; records already Saved or Failed are left as they are,
    // and each cancelled one is written and signalled separately.
    for (qint64 entryId : entryIds) {
        std::optional<SaveRecord> found = recordOfEntry(entryId);
        if (found && found->outcome == SaveRecord::Outcome::Waiting) {
            found->outcome = SaveRecord::Outcome::Cancelled;
            update(*found);
        }
    }
}

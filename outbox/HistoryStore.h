#pragma once

#include "outbox/SaveRecord.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

class OutboxStore;

// The history of recent saves in the outbox's database (its "history" table): the newest
// keepPerUser records of each user. Writes are committed before they return. Main thread only.
class HistoryStore
{
public:
    static constexpr int keepPerUser = 20;

    // store must outlive the history store.
    explicit HistoryStore(const OutboxStore &store);

    // Adds records in one transaction, gives each its id, and lets each user's oldest go beyond
    // keepPerUser. False when nothing could be written.
    bool add(QList<SaveRecord> &records);
    bool update(const SaveRecord &record);
    void remove(qint64 id);
    std::optional<SaveRecord> find(qint64 id) const;
    // userId's record made from that outbox entry.
    std::optional<SaveRecord> findByEntry(const QString &userId, qint64 entryId) const;
    // userId's newest records, newest first.
    QList<SaveRecord> recentOf(const QString &userId, int limit = keepPerUser) const;
    // userId's records whose removal waits for another attempt.
    QList<SaveRecord> removalsWaitingOf(const QString &userId) const;

private:
    QList<SaveRecord> select(const QString &where, const QVariantList &values) const;

    const OutboxStore &m_store;
};

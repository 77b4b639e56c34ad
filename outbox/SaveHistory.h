#pragma once

#include "outbox/HistoryStore.h"
#include "outbox/SaveRecord.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>

class Outbox;
struct DeliveryOutcome;

// The recent saves of each user on this computer, kept with the outbox in its database: every
// item the outbox accepts becomes a record, and follows its item to saved, failed or cancelled.
// Readers see only the signed-in user's records. Without an outbox on disk nothing is kept.
//
// changed() is emitted after every write.
class SaveHistory : public QObject
{
    Q_OBJECT

public:
    // outbox must outlive the history.
    explicit SaveHistory(Outbox *outbox, QObject *parent = nullptr);
    ~SaveHistory() override;

    bool isKept() const { return m_store != nullptr; }

    // The signed-in user's newest records, newest first.
    QList<SaveRecord> recent(int limit) const;
    // The signed-in user's record with that id, or of that outbox entry.
    std::optional<SaveRecord> record(qint64 id) const;
    std::optional<SaveRecord> recordOfEntry(qint64 entryId) const;
    // The items the signed-in user's records are known by.
    QSet<QString> knownItemIds() const;
    // The signed-in user's records whose removal waits for another attempt.
    QList<SaveRecord> removalsWaiting() const;
    // Writes a record back (of the signed-in user only); false when it could not be written.
    bool update(const SaveRecord &record);
    // Forgets a record of the signed-in user.
    bool forget(qint64 id);

Q_SIGNALS:
    void changed();

private:
    void recordAccepted(const QList<OutboxEntry> &entries);
    void recordDelivery(qint64 entryId, const DeliveryOutcome &outcome);
    void recordDiscarded(const QList<qint64> &entryIds);
    bool isSignedInUsers(const SaveRecord &record) const;

    QPointer<Outbox> m_outbox;
    std::unique_ptr<HistoryStore> m_store;
};

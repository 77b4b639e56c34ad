/*
 * Reads and writes save records in the history table of the outbox's database, with one column per
 * record field. Kinds and outcomes are stored by name, and times as UTC milliseconds since the
 * epoch. bindRecord() binds the fields in recordColumns' order for both insert and update, and
 * recordOf() reads them back by column name. add() inserts records and prunes each user to
 * keepPerUser rows in one transaction. Every read goes through select(), which takes a WHERE
 * clause and the values bound to it.
 */
#include "outbox/HistoryStore.h"

#include "outbox/OutboxStore.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <QVariant>

namespace {

// The id column is left out: the database assigns it on insert, select() prepends it, and update()
// matches on it. The 14 names here must match the 14 values bindRecord() binds, in the same order.
const QString recordColumns = QStringLiteral(
    "user_id, entry_id, kind, name, project_id, saved_at, outcome, reason, item_id, object_path, "
    "local_path, link_text, removal_attempts, next_removal_at");

// Each outcome's name as stored in the outcome column; both directions of the mapping search this
// one table.
const QList<std::pair<SaveRecord::Outcome, QString>> outcomeNames = {
    {SaveRecord::Outcome::Waiting, QStringLiteral("waiting")},
    {SaveRecord::Outcome::Saved, QStringLiteral("saved")},
    {SaveRecord::Outcome::Failed, QStringLiteral("failed")},
    {SaveRecord::Outcome::Cancelled, QStringLiteral("cancelled")},
    {SaveRecord::Outcome::Removing, QStringLiteral("removing")},
    {SaveRecord::Outcome::Removed, QStringLiteral("removed")},
};

// An outcome missing from the table reaches Q_UNREACHABLE, so each outcome that can be written
// must appear there.
QString outcomeName(SaveRecord::Outcome outcome)
{
    for (const auto &[known, name] : outcomeNames) {
        if (known == outcome)
            return name;
    }
    Q_UNREACHABLE();
}

// An unknown name gives nothing, which makes recordOf() skip the row instead of guessing.
std::optional<SaveRecord::Outcome> outcomeNamed(const QString &name)
{
    for (const auto &[known, knownName] : outcomeNames) {
        if (knownName == name)
            return known;
    }
    return std::nullopt;
}

void bindRecord(QSqlQuery &query, const SaveRecord &record)
{
    query.addBindValue(record.userId);
    query.addBindValue(record.entryId);
    query.addBindValue(OutboxStore::kindName(record.kind));
    query.addBindValue(record.name);
    // No project is bound as a typed SQL NULL rather than an empty string, so that recordOf() can
    // tell the two apart with isNull().
    query.addBindValue(record.projectId ? QVariant(*record.projectId)
                                        : QVariant(QMetaType::fromType<QString>()));
    query.addBindValue(record.savedAt.toMSecsSinceEpoch());
    query.addBindValue(outcomeName(record.outcome));
    query.addBindValue(record.reason);
    query.addBindValue(record.itemId);
    query.addBindValue(record.objectPath);
    query.addBindValue(record.localPath);
    query.addBindValue(record.linkText);
    query.addBindValue(record.removalAttempts);
    // An invalid next-removal time is stored as NULL; recordOf() then leaves the field as an
    // invalid QDateTime.
    query.addBindValue(record.nextRemovalAt.isValid()
                           ? QVariant(record.nextRemovalAt.toMSecsSinceEpoch())
                           : QVariant(QMetaType::fromType<qint64>()));
}

// The record in the query's current row; nothing for a row this version cannot read.
std::optional<SaveRecord> recordOf(const QSqlQuery &query)
{
    const QSqlRecord row = query.record();
    // Columns are looked up by name, so this works whatever order select() lists them in,
    // including the id column it adds first.
    const auto value = [&row](const char *name) { return row.value(QLatin1String(name)); };
    const auto kind = OutboxStore::kindNamed(value("kind").toString());
    const auto outcome = outcomeNamed(value("outcome").toString());
    // A kind or outcome this code does not know drops the whole row, and select() leaves it out of
    // its result.
    if (!kind || !outcome)
        return std::nullopt;
    SaveRecord record;
    record.id = value("id").toLongLong();
    record.userId = value("user_id").toString();
    record.entryId = value("entry_id").toLongLong();
    record.kind = *kind;
    record.name = value("name").toString();
    if (!value("project_id").isNull())
        record.projectId = value("project_id").toString();
    // saved_at holds UTC milliseconds since the epoch, as bindRecord() wrote them.
    record.savedAt = QDateTime::fromMSecsSinceEpoch(value("saved_at").toLongLong(),
                                                       QTimeZone::utc());
    record.outcome = *outcome;
    record.reason = value("reason").toString();
    record.itemId = value("item_id").toString();
    record.objectPath = value("object_path").toString();
    record.localPath = value("local_path").toString();
    record.linkText = value("link_text").toString();
    record.removalAttempts = value("removal_attempts").toInt();
    if (!value("next_removal_at").isNull())
        record.nextRemovalAt
            = QDateTime::fromMSecsSinceEpoch(value("next_removal_at").toLongLong(),
                                             QTimeZone::utc());
    return record;
}

} // namespace

HistoryStore::HistoryStore(const OutboxStore &store)
    : m_store(store)
{
}

// Records get their ids only after the commit succeeds; on any failure the transaction is rolled
// back and the records keep their old ids.
bool HistoryStore::add(QList<SaveRecord> &records)
{
    QSqlDatabase db = m_store.database();
    if (!db.transaction())
        return false;
    QSqlQuery query(db);
    // Builds "INSERT INTO history (user_id, …, next_removal_at) VALUES (?, ?, …)" with one "?"
    // plus 13 repetitions of ", ?", giving 14 placeholders for the 14 columns.
    query.prepare(QStringLiteral("INSERT INTO history (%1) VALUES (?%2)")
                      .arg(recordColumns, QStringLiteral(", ?").repeated(13)));
    QSqlQuery prune(db);
    // Deletes every row of the user except the newest keepPerUser by id. With 20 kept and a 21st
    // record just inserted, the user's oldest row goes.
    prune.prepare(QStringLiteral("DELETE FROM history WHERE user_id = ? AND id NOT IN "
                                 "(SELECT id FROM history WHERE user_id = ? "
                                 "ORDER BY id DESC LIMIT ?)"));
    QList<qint64> ids;
    for (const SaveRecord &record : std::as_const(records)) {
        bindRecord(query, record);
        if (!query.exec()) {
            db.rollback();
            return false;
        }
        // The ids are collected in insertion order, so the loop after the commit can assign them
        // by index.
        ids.append(query.lastInsertId().toLongLong());
        // Pruning runs after each insert inside the transaction, so a batch that spans users trims
        // each one. A failure here rolls back the inserts too.
        prune.addBindValue(record.userId);
        prune.addBindValue(record.userId);
        prune.addBindValue(keepPerUser);
        if (!prune.exec()) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        db.rollback();
        return false;
    }
    for (qsizetype i = 0; i < records.size(); ++i)
        records[i].id = ids.at(i);
    return true;
}

bool HistoryStore::update(const SaveRecord &record)
{
    QSqlQuery query(m_store.database());
    QString assignments = recordColumns;
    // Turns the column list into assignments: "user_id, entry_id, …" becomes "user_id = ?,
    // entry_id = ?, …", and the prepare below adds the last " = ?".
    assignments.replace(QStringLiteral(", "), QStringLiteral(" = ?, "));
    query.prepare(QStringLiteral("UPDATE history SET %1 = ? WHERE id = ?").arg(assignments));
    bindRecord(query, record);
    query.addBindValue(record.id);
    // Succeeds only when exactly one row changed; an id that is not in the table gives false.
    return query.exec() && query.numRowsAffected() == 1;
}

void HistoryStore::remove(qint64 id)
{
    QSqlQuery query(m_store.database());
    query.prepare(QStringLiteral("DELETE FROM history WHERE id = ?"));
    query.addBindValue(id);
    // The result is not checked; an id that is not there removes nothing.
    query.exec();
}

// where is inserted into the SQL text as it is, so callers pass only fixed clauses and bind their
// values through values, in placeholder order. A failed query gives an empty list, and unreadable
// rows are skipped.
QList<SaveRecord> HistoryStore::select(const QString &where, const QVariantList &values) const
{
    QSqlQuery query(m_store.database());
    // Rows are read once, front to back, so the query does not need to cache them for backward
    // moves.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, %1 FROM history WHERE %2").arg(recordColumns, where));
    for (const QVariant &value : values)
        query.addBindValue(value);
    QList<SaveRecord> records;
    if (!query.exec())
        return records;
    while (query.next()) {
        if (std::optional<SaveRecord> record = recordOf(query))
            records.append(std::move(*record));
    }
    return records;
}

std::optional<SaveRecord> HistoryStore::find(qint64 id) const
{
    const QList<SaveRecord> found = select(QStringLiteral("id = ?"), {id});
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

std::optional<SaveRecord> HistoryStore::findByEntry(const QString &userId, qint64 entryId) const
{
    const QList<SaveRecord> found = select(
        QStringLiteral("user_id = ? AND entry_id = ? ORDER BY id DESC LIMIT 1"), {userId, entryId});
    return found.isEmpty() ? std::nullopt : std::optional(found.first());
}

QList<SaveRecord> HistoryStore::recentOf(const QString &userId, int limit) const
{
    return select(QStringLiteral("user_id = ? ORDER BY id DESC LIMIT ?"), {userId, limit});
}

QList<SaveRecord> HistoryStore::removalsWaitingOf(const QString &userId) const
{
    // Oldest first, so removals are retried in the order they were made.
    return select(QStringLiteral("user_id = ? AND outcome = ? ORDER BY id"),
                  {userId, outcomeName(SaveRecord::Outcome::Removing)});
}

#pragma once

#include <QJsonObject>
#include <QVariantMap>

namespace DevServer {

class Clock;
class Database;
struct Caller;
struct ReadQuery;
struct TableSchema;

// Inserts and deletes rows of the database API's tables with the checks the hosted database makes:
// known columns, value types, row-level security (the owner column holds the caller, and
// referenced rows are the caller's own), required columns, check constraints and unique keys. A
// delete reaches only the caller's own rows and takes the rows that reference them along, as the
// hosted database's cascading keys do.
class RowWriter
{
public:
    RowWriter(Database &database, const Clock &clock);

    // Inserts one row; throws RestError. Answers the row as stored.
    QVariantMap insert(const TableSchema &table, const QJsonObject &row, const Caller &caller);

    // Deletes the caller's rows that match query's filters; answers them as they were.
    QList<QVariantMap> remove(const TableSchema &table, const ReadQuery &query,
                              const Caller &caller);

private:
    void removeReferencing(const TableSchema &table, const QVariant &key);
    QVariantMap storedRow(const TableSchema &table, const QJsonObject &row) const;
    void checkRowSecurity(const TableSchema &table, const QVariantMap &row, const Caller &caller);
    // The table's CHECK constraints, refused as the hosted database refuses them.
    void checkConstraints(const TableSchema &table, const QVariantMap &row);
    void checkUniqueKey(const TableSchema &table, const QVariantMap &row);

    Database &m_database;
    const Clock &m_clock;
};

} // namespace DevServer

#pragma once

#include <QJsonObject>
#include <QVariantMap>

namespace DevServer {

class Clock;
class Database;
struct Caller;
struct TableSchema;

// Inserts rows into the database API's tables with the checks the hosted database makes:
// known columns, value types, row-level security (the owner column holds the caller, and
// referenced rows are the caller's own), required columns and unique keys.
class RowWriter
{
public:
    RowWriter(Database &database, const Clock &clock);

    // Inserts one row; throws RestError. Answers the row as stored.
    QVariantMap insert(const TableSchema &table, const QJsonObject &row, const Caller &caller);

private:
    QVariantMap storedRow(const TableSchema &table, const QJsonObject &row) const;
    void checkRowSecurity(const TableSchema &table, const QVariantMap &row, const Caller &caller);
    void checkUniqueKey(const TableSchema &table, const QVariantMap &row);

    Database &m_database;
    const Clock &m_clock;
};

} // namespace DevServer

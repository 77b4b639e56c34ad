/*
 * Writes rows of the schema tables for the database API and the procedures. insert converts a JSON
 * row into stored values with defaults. It then checks row ownership, required columns, the
 * table's check constraints and its primary key, in that order, before a single INSERT; each check
 * throws a RestError worded like the database's own. remove reads the caller's matching rows, then
 * for each row deletes, depth first, the rows of other tables that reference it before deleting
 * the row itself. RestService wraps each of these calls in a transaction.
 */
#include "devserver/RowWriter.h"

#include "devserver/Clock.h"
#include "devserver/Database.h"
#include "devserver/Gateway.h"
#include "devserver/RestError.h"
#include "devserver/RestQuery.h"
#include "devserver/Schema.h"
#include "devserver/Secrets.h"
#include "devserver/Users.h"

namespace DevServer {

RowWriter::RowWriter(Database &database, const Clock &clock)
    : m_database(database)
    , m_clock(clock)
{
}

QVariantMap RowWriter::insert(const TableSchema &table, const QJsonObject &row,
                              const Caller &caller)
{
    // Ownership is checked before the not-null rule, so an anonymous insert is refused for row
    // security even when required columns are missing.
    QVariantMap stored = storedRow(table, row);
    checkRowSecurity(table, stored, caller);
    for (const Column &column : table.columns) {
        if (column.required && stored.value(column.name).isNull()) {
            throw RestError {400,
                             QStringLiteral("23502"),
                             QStringLiteral("null value in column \"%1\" of relation \"%2\" "
                                            "violates not-null constraint")
                                 .arg(column.name, table.name),
                             {},
                             {}};
        }
    }
    checkConstraints(table, stored);
    checkUniqueKey(table, stored);

    QStringList names;
    QStringList placeholders;
    QVariantList values;
    // Every schema column is written in schema order, with unsent ones holding their default or
    // null, so the statement does not rely on database defaults. Only quoted names reach the SQL;
    // the values are bound to "?" placeholders.
    for (const Column &column : table.columns) {
        names.append(quoteIdentifier(column.name));
        placeholders.append(QStringLiteral("?"));
        values.append(stored.value(column.name));
    }
    m_database.run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(quoteIdentifier(table.name), names.join(QStringLiteral(", ")),
                            placeholders.join(QStringLiteral(", "))),
                   values);
    return stored;
}

QVariantMap RowWriter::storedRow(const TableSchema &table, const QJsonObject &row) const
{
    // Unknown keys are refused before any value is converted, so a row with a bad column never
    // reaches storedValue.
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!table.column(it.key())) {
            throw RestError {400,
                             QStringLiteral("PGRST204"),
                             QStringLiteral("Could not find the '%1' column of '%2' in the schema "
                                            "cache")
                                 .arg(it.key(), table.name),
                             {},
                             {}};
        }
    }
    QVariantMap stored;
    for (const Column &column : table.columns) {
        // A sent value wins even over a default, and a sent null stays null. A column not sent
        // gets a fresh UUID, the current time or null, as its default says.
        if (row.contains(column.name)) {
            stored.insert(column.name, storedValue(column, row.value(column.name)));
        } else if (column.defaultValue == ColumnDefault::NewUuid) {
            stored.insert(column.name, Secrets::newUuid());
        } else if (column.defaultValue == ColumnDefault::Now) {
            stored.insert(column.name, isoTime(m_clock.nowMs()));
        } else {
            stored.insert(column.name, QVariant());
        }
    }
    return stored;
}

void RowWriter::checkRowSecurity(const TableSchema &table, const QVariantMap &row,
                                 const Caller &caller)
{
    if (!caller.isUser())
        throw RestError::rowSecurity(true, table.name);
    // The owner column must hold exactly the caller's id, so a row naming another user, or leaving
    // the owner unset, is refused.
    if (row.value(table.ownerColumn).toString() != caller.userId)
        throw RestError::rowSecurity(false, table.name);
    // Each non-null reference must point at a row of its target table with that "id" and the
    // caller as owner, so rows cannot be attached to another user's data; a null reference is not
    // checked.
    for (const OwnedReference &reference : table.references) {
        const QVariant value = row.value(reference.column);
        if (value.isNull())
            continue;
        const TableSchema *target = findTable(reference.table);
        const bool owned = m_database.exists(
            QStringLiteral("SELECT 1 FROM %1 WHERE \"id\" = ? AND %2 = ?")
                .arg(quoteIdentifier(target->name), quoteIdentifier(target->ownerColumn)),
            {value, caller.userId});
        if (!owned)
            throw RestError::rowSecurity(false, table.name);
    }
}

void RowWriter::checkConstraints(const TableSchema &table, const QVariantMap &row)
{
    for (const CheckConstraint &check : table.checks) {
        if (check.holds(row))
            continue;
        // The detail lists every column value in schema order, with nulls as "null", e.g. "Failing
        // row contains (a1, null, 3)."
        QStringList values;
        for (const Column &column : table.columns) {
            const QVariant value = row.value(column.name);
            values.append(value.isNull() ? QStringLiteral("null") : value.toString());
        }
        throw RestError{
            400,
            QStringLiteral("23514"),
            QStringLiteral("new row for relation \"%1\" violates check constraint "
                           "\"%2\"")
                .arg(table.name, check.name),
            QStringLiteral("Failing row contains (%1).").arg(values.join(QStringLiteral(", "))),
            {}};
    }
}

void RowWriter::checkUniqueKey(const TableSchema &table, const QVariantMap &row)
{
    QStringList conditions;
    QStringList keyValues;
    QVariantList values;
    for (const QString &name : table.primaryKey) {
        conditions.append(quoteIdentifier(name) + QStringLiteral(" = ?"));
        keyValues.append(row.value(name).toString());
        values.append(row.value(name));
    }
    // The key is looked up before inserting, so a duplicate answers 409 and names itself: for key
    // (id) and value "a1", "Key (id)=(a1) already exists."
    const bool taken = m_database.exists(
        QStringLiteral("SELECT 1 FROM %1 WHERE %2")
            .arg(quoteIdentifier(table.name), conditions.join(QStringLiteral(" AND "))),
        values);
    if (taken) {
        throw RestError {
            409,
            QStringLiteral("23505"),
            QStringLiteral("duplicate key value violates unique constraint \"%1_pkey\"")
                .arg(table.name),
            QStringLiteral("Key (%1)=(%2) already exists.")
                .arg(table.primaryKey.join(QStringLiteral(", ")),
                     keyValues.join(QStringLiteral(", "))),
            {}};
    }
}

QList<QVariantMap> RowWriter::remove(const TableSchema &table, const ReadQuery &query,
                                     const Caller &caller)
{
    // The copy selects every column, so each row read holds its key and every column a reply may
    // select, whatever the request's "select" asked for.
    ReadQuery wholeRows = query;
    wholeRows.columns.clear();
    for (const Column &column : table.columns)
        wholeRows.columns.append(&column);
    // The statement binds the caller's id as owner, so only the caller's rows that match the
    // filters are deleted.
    const QList<QVariantMap> rows
        = m_database.rows(wholeRows.sql(table), wholeRows.values(caller.userId));
    for (const QVariantMap &row : rows) {
        QStringList conditions;
        QVariantList key;
        for (const QString &name : table.primaryKey) {
            conditions.append(quoteIdentifier(name) + QStringLiteral(" = ?"));
            key.append(row.value(name));
        }
        // Referencing rows are only looked for when the key is a single column, since a reference
        // names one column; they go before the row they name.
        if (table.primaryKey.size() == 1)
            removeReferencing(table, key.first());
        m_database.run(QStringLiteral("DELETE FROM ") + quoteIdentifier(table.name)
                           + QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND ")),
                       key);
    }
    // The rows are returned as they were read before deletion.
    return rows;
}

// Rows of any owner that name the deleted row go with it, and what names them in turn.
void RowWriter::removeReferencing(const TableSchema &table, const QVariant &key)
{
    // Every data table's references to this table are followed, whatever the rows' owner. Where
    // the referencing table has a single-column key, each referencing row first has its own
    // referencing rows removed recursively, and then all of them go in one DELETE.
    for (const TableSchema &other : dataTables()) {
        for (const OwnedReference &reference : other.references) {
            if (reference.table != table.name)
                continue;
            const QString where = quoteIdentifier(reference.column) + QStringLiteral(" = ?");
            if (other.primaryKey.size() == 1) {
                const QString otherKey = quoteIdentifier(other.primaryKey.first());
                for (const QVariantMap &row :
                     m_database.rows(QStringLiteral("SELECT ") + otherKey + QStringLiteral(" FROM ")
                                         + quoteIdentifier(other.name) + QStringLiteral(" WHERE ")
                                         + where,
                                     {key}))
                    removeReferencing(other, row.value(other.primaryKey.first()));
            }
            m_database.run(QStringLiteral("DELETE FROM ") + quoteIdentifier(other.name)
                               + QStringLiteral(" WHERE ") + where,
                           {key});
        }
    }
}

} // namespace DevServer

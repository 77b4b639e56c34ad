#include "devserver/Database.h"

#include "devserver/Schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace DevServer {

// A fresh UUID in the name keeps each Database object on its own connection in Qt's global
// connection registry.
Database::Database()
    : m_connectionName(QStringLiteral("stowy-devserver-")
                       + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Database::~Database()
{
    {
        QSqlDatabase database = QSqlDatabase::database(m_connectionName, false);
        if (database.isOpen())
            database.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::open(const QString &path, QString *error)
{
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    database.setDatabaseName(path);
    if (!database.open()) {
        *error = database.lastError().text();
        return false;
    }
    try {
        run(QStringLiteral("PRAGMA journal_mode = WAL"));
        run(QStringLiteral("PRAGMA foreign_keys = ON"));
        run(QStringLiteral("PRAGMA busy_timeout = 5000"));
        // The schema statements commit together; if one of them throws, the Transaction's
        // destructor rolls all of them back.
        Transaction transaction(*this);
        for (const QString &statement : schemaStatements())
            run(statement);
        transaction.commit();
    } catch (const DatabaseFailure &failure) {
        *error = QString::fromUtf8(failure.what());
        return false;
    }
    return true;
}

QSqlQuery Database::execute(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.prepare(sql))
        throw DatabaseFailure(query.lastError().text().toStdString());
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DatabaseFailure(query.lastError().text().toStdString());
    return query;
}

void Database::run(const QString &sql, const QVariantList &values)
{
    execute(sql, values);
}

QList<QVariantMap> Database::rows(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = execute(sql, values);
    QList<QVariantMap> result;
    while (query.next()) {
        const QSqlRecord record = query.record();
        // Columns are keyed by name, so when two result columns share a name only the later value
        // is kept.
        QVariantMap row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), record.value(i));
        result.append(row);
    }
    return result;
}

std::optional<QVariantMap> Database::row(const QString &sql, const QVariantList &values)
{
    // Reads every matching row and keeps the first; an empty result gives nothing.
    const QList<QVariantMap> all = rows(sql, values);
    if (all.isEmpty())
        return std::nullopt;
    return all.first();
}

bool Database::exists(const QString &sql, const QVariantList &values)
{
    return row(sql, values).has_value();
}

Database::Transaction::Transaction(Database &database)
    : m_database(database)
{
    // IMMEDIATE takes the write lock at the start, so a competing writer waits at BEGIN instead of
    // failing partway through.
    m_database.run(QStringLiteral("BEGIN IMMEDIATE"));
}

Database::Transaction::~Transaction()
{
    if (m_done)
        return;
    try {
        m_database.run(QStringLiteral("ROLLBACK"));
    } catch (const DatabaseFailure &) {
        // Nothing more can be done about a failed rollback; SQLite rolls back on close.
    }
}

void Database::Transaction::commit()
{
    // If COMMIT throws, m_done stays false and the destructor still issues ROLLBACK.
    m_database.run(QStringLiteral("COMMIT"));
    m_done = true;
}

QString quoteIdentifier(const QString &name)
{
    // Embedded double quotes are doubled, so a"b becomes "a""b".
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace DevServer

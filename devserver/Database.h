#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <stdexcept>

namespace DevServer {

// A statement that failed for a reason no request can cause (disk full, broken file).
class DatabaseFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The server's SQLite file. Statement texts are fixed or built from known table and column
// names only; every value from a request is a bound parameter.
class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating) the file and lays out the tables that are missing.
    bool open(const QString &path, QString *error);

    // Runs one statement with positional values; throws DatabaseFailure on an error.
    void run(const QString &sql, const QVariantList &values = {});
    QList<QVariantMap> rows(const QString &sql, const QVariantList &values = {});
    std::optional<QVariantMap> row(const QString &sql, const QVariantList &values = {});
    bool exists(const QString &sql, const QVariantList &values = {});

    // Everything run while it lives is committed together, or rolled back when it is left
    // without commit() (also by an exception).
    class Transaction
    {
    public:
        explicit Transaction(Database &database);
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        Database &m_database;
        bool m_done = false;
    };

private:
    QSqlQuery execute(const QString &sql, const QVariantList &values);

    QString m_connectionName;
};

// Quotes a table or column name that comes from the server's own schema.
QString quoteIdentifier(const QString &name);

} // namespace DevServer

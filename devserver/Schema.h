#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace DevServer {

enum class ColumnType { Uuid, Text, Integer, Timestamp };

// What a column takes when an insert leaves it out.
enum class ColumnDefault { None, NewUuid, Now };

struct Column
{
    QString name;
    ColumnType type = ColumnType::Text;
    bool required = false; // NOT NULL
    ColumnDefault defaultValue = ColumnDefault::None;
};

// A column that must name a row the caller owns in another table.
struct OwnedReference
{
    QString column;
    QString table;
};

// A CHECK constraint of the hosted database, by its name there: whether a row as it would be
// stored satisfies it.
struct CheckConstraint
{
    QString name;
    std::function<bool(const QVariantMap &row)> holds;
};

// A table of the database API. Its rows belong to the user whose id is in ownerColumn: a user
// reads and inserts only those.
struct TableSchema
{
    QString name;
    QList<Column> columns;
    QStringList primaryKey;
    QString ownerColumn;
    QList<OwnedReference> references;
    QList<CheckConstraint> checks;

    const Column *column(QStringView columnName) const;
    QString createStatement() const;
};

// The tables the database API serves, and the one with that name.
const QList<TableSchema> &dataTables();
const TableSchema *findTable(QStringView name);

// Every statement that lays out the database, data tables and the server's own.
QStringList schemaStatements();

// Whether text is an http(s) link with a host, as the hosted database's checks define one.
bool isWebLinkText(const QString &text);
// Whether path lies in the folder of userId: "<userId>/..." with no ".." segment.
bool isInOwnerFolder(const QString &path, const QString &userId);

// The SQL type name of a column type, for error texts.
QString typeName(ColumnType type);

} // namespace DevServer

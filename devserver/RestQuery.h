#pragma once

#include "devserver/Schema.h"

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QVariant>
#include <optional>

namespace DevServer {

// A read of one table as its query items ask for it, checked against the table's columns.
// Only names of known columns and fixed operator texts reach the SQL; values are bound.
struct ReadQuery
{
    struct Filter
    {
        const Column *column = nullptr;
        QString sqlOperator; // "=", "<>", "<", "<=", ">", ">=", "IS"
        QVariant value; // a null QVariant with "IS" means IS NULL
    };
    struct Order
    {
        const Column *column = nullptr;
        bool descending = false;
        std::optional<bool> nullsFirst;
    };

    QList<const Column *> columns;
    QList<Filter> filters;
    QList<Order> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;

    // Parses "select", "order", "limit", "offset" and "column=op.value" filters; throws
    // RestError for anything it does not know.
    static ReadQuery parse(const TableSchema &table,
                           const QList<QPair<QString, QString>> &queryItems);

    // The statement, reading only rows whose owner column is bound first.
    QString sql(const TableSchema &table) const;
    QVariantList values(const QString &ownerId) const;
};

// A request's value for a column, converted for storage; throws RestError when it does not fit
// the column's type. Null stays null.
QVariant storedValue(const Column &column, const QJsonValue &value);
// A stored value as the reply writes it.
QJsonValue replyValue(const Column &column, const QVariant &value);

} // namespace DevServer

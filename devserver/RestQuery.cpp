/*
 * Turns the query items of a table read into a ReadQuery, and that into SQL with positional
 * parameters. parse sorts each item into select, order, limit, offset or a column filter, checking
 * every column against the table's schema. sql always restricts rows to the caller through the
 * table's owner column, and values returns the bound values in the same order as the placeholders.
 * storedValue and replyValue convert between JSON and the stored form for each column type.
 */
#include "devserver/RestQuery.h"

#include "devserver/Database.h"
#include "devserver/RestError.h"
#include "devserver/Secrets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace DevServer {

namespace {

// Only these operators are accepted, and the SQL text always comes from this table, never from the
// request.
const QList<QPair<QString, QString>> operators = {
    {QStringLiteral("eq"), QStringLiteral("=")},  {QStringLiteral("neq"), QStringLiteral("<>")},
    {QStringLiteral("lt"), QStringLiteral("<")},  {QStringLiteral("lte"), QStringLiteral("<=")},
    {QStringLiteral("gt"), QStringLiteral(">")},  {QStringLiteral("gte"), QStringLiteral(">=")},
    {QStringLiteral("is"), QStringLiteral("IS")},
};

const Column &knownColumn(const TableSchema &table, const QString &name)
{
    const Column *column = table.column(name);
    if (!column)
        throw RestError::unknownColumn(table.name, name);
    return *column;
}

// A column name as "select" may write it: bare, or in double quotes.
QString unquoted(const QString &term)
{
    // A lone '"' is shorter than two characters and stays as it is.
    if (term.size() >= 2 && term.startsWith(u'"') && term.endsWith(u'"'))
        return term.mid(1, term.size() - 2);
    return term;
}

QList<const Column *> parseSelect(const TableSchema &table, const QString &select)
{
    QList<const Column *> columns;
    for (const QString &rawTerm : select.split(u',')) {
        const QString term = unquoted(rawTerm.trimmed());
        // "*" adds every column and may repeat one that is also named elsewhere, as in "id,*".
        if (term == QLatin1String("*")) {
            for (const Column &column : table.columns)
                columns.append(&column);
            continue;
        }
        // Aliases, casts, JSON paths and embedded tables are not served.
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        // A quoted name must still be a plain name, because this check runs after the quotes are
        // removed.
        if (!plainName.match(term).hasMatch())
            throw RestError::parse(QStringLiteral("select parameter"), select);
        columns.append(&knownColumn(table, term));
    }
    return columns;
}

QList<ReadQuery::Order> parseOrder(const TableSchema &table, const QString &order)
{
    QList<ReadQuery::Order> terms;
    for (const QString &term : order.split(u',')) {
        const QStringList parts = term.split(u'.');
        // The name comes before the first dot. A term with no modifier sorts ascending and leaves
        // null placement to the database.
        ReadQuery::Order parsed {&knownColumn(table, unquoted(parts.first())), false, {}};
        bool sawDirection = false;
        bool sawNulls = false;
        for (const QString &modifier : parts.mid(1)) {
            // A direction must come before the nulls modifier, and each may appear once:
            // "created_at.desc.nullslast" parses, while "created_at.nullslast.desc" and
            // "id.asc.asc" throw.
            if (!sawDirection && !sawNulls
                && (modifier == QLatin1String("asc") || modifier == QLatin1String("desc"))) {
                parsed.descending = modifier == QLatin1String("desc");
                sawDirection = true;
            } else if (!sawNulls
                       && (modifier == QLatin1String("nullsfirst")
                           || modifier == QLatin1String("nullslast"))) {
                parsed.nullsFirst = modifier == QLatin1String("nullsfirst");
                sawNulls = true;
            } else {
                throw RestError::parse(QStringLiteral("order"), order);
            }
        }
        terms.append(parsed);
    }
    return terms;
}

qint64 parseCount(const QString &name, const QString &value)
{
    bool ok = false;
    const qint64 count = value.toLongLong(&ok);
    // Non-numbers, negatives and a leading '+' are refused: "10" passes, while "-1" and "+3"
    // throw.
    if (!ok || count < 0 || value.startsWith(u'+'))
        throw RestError::parse(name + QStringLiteral(" parameter"), value);
    return count;
}

QVariant filterValue(const Column &column, const QString &text)
{
    return storedValue(column, QJsonValue(text));
}

ReadQuery::Filter parseFilter(const TableSchema &table, const QString &name, const QString &value)
{
    const Column &column = knownColumn(table, name);
    // Only the first dot splits, so "eq.a.b" compares with "a.b". A value without a dot, or with
    // an unknown operator such as "like", throws.
    const qsizetype dot = value.indexOf(u'.');
    const QString op = dot < 0 ? value : value.left(dot);
    const auto found = std::find_if(operators.cbegin(), operators.cend(),
                                    [&op](const auto &entry) { return entry.first == op; });
    if (dot < 0 || found == operators.cend())
        throw RestError::parse(QStringLiteral("filter"), value);
    const QString operand = value.mid(dot + 1);
    // "is" takes only "null" and keeps a null value, which sql writes as a literal NULL and values
    // leaves unbound.
    if (found->second == QLatin1String("IS")) {
        if (operand != QLatin1String("null"))
            throw RestError::parse(QStringLiteral("filter"), value);
        return {&column, found->second, QVariant()};
    }
    // The operand goes through the same conversion as a stored value, so a bad UUID or integer
    // answers 22P02.
    return {&column, found->second, filterValue(column, operand)};
}

QString jsonText(const QJsonValue &value)
{
    // Objects and arrays become compact JSON text, and booleans become "true" or "false".
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toVariant().toString();
}

} // namespace

ReadQuery ReadQuery::parse(const TableSchema &table,
                           const QList<QPair<QString, QString>> &queryItems)
{
    ReadQuery query;
    bool selected = false;
    // Items are taken in order: a later select replaces an earlier one. Every unrecognized name is
    // read as a column filter, so an unknown one answers 42703.
    for (const auto &[name, value] : queryItems) {
        if (name == QLatin1String("select")) {
            query.columns = parseSelect(table, value);
            selected = true;
        } else if (name == QLatin1String("order")) {
            query.order = parseOrder(table, value);
        } else if (name == QLatin1String("limit")) {
            query.limit = parseCount(name, value);
        } else if (name == QLatin1String("offset")) {
            query.offset = parseCount(name, value);
        } else {
            query.filters.append(parseFilter(table, name, value));
        }
    }
    // Without a select item, all columns are read.
    if (!selected)
        query.columns = parseSelect(table, QStringLiteral("*"));
    return query;
}

QString ReadQuery::sql(const TableSchema &table) const
{
    QStringList selected;
    for (const Column *column : columns)
        selected.append(quoteIdentifier(column->name));
    // The owner placeholder comes first, which is why values starts with ownerId.
    QString statement = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", "))
        + QStringLiteral(" FROM ") + quoteIdentifier(table.name) + QStringLiteral(" WHERE ")
        + quoteIdentifier(table.ownerColumn) + QStringLiteral(" = ?");
    for (const Filter &filter : filters) {
        statement += QStringLiteral(" AND ") + quoteIdentifier(filter.column->name) + u' '
            + filter.sqlOperator
            + (filter.value.isNull() ? QStringLiteral(" NULL") : QStringLiteral(" ?"));
    }
    if (!order.isEmpty()) {
        QStringList terms;
        for (const Order &term : order) {
            QString text = quoteIdentifier(term.column->name)
                + (term.descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
            // An unset nullsFirst emits no NULLS clause.
            if (term.nullsFirst)
                text += *term.nullsFirst ? QStringLiteral(" NULLS FIRST")
                                         : QStringLiteral(" NULLS LAST");
            terms.append(text);
        }
        statement += QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    }
    // LIMIT and OFFSET are emitted together whenever either one is set, because OFFSET can only
    // follow a LIMIT.
    if (limit || offset)
        statement += QStringLiteral(" LIMIT ? OFFSET ?");
    return statement;
}

QVariantList ReadQuery::values(const QString &ownerId) const
{
    // Example: filters id=eq.X and deleted_at=is.null with limit 5 give "WHERE owner = ? AND id =
    // ? AND deleted_at IS NULL LIMIT ? OFFSET ?" and the values [ownerId, X, 5, 0].
    QVariantList bound {ownerId};
    for (const Filter &filter : filters) {
        if (!filter.value.isNull())
            bound.append(filter.value);
    }
    if (limit || offset) {
        // -1 is bound as the limit when only an offset was given, so no limit applies.
        bound.append(limit.value_or(-1));
        bound.append(offset.value_or(0));
    }
    return bound;
}

QVariant storedValue(const Column &column, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QVariant();
    switch (column.type) {
    case ColumnType::Uuid:
        // A UUID must be a string that passes Secrets::isUuid, and it is stored lowercased.
        if (!value.isString() || !Secrets::isUuid(value.toString()))
            throw RestError::badValue(typeName(column.type), jsonText(value));
        return value.toString().toLower();
    case ColumnType::Integer: {
        // Whole-valued numbers pass, so 5 and 5.0 give 5 while 5.5 throws. Numeric strings such as
        // "42" pass too.
        if (value.isDouble()) {
            const double number = value.toDouble();
            if (number == double(qint64(number)))
                return qint64(number);
        } else if (value.isString()) {
            bool ok = false;
            const qint64 number = value.toString().toLongLong(&ok);
            if (ok)
                return number;
        }
        throw RestError::badValue(typeName(column.type), jsonText(value));
    }
    case ColumnType::Text:
    case ColumnType::Timestamp:
        // Scalars become text, e.g. true becomes "true"; objects and arrays are refused.
        if (value.isObject() || value.isArray())
            throw RestError::badValue(typeName(column.type), jsonText(value));
        return jsonText(value);
    }
    return QVariant();
}

QJsonValue replyValue(const Column &column, const QVariant &value)
{
    // A null value answers JSON null. Integer columns answer numbers and all other columns
    // strings.
    if (value.isNull())
        return QJsonValue::Null;
    if (column.type == ColumnType::Integer)
        return value.toLongLong();
    return value.toString();
}

} // namespace DevServer

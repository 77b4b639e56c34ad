/*
 * Builds the query items of a database read by appending one item per call, in call order; each
 * builder returns the object itself, so calls chain. Only "order" merges into an item already
 * present, while repeated filters or limits add further items.
 */
#include "backend/RowQuery.h"

RowQuery &RowQuery::select(const QString &columns)
{
    m_items.append({QStringLiteral("select"), compactColumns(columns)});
    return *this;
}

RowQuery &RowQuery::equals(const QString &column, const QString &value)
{
    m_items.append({column, QLatin1String("eq.") + value});
    return *this;
}

RowQuery &RowQuery::atLeast(const QString &column, const QString &value)
{
    m_items.append({column, QStringLiteral("gte.") + value});
    return *this;
}

RowQuery &RowQuery::order(const QString &column, Direction direction, Nulls nulls)
{
    const QString ordering = column
        + (direction == Direction::Ascending ? QLatin1String(".asc") : QLatin1String(".desc"))
        + (nulls == Nulls::First ? QLatin1String(".nullsfirst") : QLatin1String(".nullslast"));
    for (QueryItem &item : m_items) {
        if (item.name == QLatin1String("order")) {
            // A second ordering joins the first item, so order("position") then order("title",
            // Direction::Descending) gives "position.asc.nullslast,title.desc.nullslast".
            item.value = item.value.value_or(QString()) + QLatin1Char(',') + ordering;
            return *this;
        }
    }
    m_items.append({QStringLiteral("order"), ordering});
    return *this;
}

RowQuery &RowQuery::limit(qint64 count)
{
    m_items.append({QStringLiteral("limit"), QString::number(count)});
    return *this;
}

QString RowQuery::compactColumns(const QString &columns)
{
    QString compact;
    compact.reserve(columns.size());
    bool quoted = false;
    // A double quote flips the quoted state and is itself kept, so ` id, "my col" ` becomes
    // `id,"my col"`.
    for (const QChar c : columns) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (!quoted && c.isSpace())
            continue;
        compact.append(c);
    }
    return compact;
}

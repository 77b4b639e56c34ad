#pragma once

#include "backend/BackendRequest.h"

#include <QList>
#include <QString>

// The query items of a database read, kept in the order they were added:
//   RowQuery().select("id, title").equals("id", userId).order("position").limit(1).items()
class RowQuery
{
public:
    enum class Direction { Ascending, Descending };
    enum class Nulls { First, Last };

    // "select" with every white-space character removed except inside double-quoted parts.
    RowQuery &select(const QString &columns);
    // A filter: column equals value ("eq." followed by the value).
    RowQuery &equals(const QString &column, const QString &value);
    // A filter: column is at least value ("gte." followed by the value).
    RowQuery &atLeast(const QString &column, const QString &value);
    // "order"; a further ordering is appended to the same item after a ",".
    RowQuery &order(const QString &column, Direction direction = Direction::Ascending,
                    Nulls nulls = Nulls::Last);
    RowQuery &limit(qint64 count);

    QList<QueryItem> items() const { return m_items; }

    // The column list with white space removed outside double-quoted parts.
    static QString compactColumns(const QString &columns);

private:
    QList<QueryItem> m_items;
};

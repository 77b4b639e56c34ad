/*
 * Keeps header fields as an ordered list of name and value pairs, searched one by one with names
 * compared without case, so set, remove and value always meet the same single entry for a name;
 * parseHttpDate turns the text of a Date field into a UTC time.
 */
#include "backend/HeaderFields.h"

#include <QLocale>
#include <QTimeZone>

// Goes through set, so a name given twice keeps one entry: {"Accept", "a"} then {"accept", "b"}
// leaves one field spelled "Accept" with the value "b".
HeaderFields::HeaderFields(std::initializer_list<Field> fields)
{
    for (const Field &field : fields)
        set(field.first, field.second);
}

void HeaderFields::set(const QByteArray &name, const QByteArray &value)
{
    const qsizetype index = indexOf(name);
    if (index < 0)
        m_fields.append({name, value});
    else
        m_fields[index].second = value;
}

void HeaderFields::merge(const HeaderFields &other)
{
    for (const Field &field : other.m_fields)
        set(field.first, field.second);
}

void HeaderFields::remove(const QByteArray &name)
{
    const qsizetype index = indexOf(name);
    if (index >= 0)
        m_fields.removeAt(index);
}

bool HeaderFields::contains(const QByteArray &name) const
{
    return indexOf(name) >= 0;
}

QByteArray HeaderFields::value(const QByteArray &name) const
{
    const qsizetype index = indexOf(name);
    return index < 0 ? QByteArray() : m_fields.at(index).second;
}

qsizetype HeaderFields::indexOf(const QByteArray &name) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<QDateTime> parseHttpDate(const QByteArray &value)
{
    // "ddd, dd MMM yyyy HH:mm:ss GMT": the date and the time are read apart, so that no local
    // time (and none of its gaps) comes into it.
    const QList<QByteArray> parts = value.trimmed().split(' ');
    // "Sun, 06 Nov 1994 08:49:37 GMT" splits into six parts. A doubled space gives an empty part
    // and fails the count. The weekday is only checked for its comma, not against the date.
    if (parts.size() != 6 || parts[5] != "GMT" || !parts[0].endsWith(','))
        return std::nullopt;
    // The C locale reads English month names whatever the user's locale is.
    const QDate date
        = QLocale::c().toDate(QString::fromLatin1(parts[1] + ' ' + parts[2] + ' ' + parts[3]),
                              QStringLiteral("dd MMM yyyy"));
    const QTime time = QTime::fromString(QString::fromLatin1(parts[4]), QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

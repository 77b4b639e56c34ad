#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <optional>

// HTTP header fields in the order they were first set. Names are compared without regard to
// case; setting a name again replaces its value in place and keeps the first spelling.
class HeaderFields
{
public:
    using Field = QPair<QByteArray, QByteArray>;

    HeaderFields() = default;
    HeaderFields(std::initializer_list<Field> fields);

    void set(const QByteArray &name, const QByteArray &value);
    // Sets every field of other in its order, replacing fields of the same names.
    void merge(const HeaderFields &other);
    void remove(const QByteArray &name);

    bool contains(const QByteArray &name) const;
    // The value of name, or an empty array when it is absent.
    QByteArray value(const QByteArray &name) const;

    const QList<Field> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }

private:
    qsizetype indexOf(const QByteArray &name) const;

    QList<Field> m_fields;
};

// The time of an HTTP date in its preferred form ("Sun, 06 Nov 1994 08:49:37 GMT"), as a "Date"
// header field carries it; nothing for any other text.
std::optional<QDateTime> parseHttpDate(const QByteArray &value);

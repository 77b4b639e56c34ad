#pragma once

#include <QMimeData>
#include <QStringList>
#include <QVariant>
#include <utility>

// A drag's URI list as another program sends it: bytes, handed over as they are. (QMimeData's
// own setData() would parse the list into URLs and give them back rewritten.)
class DraggedUriList : public QMimeData
{
public:
    explicit DraggedUriList(QByteArray list)
        : m_list(std::move(list))
    {
    }

    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }

protected:
    QVariant retrieveData(const QString &format, QMetaType) const override
    {
        return format == QLatin1String("text/uri-list") ? QVariant(m_list) : QVariant();
    }

private:
    QByteArray m_list;
};

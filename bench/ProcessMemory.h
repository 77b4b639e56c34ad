#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// The resident anonymous memory of this process (RssAnon) in KiB, or -1 where /proc has none.
inline long rssAnonKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

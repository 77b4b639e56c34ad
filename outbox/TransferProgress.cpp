#include "outbox/TransferProgress.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>
#include <cmath>

TransferProgress::TransferProgress(qint64 sentBytes, qint64 totalBytes)
    : m_sentBytes(std::clamp<qint64>(sentBytes, 0, std::max<qint64>(totalBytes, 0)))
    , m_totalBytes(std::max<qint64>(totalBytes, 0))
{
}

double TransferProgress::fraction() const
{
    return m_totalBytes > 0 ? double(m_sentBytes) / double(m_totalBytes) : 0.0;
}

QString TransferProgress::text() const
{
    // The total rounds up, so that a file under a megabyte is "of 1 MB"; what is sent rounds
    // down, so that it reaches the total only at the end.
    constexpr double megabyte = 1000.0 * 1000.0;
    const auto total = qint64(std::ceil(double(m_totalBytes) / megabyte));
    const qint64 sent
        = m_sentBytes == m_totalBytes ? total : qint64(double(m_sentBytes) / megabyte);
    const QLocale locale;
    return QCoreApplication::translate("TransferProgress", "%1 of %2 MB")
        .arg(locale.toString(sent), locale.toString(total));
}

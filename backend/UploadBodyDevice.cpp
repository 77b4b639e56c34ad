/*
 * Serves the body of a streamed upload from three regions laid end to end: prefix, the source file
 * read on demand, then suffix. m_produced counts the bytes handed out and decides which region a
 * read draws from. Once a source read fails, m_sourceBroken makes every later read fail.
 */
#include "backend/UploadBodyDevice.h"

#include <cstring>

UploadBodyDevice::UploadBodyDevice(QByteArray prefix, UploadSource source, QByteArray suffix,
                                   QObject *parent)
    : QIODevice(parent)
    , m_prefix(std::move(prefix))
    , m_source(std::move(source))
    , m_suffix(std::move(suffix))
{
    // Fixed here from the source's size; a file that later shrinks is caught in readSource, not
    // here.
    m_size = m_prefix.size() + m_source.size() + m_suffix.size();
    // Opened at once, so the network stack can read it without opening it.
    open(QIODevice::ReadOnly);
}

qint64 UploadBodyDevice::bytesAvailable() const
{
    // Bytes already produced may still wait in QIODevice's own buffer, so they count as available
    // too.
    return (m_size - m_produced) + QIODevice::bytesAvailable();
}

bool UploadBodyDevice::atEnd() const
{
    return m_produced >= m_size && QIODevice::bytesAvailable() == 0;
}

qint64 UploadBodyDevice::readData(char *data, qint64 maxSize)
{
    if (m_sourceBroken)
        return -1;
    if (m_produced >= m_size)
        return -1; // the end: a sequential device has nothing more to give

    qint64 copied = 0;
    while (copied < maxSize && m_produced < m_size) {
        const qint64 sourceStart = m_prefix.size();
        const qint64 suffixStart = sourceStart + m_source.size();
        qint64 n = 0;
        // With a 10-byte prefix, m_produced at 8 and maxSize 20, 2 prefix bytes are copied, then
        // up to 18 from the source on the next pass.
        if (m_produced < sourceStart) {
            n = qMin(maxSize - copied, sourceStart - m_produced);
            std::memcpy(data + copied, m_prefix.constData() + m_produced, size_t(n));
        } else if (m_produced < suffixStart) {
            n = readSource(data + copied, maxSize - copied);
            // Bytes already copied are handed back first; the next call then returns -1 through
            // m_sourceBroken.
            if (n < 0)
                return copied > 0 ? copied : -1;
        } else {
            // Only the suffix remains, so m_size - m_produced is exactly what is left of it.
            n = qMin(maxSize - copied, m_size - m_produced);
            std::memcpy(data + copied, m_suffix.constData() + (m_produced - suffixStart),
                        size_t(n));
        }
        copied += n;
        m_produced += n;
    }
    return copied;
}

qint64 UploadBodyDevice::readSource(char *data, qint64 maxSize)
{
    const qint64 offset = m_produced - m_prefix.size();
    const qint64 n = m_source.read(offset, data, maxSize);
    // Zero bytes before the source's end means the file ended early.
    if (n == 0)
        return breakOff(tr("The file got shorter while it was being uploaded."));
    if (n < 0) {
        return breakOff(tr("The file could not be read while it was being uploaded: %1")
                            .arg(m_source.errorString()));
    }
    // Checked once everything before the last bytes was read: a file that changed since it
    // was opened may have given bytes of both versions, and one that grew is not whole.
    if (offset + n == m_source.size() && m_source.hasChanged())
        return breakOff(UploadSource::changedText());
    return n;
}

qint64 UploadBodyDevice::breakOff(const QString &reason)
{
    // Returns -1, so each caller can return its result as it is.
    m_sourceBroken = true;
    setErrorString(reason);
    return -1;
}

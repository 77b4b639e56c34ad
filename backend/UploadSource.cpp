/*
 * Makes upload sources from bytes in memory or from a file opened read-only and unbuffered, and
 * reads any window of either by offset. Opening a file records its size and modification time,
 * which hasChanged later compares with. Slices are copies with a shifted start, so every piece
 * shares one buffer or one QFile handle.
 */
#include "backend/UploadSource.h"

#include <QCoreApplication>
#include <cstring>

UploadSource UploadSource::fromBytes(QByteArray bytes)
{
    UploadSource source;
    source.m_size = bytes.size();
    source.m_bytes = std::move(bytes);
    return source;
}

UploadSource UploadSource::fromOpenFile(std::shared_ptr<QFile> file)
{
    Q_ASSERT(file && file->isReadable());
    UploadSource source;
    // A file that grows after this still uploads only these bytes, since read stops at m_size.
    source.m_size = file->size();
    source.m_fileSize = source.m_size;
    source.m_fileModified = file->fileTime(QFileDevice::FileModificationTime);
    source.m_file = std::move(file);
    return source;
}

std::optional<UploadSource> UploadSource::openFile(const QString &path, QString *errorString)
{
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (errorString)
            *errorString = file->errorString();
        return std::nullopt;
    }
    return fromOpenFile(std::move(file));
}

UploadSource UploadSource::slice(qint64 offset, qint64 length) const
{
    Q_ASSERT(offset >= 0 && length >= 0 && offset + length <= m_size);
    UploadSource piece = *this;
    // Starts add up through nested slices: 100 bytes at offset 200 of a slice starting at 50 read
    // file bytes 250 to 349.
    piece.m_start = m_start + offset;
    piece.m_size = length;
    return piece;
}

qint64 UploadSource::read(qint64 offset, char *data, qint64 maxSize) const
{
    // Capped by what is left of this source: offset 90 of 100 bytes with maxSize 64 copies 10; at
    // or past the end, 0.
    const qint64 wanted = qMin(maxSize, m_size - offset);
    if (wanted <= 0)
        return 0;
    if (!m_file) {
        std::memcpy(data, m_bytes.constData() + m_start + offset, size_t(wanted));
        return wanted;
    }
    // Another reader of the same handle may have moved it; the offset is ours.
    const qint64 position = m_start + offset;
    if (m_file->pos() != position && !m_file->seek(position))
        return -1;
    return m_file->read(data, wanted);
}

bool UploadSource::hasChanged() const
{
    // size() stats the open file afresh, and with it its times, which QFile keeps otherwise.
    return m_file
        && (m_file->size() != m_fileSize
            || m_file->fileTime(QFileDevice::FileModificationTime) != m_fileModified);
}

QString UploadSource::changedText()
{
    return QCoreApplication::translate("UploadSource",
                                       "The file changed while it was being uploaded.");
}

QString UploadSource::errorString() const
{
    return m_file ? m_file->errorString() : QString();
}

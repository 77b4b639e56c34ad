#include "backend/UploadSource.h"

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
    source.m_size = file->size();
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

qint64 UploadSource::read(qint64 offset, char *data, qint64 maxSize) const
{
    const qint64 wanted = qMin(maxSize, m_size - offset);
    if (wanted <= 0)
        return 0;
    if (!m_file) {
        std::memcpy(data, m_bytes.constData() + offset, size_t(wanted));
        return wanted;
    }
    // Another reader of the same handle may have moved it; the offset is ours.
    if (m_file->pos() != offset && !m_file->seek(offset))
        return -1;
    return m_file->read(data, wanted);
}

QString UploadSource::errorString() const
{
    return m_file ? m_file->errorString() : QString();
}

/*
 * Builds request bodies, and measures and opens each one as a single byte stream: in-memory bytes,
 * or a prefix, an upload source and a suffix.
 */
#include "backend/BackendRequest.h"

#include "backend/UploadBodyDevice.h"

RequestBody RequestBody::fromBytes(QByteArray bytes)
{
    RequestBody body;
    // This is set even for empty bytes, so an empty array still counts as a present body, unlike a
    // default-constructed one.
    body.m_present = true;
    body.m_bytes = std::move(bytes);
    return body;
}

RequestBody RequestBody::streamed(QByteArray prefix, UploadSource source, QByteArray suffix)
{
    RequestBody body;
    body.m_present = true;
    body.m_bytes = std::move(prefix);
    body.m_source = std::move(source);
    body.m_suffix = std::move(suffix);
    return body;
}

qint64 RequestBody::size() const
{
    if (!m_source)
        return m_bytes.size();
    // For example, a prefix of 200 bytes, a source of 10,000 and a suffix of 40 give 10,240.
    return m_bytes.size() + m_source->size() + m_suffix.size();
}

UploadBodyDevice *RequestBody::openDevice(QObject *parent) const
{
    // A body without a source gets an empty one, so the device yields only m_bytes, since the
    // suffix is empty.
    return new UploadBodyDevice(m_bytes, m_source.value_or(UploadSource::fromBytes({})), m_suffix,
                                parent);
}

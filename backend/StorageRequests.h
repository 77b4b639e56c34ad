#pragma once

#include "backend/BackendRequest.h"
#include "backend/MultipartForm.h"

#include <QString>

// What a successful upload answered: the object's full path and its id.
struct UploadedObject
{
    QString key;
    QString id;
};

// The requests of the storage service.
namespace StorageRequests {

// Files larger than this go as resumable uploads, in pieces of this size (the service takes
// exactly this much in every piece but the last).
constexpr qint64 resumableChunkBytes = 6 * 1024 * 1024;

// path without leading and trailing "/" and with each run of "/" made one.
QString normalizedObjectPath(const QString &path);

// POST object/<bucket>/<path> with a multipart body (a "cacheControl" part and one file part
// named after the path's last component) that streams data; "x-upsert", "Content-Type" and
// "Cache-Control" as the storage service expects them.
BackendRequest uploadObject(const QString &bucket, const QString &path, const UploadSource &data,
                            const QString &contentType, const QString &cacheControl, bool upsert,
                            QByteArray boundary = MultipartForm::newBoundary());

// POST upload/resumable: creates a resumable upload (TUS 1.0.0) of size bytes, with the
// bucket, object name, content type and cache control in "Upload-Metadata".
BackendRequest createResumableUpload(const QString &bucket, const QString &path, qint64 size,
                                     const QString &contentType, const QString &cacheControl,
                                     bool upsert);
// PATCH uploadURL: piece, the bytes of the upload from offset on.
BackendRequest appendToUpload(const QUrl &uploadURL, qint64 offset, const UploadSource &piece);
// HEAD uploadURL: how many bytes the server holds ("Upload-Offset").
BackendRequest askUploadOffset(const QUrl &uploadURL);
// DELETE uploadURL: the upload ends and the server forgets its bytes.
BackendRequest endUpload(const QUrl &uploadURL);
// "Upload-Metadata": comma-separated "key base64(value)" pairs.
QByteArray uploadMetadata(const QList<std::pair<QByteArray, QString>> &pairs);
// DELETE object/<bucket>/<path>.
BackendRequest removeObject(const QString &bucket, const QString &path);

// The reply of an upload: a JSON object with the texts "Key" and "Id" (DecodingError if not).
UploadedObject decodeUpload(const QByteArray &body);

} // namespace StorageRequests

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

// path without leading and trailing "/" and with each run of "/" made one.
QString normalizedObjectPath(const QString &path);

// POST object/<bucket>/<path> with a multipart body (a "cacheControl" part and one file part
// named after the path's last component) that streams data; "x-upsert", "Content-Type" and
// "Cache-Control" as the storage service expects them.
BackendRequest uploadObject(const QString &bucket, const QString &path, const UploadSource &data,
                            const QString &contentType, const QString &cacheControl, bool upsert,
                            QByteArray boundary = MultipartForm::newBoundary());

// DELETE object/<bucket>/<path>.
BackendRequest removeObject(const QString &bucket, const QString &path);

// The reply of an upload: a JSON object with the texts "Key" and "Id" (DecodingError if not).
UploadedObject decodeUpload(const QByteArray &body);

} // namespace StorageRequests

/*
 * Builds the storage service's requests as BackendRequest values without sending them: a one-shot
 * multipart upload, the TUS steps of a resumable upload (create, append a piece, ask the offset,
 * end), a removal, and the decoding of an upload reply. Object paths pass through
 * normalizedObjectPath, so every request names an object the same way.
 */
#include "backend/StorageRequests.h"

#include "backend/JsonFields.h"

#include <QRegularExpression>

namespace StorageRequests {

QString normalizedObjectPath(const QString &path)
{
    // Compiled once and shared by all calls; "/+" matches each run of slashes.
    static const QRegularExpression slashes(QStringLiteral("/+"));
    QString normalized = path;
    normalized.replace(slashes, QStringLiteral("/"));
    // Runs are already one slash, so at most one leading and one trailing slash remain: "//a///b/"
    // becomes "/a/b/", then "a/b"; "/" alone becomes "".
    if (normalized.startsWith(QLatin1Char('/')))
        normalized.remove(0, 1);
    if (normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

BackendRequest uploadObject(const QString &bucket, const QString &path, const UploadSource &data,
                            const QString &contentType, const QString &cacheControl, bool upsert,
                            QByteArray boundary)
{
    const QString objectPath = normalizedObjectPath(path);
    // The last component names the file part: "docs/notes/report.pdf" gives "report.pdf", and a
    // path without "/" gives itself.
    const QString objectName = objectPath.section(QLatin1Char('/'), -1);
    const MultipartForm form
        = MultipartForm::forFile(std::move(boundary), cacheControl, objectName, contentType);

    BackendRequest request;
    request.method = "POST";
    // Only the object path is normalized; bucket goes in as given.
    request.path = QLatin1String("object/") + bucket + QLatin1Char('/') + objectPath;
    request.headers.set("x-upsert", upsert ? "true" : "false");
    request.headers.set("Content-Type", form.contentType());
    // The same cacheControl also fills the form's "cacheControl" part; "3600" gives
    // "max-age=3600".
    request.headers.set("Cache-Control", "max-age=" + cacheControl.toUtf8());
    request.body = RequestBody::streamed(form.prefix, data, form.suffix);
    return request;
}

namespace {

constexpr char tusVersion[] = "1.0.0";

// Requests to a server-given upload URL use url rather than path, and each one carries the
// protocol version.
BackendRequest toUpload(QByteArray method, const QUrl &uploadURL)
{
    BackendRequest request;
    request.method = std::move(method);
    request.url = uploadURL;
    request.headers.set("Tus-Resumable", tusVersion);
    return request;
}

} // namespace

BackendRequest createResumableUpload(const QString &bucket, const QString &path, qint64 size,
                                     const QString &contentType, const QString &cacheControl,
                                     bool upsert)
{
    BackendRequest request;
    request.method = "POST";
    request.path = QStringLiteral("upload/resumable");
    // Creation goes to a path, not to an upload URL, so it sets the version header itself instead
    // of using toUpload.
    request.headers.set("Tus-Resumable", tusVersion);
    request.headers.set("Upload-Length", QByteArray::number(size));
    request.headers.set("x-upsert", upsert ? "true" : "false");
    // Here the object name is the whole normalized path, unlike the file part of uploadObject,
    // which gets only its last component.
    request.headers.set("Upload-Metadata",
                        uploadMetadata({{"bucketName", bucket},
                                        {"objectName", normalizedObjectPath(path)},
                                        {"contentType", contentType},
                                        {"cacheControl", cacheControl}}));
    return request;
}

BackendRequest appendToUpload(const QUrl &uploadURL, qint64 offset, const UploadSource &piece)
{
    BackendRequest request = toUpload("PATCH", uploadURL);
    // offset is where piece begins within the whole upload; after an interruption,
    // askUploadOffset's "Upload-Offset" tells where to go on.
    request.headers.set("Upload-Offset", QByteArray::number(offset));
    request.headers.set("Content-Type", "application/offset+octet-stream");
    request.body = RequestBody::streamed({}, piece, {});
    return request;
}

BackendRequest askUploadOffset(const QUrl &uploadURL)
{
    return toUpload("HEAD", uploadURL);
}

BackendRequest endUpload(const QUrl &uploadURL)
{
    return toUpload("DELETE", uploadURL);
}

QByteArray uploadMetadata(const QList<std::pair<QByteArray, QString>> &pairs)
{
    QByteArrayList items;
    for (const auto &[key, value] : pairs)
        items.append(key + ' ' + value.toUtf8().toBase64());
    return items.join(',');
}

BackendRequest removeObject(const QString &bucket, const QString &path)
{
    BackendRequest request;
    request.method = "DELETE";
    request.path
        = QLatin1String("object/") + bucket + QLatin1Char('/') + normalizedObjectPath(path);
    return request;
}

UploadedObject decodeUpload(const QByteArray &body)
{
    const QJsonObject object = JsonFields::parseObject(body);
    // requiredString fails on a missing or non-text "Key" or "Id".
    return {JsonFields::requiredString(object, u"Key"), JsonFields::requiredString(object, u"Id")};
}

} // namespace StorageRequests

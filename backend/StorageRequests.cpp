#include "backend/StorageRequests.h"

#include "backend/JsonFields.h"

#include <QRegularExpression>

namespace StorageRequests {

QString normalizedObjectPath(const QString &path)
{
    static const QRegularExpression slashes(QStringLiteral("/+"));
    QString normalized = path;
    normalized.replace(slashes, QStringLiteral("/"));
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
    const QString objectName = objectPath.section(QLatin1Char('/'), -1);
    const MultipartForm form
        = MultipartForm::forFile(std::move(boundary), cacheControl, objectName, contentType);

    BackendRequest request;
    request.method = "POST";
    request.path = QLatin1String("object/") + bucket + QLatin1Char('/') + objectPath;
    request.headers.set("x-upsert", upsert ? "true" : "false");
    request.headers.set("Content-Type", form.contentType());
    request.headers.set("Cache-Control", "max-age=" + cacheControl.toUtf8());
    request.body = RequestBody::streamed(form.prefix, data, form.suffix);
    return request;
}

BackendRequest removeObject(const QString &bucket, const QString &path)
{
    BackendRequest request;
    request.method = "DELETE";
    request.path = QLatin1String("object/") + bucket + QLatin1Char('/') + normalizedObjectPath(path);
    return request;
}

UploadedObject decodeUpload(const QByteArray &body)
{
    const QJsonObject object = JsonFields::parseObject(body);
    return {JsonFields::requiredString(object, u"Key"), JsonFields::requiredString(object, u"Id")};
}

} // namespace StorageRequests

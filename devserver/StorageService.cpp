/*
 * Serves the storage API for the single bucket "uploads". handle turns every StorageError thrown
 * below it into a JSON reply. route first refuses expired or badly signed callers. It then sends
 * resumable uploads on to ResumableUploads, splits "object/<bucket>/<name>" and dispatches by
 * method to upload, download or remove. Each of those checks the name with
 * ObjectStore::isValidName, limits the caller to objects under their own user id, and maps
 * ObjectStore file failures to storage errors. bodyLimit is asked with only the request head,
 * before the body is read.
 */
#include "devserver/StorageService.h"

#include "devserver/Gateway.h"
#include "devserver/Multipart.h"
#include "devserver/ObjectStore.h"
#include "devserver/ResumableUploads.h"
#include "devserver/StorageError.h"

#include <QJsonObject>

namespace DevServer {

namespace {

// Room for the multipart envelope around an object at the size limit.
constexpr qint64 envelopeAllowance = 64 * 1024;

// The object's bytes, type and cache control from a multipart form or a plain body.
struct Upload
{
    // A view into the request's body, so an Upload must not outlive the request it was read from.
    QByteArrayView data;
    QString contentType;
    QString cacheControl;
};

// A body without a multipart boundary is the object itself. Its type comes from Content-Type, or
// "application/octet-stream" when that is missing.
Upload readUpload(const HttpRequest &request)
{
    const QByteArray contentType = request.header("Content-Type");
    const QByteArray boundary = multipartBoundary(contentType);
    if (boundary.isEmpty()) {
        QString cacheControl = QString::fromLatin1(request.header("Cache-Control"));
        // Only the number is kept: "max-age=600" becomes "600". upload puts the prefix back, so a
        // header without "max-age=" would be stored behind that prefix as written.
        cacheControl.remove(QLatin1String("max-age="));
        return {request.body,
                contentType.isEmpty() ? QStringLiteral("application/octet-stream")
                                      : QString::fromUtf8(contentType),
                cacheControl};
    }
    const auto parts = parseMultipart(request.body, boundary);
    // A body that claims to be multipart but cannot be parsed is refused, rather than being stored
    // as raw bytes.
    if (!parts) {
        throw StorageError{QStringLiteral("400"), QStringLiteral("InvalidRequest"),
                           QStringLiteral("The multipart body is malformed")};
    }
    Upload upload;
    bool haveFile = false;
    // The first part that has a filename is the object, and later file parts are ignored. A
    // "cacheControl" field counts wherever it appears, and a later one overwrites an earlier one.
    for (const MultipartPart &part : *parts) {
        if (part.name == QLatin1String("cacheControl")) {
            upload.cacheControl = QString::fromUtf8(part.data.toByteArray());
        } else if (!haveFile && part.filename) {
            upload.data = part.data;
            upload.contentType = part.contentType.isEmpty()
                ? QStringLiteral("application/octet-stream")
                : QString::fromUtf8(part.contentType);
            haveFile = true;
        }
    }
    if (!haveFile) {
        throw StorageError{QStringLiteral("400"), QStringLiteral("InvalidRequest"),
                           QStringLiteral("No file part in the form")};
    }
    return upload;
}

} // namespace

StorageService::StorageService(const Gateway &gateway, ObjectStore &objects, qint64 maxObjectSize,
                               ResumableUploads &resumable)
    : m_gateway(gateway)
    , m_objects(objects)
    , m_maxObjectSize(maxObjectSize)
    , m_resumable(resumable)
{
}

// The resumable endpoint has a limit of its own, whatever the method. Otherwise only POST may
// carry a body. For example, the default 50 MiB limit allows 52,428,800 + 65,536 = 52,494,336
// bytes, and every other method is given 0.
qint64 StorageService::bodyLimit(const HttpRequest &head) const
{
    if (head.path.startsWith(QLatin1String("/storage/v1/upload/resumable")))
        return ResumableUploads::bodyLimit;
    return head.method == "POST" ? m_maxObjectSize + envelopeAllowance : 0;
}

HttpResponse StorageService::handle(const HttpRequest &request, const QString &route)
{
    // Every StorageError thrown while routing or serving ends here as a response. Any other
    // exception passes on to the caller.
    try {
        return this->route(request, route);
    } catch (const StorageError &error) {
        return error.reply();
    }
}

HttpResponse StorageService::route(const HttpRequest &request, const QString &route)
{
    // Expired and invalid callers are refused for every route. Callers that are not users get
    // through here and are refused later, per operation.
    const Caller caller = m_gateway.caller(request);
    if (caller.kind == Caller::Kind::Expired)
        throw StorageError{QStringLiteral("403"), QStringLiteral("Unauthorized"),
                           QStringLiteral("jwt expired")};
    if (caller.kind == Caller::Kind::Invalid)
        throw StorageError{QStringLiteral("403"), QStringLiteral("Unauthorized"),
                           QStringLiteral("invalid signature")};

    QString rest = route;
    if (rest == QLatin1String("upload/resumable")
        || rest.startsWith(QLatin1String("upload/resumable/")))
        return m_resumable.handle(request, rest.mid(16), caller);
    if (!rest.startsWith(QLatin1String("object/")))
        throw StorageError{QStringLiteral("404"), QStringLiteral("Not Found"),
                           QStringLiteral("Route %1 /storage/v1/%2 not found")
                               .arg(QString::fromLatin1(request.method), route),
                           404};
    // This drops "object/" (7 characters). For reads only, the "authenticated/" prefix (14
    // characters) is dropped too, so "object/authenticated/uploads/a/b" and "object/uploads/a/b"
    // fetch the same object.
    rest.remove(0, 7);
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (read && rest.startsWith(QLatin1String("authenticated/")))
        rest.remove(0, 14);
    // The first segment is the bucket and the rest is the object name. For example,
    // "uploads/u1/x.png" gives bucket "uploads" and name "u1/x.png". A route without a slash gives
    // an empty name.
    const qsizetype slash = rest.indexOf(u'/');
    const QString bucketName = slash < 0 ? rest : rest.left(slash);
    const QString name = slash < 0 ? QString() : rest.mid(slash + 1);

    if (bucketName != QLatin1String(bucket))
        throw StorageError{QStringLiteral("404"), QStringLiteral("Bucket not found"),
                           QStringLiteral("Bucket not found")};
    // GET and HEAD both end in download.
    if (read)
        return download(bucketName, name, caller);
    if (request.method == "POST")
        return upload(request, bucketName, name, caller);
    if (request.method == "DELETE")
        return remove(bucketName, name, caller);
    throw StorageError{QStringLiteral("405"), QStringLiteral("Method Not Allowed"),
                       QStringLiteral("Uploads are POST requests"), 405};
}

HttpResponse StorageService::upload(const HttpRequest &request, const QString &bucketName,
                                    const QString &name, const Caller &caller)
{
    // Two size checks are needed. bodyTooLarge catches bodies beyond bodyLimit. The check after
    // readUpload catches an object that fits inside the 64 KiB envelope allowance but is itself
    // over the limit, such as a 50 MiB + 10 KiB file in a multipart form.
    if (request.bodyTooLarge)
        throw StorageError::tooLarge();
    if (!ObjectStore::isValidName(name))
        throw StorageError{QStringLiteral("400"), QStringLiteral("InvalidKey"),
                           QStringLiteral("Invalid key: ") + name};
    // Only the signed-in user's own folder, the first path segment, is writable.
    if (!caller.isUser() || name.section(u'/', 0, 0) != caller.userId)
        throw StorageError::rowSecurity();

    const Upload upload = readUpload(request);
    if (upload.data.size() > m_maxObjectSize)
        throw StorageError::tooLarge();
    // Without "x-upsert: true" (in any case), an existing object gives a 409 sent as HTTP 400.
    // With it, put is called over the existing one.
    const bool upsert = request.header("x-upsert").toLower() == "true";
    if (!upsert && m_objects.find(bucketName, name))
        throw StorageError::exists();

    // An empty or missing cache control is stored as "max-age=3600". A given "600" is stored as
    // "max-age=600".
    const QString cacheControl = QStringLiteral("max-age=")
        + (upload.cacheControl.isEmpty() ? QStringLiteral("3600") : upload.cacheControl);
    StoredObject stored;
    try {
        stored = m_objects.put(bucketName, name, caller.userId, upload.contentType, cacheControl,
                               upload.data);
    } catch (const ObjectFileFailure &) {
        throw StorageError{QStringLiteral("500"), QStringLiteral("Internal"),
                           QStringLiteral("The object could not be stored"), 500};
    }
    return HttpResponse::json(200,
                              QJsonObject{{QStringLiteral("Key"), bucketName + u'/' + name},
                                          {QStringLiteral("Id"), stored.id}});
}

HttpResponse StorageService::remove(const QString &bucketName, const QString &name,
                                    const Caller &caller)
{
    if (!ObjectStore::isValidName(name))
        throw StorageError::notFound();
    // The folder check is on the requested name's first segment, not on the object's stored owner.
    // Failing it gives the same 404 as a missing object.
    const auto object = m_objects.find(bucketName, name);
    // Only objects in the caller's own folder; another user's is as missing as a deleted one.
    if (!object || !caller.isUser() || name.section(u'/', 0, 0) != caller.userId)
        throw StorageError::notFound();
    try {
        m_objects.remove(*object);
    } catch (const ObjectFileFailure &) {
        throw StorageError{QStringLiteral("500"), QStringLiteral("Internal"),
                           QStringLiteral("The object could not be deleted"), 500};
    }
    return HttpResponse::json(
        200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully deleted")}});
}

HttpResponse StorageService::download(const QString &bucketName, const QString &name,
                                      const Caller &caller)
{
    if (!ObjectStore::isValidName(name))
        throw StorageError::notFound();
    // Unlike remove, reading checks the stored owner of the object. An anonymous caller never sees
    // any object.
    const auto object = m_objects.find(bucketName, name);
    // Another user's object is as invisible as a missing one.
    if (!object || !caller.isUser() || object->owner != caller.userId)
        throw StorageError::notFound();
    HttpResponse response;
    try {
        response = HttpResponse::text(200, m_objects.read(*object), object->mimeType.toUtf8());
    } catch (const ObjectFileFailure &) {
        // An object whose file cannot be read is reported as missing, not as a server error.
        throw StorageError::notFound();
    }
    response.setHeader("Cache-Control", object->cacheControl.toUtf8());
    return response;
}

} // namespace DevServer

/*
 * Runs TUS resumable uploads in front of the object store. handle checks the protocol header and
 * the body size, then either creates an upload or looks one up for the caller by id and dispatches
 * PATCH, HEAD or DELETE. Each upload's state lives in m_uploads under its random id, while its
 * bytes grow in a file named after that id under m_folder. append adds each piece to that file;
 * once the offset reaches the length, it reads the whole file back, forgets the upload and puts
 * the object into the store. Every reply, errors included, carries the Tus-Resumable header.
 */
#include "devserver/ResumableUploads.h"

#include "devserver/Clock.h"
#include "devserver/Gateway.h"
#include "devserver/ObjectStore.h"
#include "devserver/Secrets.h"
#include "devserver/StorageError.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimeZone>

namespace DevServer {

namespace {

// The only protocol version accepted in Tus-Resumable, and the one every reply names.
constexpr char tusVersion[] = "1.0.0";
// Every upload must name this bucket in its metadata; any other bucket answers 404.
const QString bucketName = QStringLiteral("uploads");

StorageError invalid(const QString &message)
{
    return {QStringLiteral("400"), QStringLiteral("InvalidRequest"), message};
}

// The address the client reached the server by, for the upload's own URL.
QByteArray origin(const HttpRequest &request)
{
    // When a proxy sets X-Forwarded-Proto its scheme is used, so a request forwarded from https
    // gets an https Location; otherwise the scheme is http.
    const QByteArray scheme = request.header("X-Forwarded-Proto");
    return (scheme.isEmpty() ? QByteArray("http") : scheme) + "://" + request.header("Host");
}

} // namespace

ResumableUploads::ResumableUploads(ObjectStore &objects, const Clock &clock, QString folder,
                                   qint64 maxObjectSize)
    : m_objects(objects)
    , m_clock(clock)
    , m_folder(std::move(folder))
    , m_maxObjectSize(maxObjectSize)
{
    // What a earlier run left is forgotten with its uploads.
    QDir(m_folder).removeRecursively();
    // The folder is recreated empty, and its permissions give read, write and search to the owner
    // only.
    QDir().mkpath(m_folder);
    QFile::setPermissions(m_folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

ResumableUploads::~ResumableUploads() = default;

HttpResponse ResumableUploads::handle(const HttpRequest &request, const QString &rest,
                                      const Caller &caller)
{
    try {
        // The version is checked before anything else, even before the size and the route. The 412
        // refusal lists the supported version in Tus-Version instead of going through the catch
        // below.
        if (request.header("Tus-Resumable") != tusVersion) {
            HttpResponse refusal
                = StorageError{QStringLiteral("412"), QStringLiteral("Precondition Failed"),
                               QStringLiteral("Unsupported TUS version")}
                      .withRealStatus()
                      .reply();
            refusal.setHeader("Tus-Version", tusVersion);
            return refusal;
        }
        // bodyTooLarge is answered before any upload is looked up, so an oversized body never
        // touches an upload's offset.
        if (request.bodyTooLarge)
            throw StorageError::tooLarge();
        if (rest.isEmpty() || rest == QLatin1String("/")) {
            if (request.method != "POST")
                throw StorageError{QStringLiteral("405"), QStringLiteral("Method Not Allowed"),
                                   QStringLiteral("Uploads are created with POST")};
            return create(request, caller);
        }
        // rest.mid(1) drops the leading slash, so "/abc" looks up id "abc"; find throws 404 or 410
        // before any method is tried.
        Upload &upload = find(rest.mid(1), caller);
        if (request.method == "PATCH")
            return append(request, upload);
        if (request.method == "HEAD")
            return describe(upload);
        if (request.method == "DELETE")
            return remove(upload);
        throw StorageError{QStringLiteral("405"), QStringLiteral("Method Not Allowed"),
                           QStringLiteral("An upload takes PATCH, HEAD or DELETE")};
    } catch (const StorageError &error) {
        // Every error thrown on the upload routes is sent here with its real status and the
        // protocol header.
        HttpResponse reply = error.withRealStatus().reply();
        reply.setHeader("Tus-Resumable", tusVersion);
        return reply;
    }
}

QHash<QString, QString> ResumableUploads::parseMetadata(const QByteArray &field)
{
    QHash<QString, QString> pairs;
    // Each comma-separated entry is split at single spaces. "key value" gives a key and a base64
    // value, and "key" alone gives the key with no value. An entry with two spaces in a row or an
    // empty key, as a trailing comma makes, is refused.
    for (const QByteArray &pair : field.split(',')) {
        const QList<QByteArray> parts = pair.trimmed().split(' ');
        if (parts.isEmpty() || parts.size() > 2 || parts.first().isEmpty())
            throw invalid(QStringLiteral("Upload-Metadata is malformed"));
        // parts.value(1) is an empty array when the value is absent, which decodes to an empty
        // string.
        const auto decoded = QByteArray::fromBase64Encoding(
            parts.value(1), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw invalid(QStringLiteral("Upload-Metadata is malformed"));
        // A repeated key keeps the value of its last entry.
        pairs.insert(QString::fromUtf8(parts.first()), QString::fromUtf8(*decoded));
    }
    return pairs;
}

HttpResponse ResumableUploads::create(const HttpRequest &request, const Caller &caller)
{
    bool ok = false;
    // A missing or non-numeric header fails to parse and is refused like a negative length; zero
    // is allowed and makes an empty object.
    const qint64 length = request.header("Upload-Length").toLongLong(&ok);
    if (!ok || length < 0)
        throw invalid(QStringLiteral("Upload-Length is missing or malformed"));
    // The whole object size is checked at creation, so a too-large upload is refused before any
    // piece is sent.
    if (length > m_maxObjectSize)
        throw StorageError::tooLarge();
    const QHash<QString, QString> metadata = parseMetadata(request.header("Upload-Metadata"));
    if (metadata.value(QStringLiteral("bucketName")) != bucketName)
        throw StorageError{QStringLiteral("404"), QStringLiteral("Bucket not found"),
                           QStringLiteral("Bucket not found")};
    const QString name = metadata.value(QStringLiteral("objectName"));
    // The name's form is checked before ownership, so an invalid key answers 400 even for an
    // anonymous caller. Ownership then needs the first segment to equal the caller's id: user "u1"
    // may create "u1/a.png" but not "u2/a.png" or "a.png".
    if (!ObjectStore::isValidName(name))
        throw StorageError{QStringLiteral("400"), QStringLiteral("InvalidKey"),
                           QStringLiteral("Invalid key: ") + name};
    // Only the signed-in user's own folder, the first path segment, is writable.
    if (!caller.isUser() || name.section(u'/', 0, 0) != caller.userId)
        throw StorageError::rowSecurity();
    // Only "true", in any case, turns on upsert. Without it an existing object refuses the upload
    // here, and again when the last byte arrives, since another upload may have created it
    // meanwhile.
    const bool upsert = request.header("x-upsert").toLower() == "true";
    if (!upsert && m_objects.find(bucketName, name))
        throw StorageError::exists();

    Upload upload;
    // The random id keys m_uploads, names the part file and ends the Location URL.
    upload.id = Secrets::randomHex(16);
    upload.owner = caller.userId;
    upload.bucket = bucketName;
    upload.name = name;
    upload.contentType
        = metadata.value(QStringLiteral("contentType"), QStringLiteral("application/octet-stream"));
    const QString cacheControl = metadata.value(QStringLiteral("cacheControl"));
    // A cacheControl of "600" becomes "max-age=600"; without one it is "max-age=3600".
    upload.cacheControl = QStringLiteral("max-age=")
        + (cacheControl.isEmpty() ? QStringLiteral("3600") : cacheControl);
    upload.upsert = upsert;
    upload.length = length;
    // Expiry is fixed at creation, lifetime after now; later pieces do not extend it.
    upload.expiresAt = m_clock.now().addSecs(std::chrono::seconds(lifetime).count());
    QFile part(partPath(upload.id));
    // NewOnly makes creation fail with 500 rather than reuse a part file that already exists under
    // that id. The file is created empty with owner-only permissions and closed, since pieces are
    // appended later.
    if (!part.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw StorageError{QStringLiteral("500"), QStringLiteral("Internal"),
                           QStringLiteral("The upload could not be stored")};
    part.close();
    // stored refers to the entry inside m_uploads, so append below advances the kept upload's
    // offset, not the local copy's.
    Upload &stored = m_uploads.insert(upload.id, upload).value();

    // Creation with upload: the body is the first piece.
    HttpResponse response = HttpResponse::empty(201);
    // A creation body is the first piece, written as if sent at offset 0. A zero-length upload
    // goes through append even without a body, so it completes and stores its empty object at
    // once.
    if (!request.body.isEmpty() || length == 0) {
        const HttpResponse appended = append(request, stored);
        if (appended.status != 204)
            return appended;
        // The creation reply reports how far the first piece got, as a later HEAD would.
        response.setHeader("Upload-Offset", appended.header("Upload-Offset"));
    }
    response.setHeader("Location",
                       origin(request) + "/storage/v1/upload/resumable/" + upload.id.toLatin1());
    return withProtocol(response, upload);
}

HttpResponse ResumableUploads::append(const HttpRequest &request, Upload &upload)
{
    // The content type is checked only when bytes are sent; an empty body passes with any type.
    if (!request.body.isEmpty()
        && request.header("Content-Type") != "application/offset+octet-stream")
        throw StorageError{QStringLiteral("415"), QStringLiteral("Unsupported Media Type"),
                           QStringLiteral("A piece is sent as application/offset+octet-stream")};
    // On POST, which reaches here only from create, the offset is 0 and no Upload-Offset header is
    // read; on PATCH the header is required.
    bool ok = request.method == "POST";
    const qint64 offset = ok ? 0 : request.header("Upload-Offset").toLongLong(&ok);
    if (!ok)
        throw invalid(QStringLiteral("Upload-Offset is missing or malformed"));
    // A piece must start exactly where the stored bytes end, so a repeated or skipped piece
    // answers 409 and the client must ask HEAD for the current offset.
    if (offset != upload.offset)
        throw StorageError{QStringLiteral("409"), QStringLiteral("Conflict"),
                           QStringLiteral("Upload-Offset does not match the upload's offset")};
    const qint64 size = request.body.size();
    if (offset + size > upload.length)
        throw StorageError::tooLarge();
    // For a 10 MiB upload, a 6 MiB first piece and a 4 MiB second piece ending at the length pass.
    // A 5 MiB first piece, or an empty PATCH before the end, answers 400.
    if (size != chunkBytes && offset + size != upload.length)
        throw invalid(QStringLiteral("Every piece but the last must be 6 MiB long"));

    QFile part(partPath(upload.id));
    // The offset moves on only after the whole piece has been written and flushed; a failed write
    // leaves it where it was.
    if (!part.open(QIODevice::Append) || part.write(request.body) != size || !part.flush())
        throw StorageError{QStringLiteral("500"), QStringLiteral("Internal"),
                           QStringLiteral("The upload could not be stored")};
    part.close();
    upload.offset += size;

    if (upload.offset == upload.length) {
        // forget removes the map entry that upload refers to, so the fields still needed
        // afterwards are copied first.
        const Upload finished = upload;
        QFile complete(partPath(finished.id));
        const bool read = complete.open(QIODevice::ReadOnly);
        const QByteArray bytes = read ? complete.readAll() : QByteArray();
        complete.close();
        // The upload is forgotten before the checks below, so a failed read, an existing object or
        // a store failure each end it, and a later request for that id answers 404.
        forget(finished.id);
        if (!read || bytes.size() != finished.length)
            throw StorageError{QStringLiteral("500"), QStringLiteral("Internal"),
                               QStringLiteral("The upload could not be stored")};
        if (!finished.upsert && m_objects.find(finished.bucket, finished.name))
            throw StorageError::exists();
        try {
            m_objects.put(finished.bucket, finished.name, finished.owner, finished.contentType,
                          finished.cacheControl, bytes);
        } catch (const ObjectFileFailure &) {
            throw StorageError{QStringLiteral("500"), QStringLiteral("Internal"),
                               QStringLiteral("The object could not be stored")};
        }
        // offset equals length here, so withProtocol adds no Upload-Expires to the final reply.
        HttpResponse done = HttpResponse::empty(204);
        done.setHeader("Upload-Offset", QByteArray::number(finished.offset));
        return withProtocol(done, finished);
    }
    HttpResponse response = HttpResponse::empty(204);
    response.setHeader("Upload-Offset", QByteArray::number(upload.offset));
    return withProtocol(response, upload);
}

HttpResponse ResumableUploads::describe(const Upload &upload) const
{
    HttpResponse response = HttpResponse::empty(200);
    response.setHeader("Upload-Offset", QByteArray::number(upload.offset));
    response.setHeader("Upload-Length", QByteArray::number(upload.length));
    // no-store keeps caches from serving an old offset, which the client resumes from.
    response.setHeader("Cache-Control", "no-store");
    return withProtocol(response, upload);
}

HttpResponse ResumableUploads::remove(const Upload &upload)
{
    // The id is copied first because forget destroys the upload the reference points at.
    const QString id = upload.id;
    forget(id);
    HttpResponse response = HttpResponse::empty(204);
    response.setHeader("Tus-Resumable", tusVersion);
    return response;
}

ResumableUploads::Upload &ResumableUploads::find(const QString &id, const Caller &caller)
{
    const auto found = m_uploads.find(id);
    // Another user's upload is as invisible as a missing one.
    if (found == m_uploads.end() || !caller.isUser() || found->owner != caller.userId)
        throw StorageError{QStringLiteral("404"), QStringLiteral("not_found"),
                           QStringLiteral("Upload not found")};
    // Expiry is only noticed when an upload is looked up. An expired one is removed with its file
    // and answers 410 once, then 404 on later requests.
    if (m_clock.now() >= found->expiresAt) {
        forget(id);
        throw StorageError{QStringLiteral("410"), QStringLiteral("Gone"),
                           QStringLiteral("The upload expired")};
    }
    return found.value();
}

void ResumableUploads::forget(const QString &id)
{
    m_uploads.remove(id);
    // The map entry and the part file go together; QFile::remove's result is not checked, so a
    // file already gone does not stop it.
    QFile::remove(partPath(id));
}

QString ResumableUploads::partPath(const QString &id) const
{
    // Part files sit flat under the folder as "<folder>/<id>.part".
    return m_folder + u'/' + id + QStringLiteral(".part");
}

HttpResponse ResumableUploads::withProtocol(HttpResponse response, const Upload &upload) const
{
    response.setHeader("Tus-Resumable", tusVersion);
    // Upload-Expires is sent only while bytes are still missing.
    if (upload.offset < upload.length)
        response.setHeader("Upload-Expires", httpDate(upload.expiresAt));
    return response;
}

} // namespace DevServer

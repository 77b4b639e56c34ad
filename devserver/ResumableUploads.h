#pragma once

#include "devserver/HttpMessage.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <chrono>

namespace DevServer {

class Clock;
class ObjectStore;
struct Caller;

// The storage API's resumable uploads (TUS 1.0.0, "upload/resumable"): creation (with or
// without a first piece), PATCH, HEAD and DELETE. An upload takes its bucket, object name,
// content type and cache control from "Upload-Metadata"; only the caller's own folder may be
// written, as for single uploads. Every piece but the last is exactly chunkBytes long and
// starts where the stored bytes end (409 otherwise). The object appears only once the last byte
// is in. Unfinished uploads live for a day; after that they answer 410, and unknown ones 404.
// Errors are the storage service's, sent with their real status, which the protocol relies on.
//
// Unfinished uploads are kept in memory (their bytes in files of their own): a restart of the
// server forgets them, as an expiry would.
class ResumableUploads
{
public:
    // "Upload-Metadata": comma-separated "key base64(value)" pairs (a value may be absent).
    // Throws the storage service's error for a malformed field.
    static QHash<QString, QString> parseMetadata(const QByteArray &field);

    static constexpr qint64 chunkBytes = 6 * 1024 * 1024;
    // The largest body any of its requests may carry.
    static constexpr qint64 bodyLimit = chunkBytes;
    static constexpr std::chrono::hours lifetime{24};

    ResumableUploads(ObjectStore &objects, const Clock &clock, QString folder,
                     qint64 maxObjectSize);
    ~ResumableUploads();
    ResumableUploads(const ResumableUploads &) = delete;
    ResumableUploads &operator=(const ResumableUploads &) = delete;

    // rest is what follows "upload/resumable": empty to create, "/<id>" for an upload.
    HttpResponse handle(const HttpRequest &request, const QString &rest, const Caller &caller);

private:
    struct Upload
    {
        QString id;
        QString owner;
        QString bucket;
        QString name;
        QString contentType;
        QString cacheControl;
        bool upsert = false;
        qint64 length = 0;
        qint64 offset = 0;
        QDateTime expiresAt;
    };

    HttpResponse create(const HttpRequest &request, const Caller &caller);
    HttpResponse append(const HttpRequest &request, Upload &upload);
    HttpResponse describe(const Upload &upload) const;
    HttpResponse remove(const Upload &upload);
    // The caller's live upload of that id; throws 404, or 410 for one that expired.
    Upload &find(const QString &id, const Caller &caller);
    void forget(const QString &id);
    QString partPath(const QString &id) const;
    HttpResponse withProtocol(HttpResponse response, const Upload &upload) const;

    ObjectStore &m_objects;
    const Clock &m_clock;
    const QString m_folder;
    const qint64 m_maxObjectSize;
    QHash<QString, Upload> m_uploads;
};

} // namespace DevServer

#pragma once

#include "devserver/HttpMessage.h"

namespace DevServer {

class Gateway;
class ObjectStore;
class ResumableUploads;
struct Caller;

// The storage API below "/storage/v1": uploads into the bucket "uploads" under paths that
// begin with the caller's user id (single requests, or resumable uploads below
// "upload/resumable"), and downloads and deletes of the caller's own objects. Errors come as
// HTTP 400 with the real status as text in "statusCode", like the hosted service's.
class StorageService
{
public:
    StorageService(const Gateway &gateway, ObjectStore &objects, qint64 maxObjectSize,
                   ResumableUploads &resumable);

    // route is the path below "/storage/v1/".
    HttpResponse handle(const HttpRequest &request, const QString &route);

    // The largest body an upload request may carry: the object and its multipart envelope.
    qint64 bodyLimit(const HttpRequest &head) const;

    static constexpr char bucket[] = "uploads";

private:
    HttpResponse route(const HttpRequest &request, const QString &route);
    HttpResponse upload(const HttpRequest &request, const QString &bucketName, const QString &name,
                        const Caller &caller);
    HttpResponse download(const QString &bucketName, const QString &name, const Caller &caller);
    HttpResponse remove(const QString &bucketName, const QString &name, const Caller &caller);

    const Gateway &m_gateway;
    ObjectStore &m_objects;
    qint64 m_maxObjectSize;
    ResumableUploads &m_resumable;
};

} // namespace DevServer

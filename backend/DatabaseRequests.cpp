/*
 * Builds the REST service's requests. Each one starts from databaseRequest(), which sets the
 * method, the path and both JSON headers. Reads and deletes then add their query items, while
 * inserts and procedure calls add a compact JSON body.
 */
#include "backend/DatabaseRequests.h"

#include <QJsonDocument>

namespace DatabaseRequests {

namespace {

BackendRequest databaseRequest(const QByteArray &method, const QString &path)
{
    BackendRequest request;
    request.method = method;
    request.path = path;
    request.headers.set("Accept", "application/json");
    request.headers.set("Content-Type", "application/json");
    return request;
}

RequestBody jsonBody(const QJsonObject &object)
{
    // Compact JSON carries no whitespace, so the body is as short as it can be.
    return RequestBody::fromBytes(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

BackendRequest readRows(const QString &table, const QList<QueryItem> &query)
{
    BackendRequest request = databaseRequest("GET", table);
    request.query = query;
    return request;
}

BackendRequest insertRow(const QString &table, const QJsonObject &record)
{
    BackendRequest request = databaseRequest("POST", table);
    request.body = jsonBody(record);
    return request;
}

BackendRequest deleteRows(const QString &table, const QList<QueryItem> &query)
{
    BackendRequest request = databaseRequest("DELETE", table);
    request.query = query;
    // Asks the service to send the deleted rows back instead of an empty reply.
    request.headers.set("Prefer", "return=representation");
    return request;
}

BackendRequest callProcedure(const QString &name, const QJsonObject &arguments)
{
    // A procedure is addressed as rpc/<name>, so it never collides with a table path.
    BackendRequest request = databaseRequest("POST", QLatin1String("rpc/") + name);
    request.body = jsonBody(arguments);
    return request;
}

} // namespace DatabaseRequests

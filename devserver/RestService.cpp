/*
 * Turns each request below the database API into a reply. handle catches every RestError thrown on
 * the way and sends it as the error reply. route first authenticates the caller through the
 * gateway, then sends "rpc/" paths to procedure calls and everything else to read, insert or
 * remove of a schema table. Reads and deletes parse the query items into a ReadQuery whose SQL
 * binds the caller's id first, while inserts go through the shared RowWriter, which Procedures is
 * also built on. Inserts, deletes and procedure calls run inside a Database transaction that is
 * committed only after the whole request succeeded.
 */
#include "devserver/RestService.h"

#include "devserver/Database.h"
#include "devserver/Gateway.h"
#include "devserver/RestError.h"
#include "devserver/RestQuery.h"
#include "devserver/Schema.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace DevServer {

namespace {

// The same error answers an unparsable body, a body of the wrong JSON kind and a non-object
// element of an inserted array.
RestError invalidJson()
{
    return {400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"), {}, {}};
}

// Throws rather than returning a null document, so callers only ever see documents that parsed.
QJsonDocument parseBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw invalidJson();
    return document;
}

} // namespace

// m_procedures takes m_writer, so m_writer must be built first; the members are declared in that
// order, which fixes the order of construction.
RestService::RestService(Database &database, const Clock &clock, const Gateway &gateway)
    : m_database(database)
    , m_gateway(gateway)
    , m_writer(database, clock)
    , m_procedures(m_writer)
{
}

// The only public entry: any RestError from routing, parsing or writing is turned into its own
// reply here, so the request handler gets a response instead of the exception.
HttpResponse RestService::handle(const HttpRequest &request, const QString &route)
{
    try {
        return this->route(request, route);
    } catch (const RestError &error) {
        return error.reply();
    }
}

HttpResponse RestService::route(const HttpRequest &request, const QString &route)
{
    // Authentication comes first, so an expired or invalid token is refused with 401 before the
    // route is looked at, even for an unknown table. Anonymous callers pass on and are limited
    // later by the row checks.
    const Caller caller = m_gateway.caller(request);
    if (caller.kind == Caller::Kind::Expired)
        throw RestError {401, QStringLiteral("PGRST303"), QStringLiteral("JWT expired"), {}, {}};
    if (caller.kind == Caller::Kind::Invalid)
        throw RestError {401, QStringLiteral("PGRST301"), caller.reason, {}, {}};

    // HEAD is answered like GET here and carries the same rows.
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (route.startsWith(QLatin1String("rpc/"))) {
        // "rpc/save_item" gives the name "save_item".
        const QString name = route.mid(4);
        // An unknown procedure answers 404 before the method is checked, so a GET of a missing
        // function gets 404, not 405.
        if (!m_procedures.has(name)) {
            throw RestError {404,
                             QStringLiteral("PGRST202"),
                             QStringLiteral("Could not find the function public.%1 in the schema "
                                            "cache")
                                 .arg(name),
                             {},
                             {}};
        }
        if (request.method != "POST") {
            throw RestError {405,
                             QStringLiteral("PGRST101"),
                             QStringLiteral("Only POST calls this function"),
                             {},
                             {}};
        }
        return call(name, request, caller);
    }
    const TableSchema *table = findTable(route);
    if (!table) {
        throw RestError {
            404,
            QStringLiteral("PGRST205"),
            QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(route),
            {},
            {}};
    }
    // PATCH, PUT and any other method on a known table fall through to the 405 below.
    if (read)
        return this->read(*table, request, caller);
    if (request.method == "POST")
        return insert(*table, request, caller);
    if (request.method == "DELETE")
        return remove(*table, request, caller);
    throw RestError {
        405,
        QStringLiteral("PGRST117"),
        QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(request.method)),
        {},
        {}};
}

HttpResponse RestService::read(const TableSchema &table, const HttpRequest &request,
                               const Caller &caller)
{
    const ReadQuery query = ReadQuery::parse(table, request.queryItems);
    QJsonArray rows;
    // Row-level security: anonymous callers see no rows at all.
    if (caller.isUser()) {
        for (const QVariantMap &row :
             m_database.rows(query.sql(table), query.values(caller.userId))) {
            QJsonObject object;
            for (const Column *column : query.columns)
                object.insert(column->name, replyValue(*column, row.value(column->name)));
            rows.append(object);
        }
    }
    HttpResponse response = HttpResponse::json(200, rows);
    const qint64 first = query.offset.value_or(0);
    response.setHeader("Content-Range",
                       rows.isEmpty() ? QByteArray("*/*")
                                      : QByteArray::number(first) + '-'
                               + QByteArray::number(first + rows.size() - 1) + "/*");
    return response;
}

HttpResponse RestService::insert(const TableSchema &table, const HttpRequest &request,
                                 const Caller &caller)
{
    const QJsonDocument document = parseBody(request.body);
    QJsonArray rows;
    // A single object is treated as an array of one row, so both shapes share the loop below; a
    // bare scalar is refused.
    if (document.isObject())
        rows.append(document.object());
    else if (document.isArray())
        rows = document.array();
    else
        throw invalidJson();

    // All rows of one request are inserted in one transaction that is committed only after the
    // last row passed, so a throw on the third row leaves the first two uncommitted. An empty
    // array commits nothing and still answers 201.
    Database::Transaction transaction(m_database);
    for (const QJsonValue &row : std::as_const(rows)) {
        if (!row.isObject())
            throw invalidJson();
        m_writer.insert(table, row.toObject(), caller);
    }
    transaction.commit();
    return HttpResponse::empty(201);
}

HttpResponse RestService::remove(const TableSchema &table, const HttpRequest &request,
                                 const Caller &caller)
{
    const ReadQuery query = ReadQuery::parse(table, request.queryItems);
    // The hosted API refuses a delete without a filter rather than empty a table.
    if (query.filters.isEmpty()) {
        throw RestError {
            400, QStringLiteral("21000"), QStringLiteral("DELETE requires a WHERE clause"), {}, {}};
    }
    // Deleted rows are read before they go, so they can be sent back; for anonymous callers the
    // list stays empty.
    QList<QVariantMap> deleted;
    // Row-level security: anonymous callers delete nothing.
    if (caller.isUser()) {
        Database::Transaction transaction(m_database);
        deleted = m_writer.remove(table, query, caller);
        transaction.commit();
    }
    const QByteArray prefer = request.header("Prefer");
    HttpResponse response;
    if (prefer.contains("return=representation")) {
        QJsonArray rows;
        for (const QVariantMap &row : std::as_const(deleted)) {
            QJsonObject object;
            for (const Column *column : query.columns)
                object.insert(column->name, replyValue(*column, row.value(column->name)));
            rows.append(object);
        }
        response = HttpResponse::json(200, rows);
    } else {
        response = HttpResponse::empty(204);
    }
    if (prefer.contains("count=exact"))
        response.setHeader("Content-Range", "*/" + QByteArray::number(deleted.size()));
    return response;
}

HttpResponse RestService::call(const QString &name, const HttpRequest &request,
                               const Caller &caller)
{
    // An empty or whitespace-only body calls the procedure with no arguments, as an empty object.
    const QJsonDocument document
        = request.body.trimmed().isEmpty() ? QJsonDocument(QJsonObject()) : parseBody(request.body);
    if (!document.isObject())
        throw invalidJson();
    Database::Transaction transaction(m_database);
    const QJsonValue result = m_procedures.call(name, document.object(), caller);
    transaction.commit();
    // A scalar is the array of it without the brackets.
    const QByteArray array = QJsonDocument(QJsonArray {result}).toJson(QJsonDocument::Compact);
    return HttpResponse::text(200, array.mid(1, array.size() - 2),
                              "application/json; charset=utf-8");
}

} // namespace DevServer

/*
 * Stands in for a backend's auth, storage and REST endpoints on a ScriptedHttpServer, keeping what
 * each request stores in the public sets and lists so tests can inspect them. The constructor
 * routes every recorded request to answer. answer serves auth paths directly, takes the user id
 * from the bearer token and applies at most one scripted fault. It then hands the request to keep,
 * which dispatches by path, with resumable uploads going on to keepResumable. Tests read the
 * traffic back through requestsTo and saveRequests, and faults are used up in the order they were
 * scripted.
 */
#include "outbox/FakeLibrary.h"

#include "support/TestSupport.h"

#include <QDateTime>
#include <QUuid>

using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

// Everything after this prefix is the percent-encoded object name.
const QByteArray uploadsPrefix = "/storage/v1/object/uploads/";
const QByteArray resumablePath = "/storage/v1/upload/resumable";
// A method missing from this table yields an empty word, since QHash::value returns a default
// QString.
const QHash<QByteArray, QString> resumableWords{
    {"POST", QStringLiteral("create")},
    {"PATCH", QStringLiteral("piece")},
    {"HEAD", QStringLiteral("offset")},
    {"DELETE", QStringLiteral("end")},
};
// verify issues "access-" plus the user id, so the rest of the header after this prefix is the
// user id.
const QByteArray accessPrefix = "Bearer access-";

// Error body in the database layer's shape, with null details and hint.
ScriptedReply databaseError(int status, const QString &code, const QString &message)
{
    return ScriptedReply::json(status,
                               QJsonObject{{"code", code},
                                           {"message", message},
                                           {"details", QJsonValue()},
                                           {"hint", QJsonValue()}});
}

} // namespace

FakeLibrary::FakeLibrary()
{
    server.setResponder([this](const RecordedRequest &request) { return answer(request); });
}

QString FakeLibrary::userIdFor(const QString &email)
{
    // A name-based UUID under a fixed namespace, so one email always gives the same id and tests
    // can predict it with this static call.
    return QUuid::createUuidV5(QUuid(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8")), email)
        .toString(QUuid::WithoutBraces);
}

void FakeLibrary::fail(QByteArray pathPrefix, int status, int times)
{
    // Queues times separate faults; each request that matches uses up one of them. The prefix is
    // copied rather than moved because the loop reuses it.
    for (int i = 0; i < times; ++i)
        m_faults.append({pathPrefix, Fault::Kind::Status, status});
}

void FakeLibrary::loseReply(QByteArray pathPrefix)
{
    // The status field is unused for this kind.
    m_faults.append({std::move(pathPrefix), Fault::Kind::LoseReply, 0});
}

void FakeLibrary::holdReply(QByteArray pathPrefix)
{
    m_faults.append({std::move(pathPrefix), Fault::Kind::HoldReply, 0});
}

qsizetype FakeLibrary::requestsTo(const QByteArray &prefix) const
{
    qsizetype count = 0;
    // Counts every recorded request, including auth calls and ones answered with a fault.
    for (const RecordedRequest &request : server.requests())
        count += request.path().startsWith(prefix) ? 1 : 0;
    return count;
}

QStringList FakeLibrary::saveRequests() const
{
    QStringList words;
    // The order matters: the GET test must come before the bare items test so reads become
    // "lookup". Paths matching no case, such as auth, add no word.
    for (const RecordedRequest &request : server.requests()) {
        const QByteArray path = request.path();
        if (path.startsWith(uploadsPrefix))
            words.append(QStringLiteral("upload"));
        else if (path.startsWith(resumablePath))
            words.append(resumableWords.value(request.method));
        else if (path.startsWith("/rest/v1/rpc/"))
            words.append(QString::fromUtf8(path.mid(13)));
        else if (path == "/rest/v1/items" && request.method == "GET")
            words.append(QStringLiteral("lookup"));
        else if (path == "/rest/v1/items" || path == "/rest/v1/project_items")
            words.append(QString::fromUtf8(path.mid(9)));
    }
    return words;
}

std::optional<FakeLibrary::Fault> FakeLibrary::takeFault(const QByteArray &path)
{
    // Faults are checked in insertion order and removed once taken. An empty prefix matches any
    // path.
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        if (path.startsWith(m_faults.at(i).pathPrefix))
            return m_faults.takeAt(i);
    }
    return std::nullopt;
}

ScriptedReply FakeLibrary::answer(const RecordedRequest &request)
{
    const QByteArray path = request.path();
    // Auth endpoints are answered before the token check and never consume a fault.
    if (path == "/auth/v1/settings")
        return ScriptedReply::json(200, QJsonObject{{"external", QJsonObject{{"email", true}}}});
    if (path == "/auth/v1/verify") {
        // Any code is accepted; the token embeds the id derived from the email.
        const QString email = request.jsonBody().value("email").toString();
        const QString userId = userIdFor(email);
        return ScriptedReply::json(200, tokenReply(userId, "access-" + userId, email));
    }
    if (path == "/auth/v1/logout")
        return ScriptedReply::empty(204);
    if (path.startsWith("/auth/v1/"))
        return ScriptedReply::json(404, QJsonObject{{"message", "not found"}});

    // Without a token from verify the request gets 401, and no fault is consumed.
    const QByteArray bearer = request.header("Authorization");
    if (!bearer.startsWith(accessPrefix))
        return databaseError(401, "PGRST301", "JWT required");
    const QString userId = QString::fromLatin1(bearer.mid(accessPrefix.size()));

    // A Status fault returns before keep, so nothing is stored. LoseReply and HoldReply run keep
    // first, so the state changes even though the client sees no reply or a late one.
    const std::optional<Fault> fault = takeFault(path);
    if (fault && fault->kind == Fault::Kind::Status)
        return databaseError(fault->status, "XX000", "scripted failure");
    ScriptedReply reply = keep(request, userId);
    if (fault && fault->kind == Fault::Kind::LoseReply)
        return ScriptedReply::dropConnection();
    if (fault && fault->kind == Fault::Kind::HoldReply)
        reply.after(60s);
    return reply;
}

// Resumable uploads: made by a POST naming the object in its metadata, filled by PATCHes that
// start where the bytes end, asked by HEAD, ended by DELETE; the object is there once the last
// byte is.
ScriptedReply FakeLibrary::keepResumable(const RecordedRequest &request)
{
    const QByteArray path = request.path();
    if (path == resumablePath) {
        QString name;
        // Upload-Metadata is a comma-separated list of "key base64value" pairs. If objectName is
        // absent, the name stays empty.
        for (const QByteArray &pair : request.header("Upload-Metadata").split(',')) {
            if (pair.startsWith("objectName "))
                name = QString::fromUtf8(QByteArray::fromBase64(pair.mid(11)));
        }
        if (objects.contains(name))
            return ScriptedReply::json(409,
                                       QJsonObject{{"statusCode", "409"},
                                                   {"error", "Duplicate"},
                                                   {"message", "The resource already exists"}});
        // The id is live uploads plus finished ones plus one; for example, two live and one
        // finished give "4".
        const QByteArray id = QByteArray::number(m_resumable.size() + m_finishedUploads + 1);
        m_resumable.insert(id, {name, request.header("Upload-Length").toLongLong(), {}});
        // The Location header is an absolute URL, and later requests carry the id after
        // resumablePath and '/'.
        return ScriptedReply::empty(201).withHeader(
            "Location", server.url().toEncoded() + resumablePath + '/' + id);
    }
    const QByteArray id = path.mid(resumablePath.size() + 1);
    const auto upload = m_resumable.find(id);
    if (upload == m_resumable.end())
        return ScriptedReply::empty(404);
    if (request.method == "DELETE") {
        m_resumable.erase(upload);
        return ScriptedReply::empty(204);
    }
    if (request.method == "PATCH") {
        // A PATCH must start exactly at the stored byte count; otherwise it gets 409 and nothing
        // is appended.
        if (request.header("Upload-Offset").toLongLong() != upload->bytes.size())
            return ScriptedReply::empty(409);
        upload->bytes += request.body;
    }
    // This check runs for HEAD and PATCH alike, so an upload declared with length 0 completes on
    // its first such request.
    const qint64 offset = upload->bytes.size();
    if (offset == upload->length) {
        objects.insert(upload->name);
        objectBytes.insert(upload->name, upload->bytes);
        m_resumable.erase(upload);
        ++m_finishedUploads;
    }
    // The reported offset is the bytes received so far, and it is still reported on the request
    // that completes the upload.
    return ScriptedReply::empty(request.method == "HEAD" ? 200 : 204)
        .withHeader("Upload-Offset", QByteArray::number(offset));
}

ScriptedReply FakeLibrary::keep(const RecordedRequest &request, const QString &userId)
{
    const QByteArray path = request.path();
    const QJsonObject body = request.jsonBody();
    if (path.startsWith(resumablePath))
        return keepResumable(request);
    if (path.startsWith(uploadsPrefix)) {
        // The name is stored decoded; for example, "a%20b.png" is kept as "a b.png". Direct
        // uploads record no objectBytes.
        const QString name
            = QString::fromUtf8(QByteArray::fromPercentEncoding(path.mid(uploadsPrefix.size())));
        // The HTTP status here is 400 with "409" only in the body, unlike the resumable path,
        // which answers 409.
        if (objects.contains(name))
            return ScriptedReply::json(400,
                                       QJsonObject{{"statusCode", "409"},
                                                   {"error", "Duplicate"},
                                                   {"message", "The resource already exists"}});
        objects.insert(name);
        return ScriptedReply::json(
            200,
            QJsonObject{{"Key", "uploads/" + name},
                        {"Id", QUuid::createUuid().toString(QUuid::WithoutBraces)}});
    }
    if (path == "/rest/v1/items" && request.method == "GET") {
        QString canonical;
        QString since;
        for (const auto &[name, value] : request.queryItems()) {
            // The first three characters of canonical_url's value and four of created_at's are
            // dropped; for example, "eq.abc" gives "abc".
            if (name == QLatin1String("canonical_url"))
                canonical = value.mid(3);
            else if (name == QLatin1String("created_at"))
                since = value.mid(4);
        }
        QJsonArray rows;
        for (const LinkItem &item : std::as_const(linkItems)) {
            // createdAt is compared as a string, which orders correctly because every stored value
            // uses the same UTC ISO format with milliseconds. A missing created_at leaves since
            // empty, so every row passes that test.
            if (item.userId == userId && item.canonical == canonical && item.createdAt >= since)
                rows.append(QJsonObject{{"id", item.id}, {"created_at", item.createdAt}});
        }
        return ScriptedReply::json(200, rows);
    }
    if (path == "/rest/v1/items") {
        const QString id = body.value("id").toString();
        if (items.contains(id))
            return databaseError(409, "23505", "duplicate key value violates unique constraint");
        items.insert(id, userId);
        return ScriptedReply::empty(201);
    }
    if (path == "/rest/v1/project_items") {
        const QPair<QString, QString> filing{body.value("project_id").toString(),
                                             body.value("item_id").toString()};
        if (filings.contains(filing))
            return databaseError(409, "23505", "duplicate key value violates unique constraint");
        filings.insert(filing);
        return ScriptedReply::empty(201);
    }
    // Both procedures create a new link item with a fresh id and the current UTC time. Either one
    // also files the item whenever p_project is present, and the reply is the id as a bare JSON
    // string.
    if (path == "/rest/v1/rpc/save_item" || path == "/rest/v1/rpc/save_item_to_project") {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        linkItems.append({id, userId, body.value("p_url").toString(),
                          body.value("p_canonical_url").toString(),
                          QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
        items.insert(id, userId);
        if (body.contains("p_project"))
            filings.insert({body.value("p_project").toString(), id});
        return ScriptedReply::rawJson(200, '"' + id.toLatin1() + '"');
    }
    return ScriptedReply::json(404, QJsonObject{{"message", "not found"}});
}

/*
 * Checks that the backend client turns database calls into REST requests with the expected method,
 * target, headers and body. It runs them against a loopback server that records each request and
 * answers from a queue of scripted replies. Each test queues its reply before calling the client,
 * waits on the returned task with awaitTask, then inspects the one recorded request. Because init
 * and cleanup run around every data row, each row gets a fresh server and client, so recorded
 * requests and queued replies never carry over.
 */
#include "backend/BackendClient.h"
#include "backend/RowQuery.h"
#include "support/AwaitTask.h"
#include "support/LoopbackBackend.h"

#include <QJsonArray>
#include <QTest>

using TestSupport::awaitTask;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedHttpServer;
using TestSupport::ScriptedReply;

namespace {

const QString publishableKey = QLatin1String(TestSupport::LoopbackBackend::publishableKey);

// Comparing whole lists means a repeated Accept or Content-Type header fails as well as a wrong
// one. A request checked here must carry none of the Prefer or schema-profile headers. deleteRows
// does not use this helper because it sends Prefer.
void verifyDatabaseHeaders(const RecordedRequest &request)
{
    QCOMPARE(request.headerValues("Accept"), QList<QByteArray> {"application/json"});
    QCOMPARE(request.headerValues("Content-Type"), QList<QByteArray> {"application/json"});
    QVERIFY(!request.hasHeader("Prefer"));
    QVERIFY(!request.hasHeader("Accept-Profile"));
    QVERIFY(!request.hasHeader("Content-Profile"));
}

} // namespace

class DatabaseRequestsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void readRowsQuery_data();
    void readRowsQuery();
    void readRowsHandsBackRowsInOrder_data();
    void readRowsHandsBackRowsInOrder();
    void insertRow_data();
    void insertRow();
    void callProcedure_data();
    void callProcedure();
    void deleteRows_data();
    void deleteRows();

private:
    // Created in init and destroyed in cleanup, so it only lives for one data row.
    std::unique_ptr<TestSupport::LoopbackBackend> m_backend;
};

void DatabaseRequestsTest::init()
{
    m_backend = std::make_unique<TestSupport::LoopbackBackend>();
}

void DatabaseRequestsTest::cleanup()
{
    // Destroys the server and client of this row before the next row's init builds new ones.
    m_backend.reset();
}

// Each row pairs a table and query items with the exact target the server must see, so any change
// in encoding or item order shows up as a mismatch.
void DatabaseRequestsTest::readRowsQuery_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QList<QueryItem>>("query");
    QTest::addColumn<QByteArray>("target");

    // An order without direction or nulls option becomes position.asc.nullslast.
    QTest::newRow("projects")
        << "projects"
        << RowQuery()
               .select("id,title,color,emoji,image_url,parent_id,owner_id,position")
               .order("position")
               .items()
        << QByteArray("/rest/v1/projects?select=id,title,color,emoji,image_url,parent_id,"
                      "owner_id,position&order=position.asc.nullslast");
    // Spaces, the newline and the tab between column names are all dropped. equals yields
    // id=eq.<value> and limit yields limit=1.
    QTest::newRow("profile of one user")
        << "profiles"
        << RowQuery()
               .select("all_label, all_color,\n\tall_emoji , all_image_url")
               .equals("id", "0f8e2a56-3c1b-4d2e-9a7f-1b2c3d4e5f60")
               .limit(1)
               .items()
        << QByteArray("/rest/v1/profiles?select=all_label,all_color,all_emoji,all_image_url"
                      "&id=eq.0f8e2a56-3c1b-4d2e-9a7f-1b2c3d4e5f60&limit=1");
    // Inside double quotes both spaces survive and are encoded as %20%20, with the quotes as %22.
    // Outside the quotes the spaces are removed.
    QTest::newRow("white space kept inside quotes")
        << "projects" << RowQuery().select(R"( id , "display  name" ,title )").items()
        << QByteArray("/rest/v1/projects?select=id,%22display%20%20name%22,title");
    // The second order call is appended with a comma to the first order item, so that item keeps
    // its place before select even though select was added between them.
    QTest::newRow("further ordering joins the order item")
        << "projects"
        << RowQuery()
               .order("position")
               .select("*")
               .order("title", RowQuery::Direction::Descending, RowQuery::Nulls::First)
               .items()
        << QByteArray("/rest/v1/projects?order=position.asc.nullslast,title.desc.nullsfirst"
                      "&select=*");
    // Items are not sorted by key: limit, kind and select go out in the order they were added.
    QTest::newRow("items in the order added")
        << "items" << RowQuery().limit(5).equals("kind", "image").select("id").items()
        << QByteArray("/rest/v1/items?limit=5&kind=eq.image&select=id");
    // Traced: & becomes %26, = becomes %3D, + becomes %2B, space becomes %20, # becomes %23 and %
    // becomes %25. The trailing ? stays as it is.
    QTest::newRow("reserved characters encoded")
        << "items" << RowQuery().equals("title", "a&b=c+d #e%f?").items()
        << QByteArray("/rest/v1/items?title=eq.a%26b%3Dc%2Bd%20%23e%25f?");
    // An item whose value is nullopt is written as the bare key, with no equals sign.
    QTest::newRow("item without value")
        << "items" << QList<QueryItem> {{"select", "id"}, {"flag", std::nullopt}}
        << QByteArray("/rest/v1/items?select=id&flag");
    // An empty query leaves the target without a question mark.
    QTest::newRow("no query") << "items" << QList<QueryItem> {} << QByteArray("/rest/v1/items");
}

void DatabaseRequestsTest::readRowsQuery()
{
    QFETCH(QString, table);
    QFETCH(QList<QueryItem>, query);
    QFETCH(QByteArray, target);
    // The reply is queued before the call because the server answers each request from this queue.
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonArray {}));

    auto outcome = awaitTask(m_backend->client->readRows(table, query));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    // An empty JSON array comes back as an empty list of rows.
    QVERIFY(outcome.value().isEmpty());

    // Exactly one request: the client sends no retry and no extra call.
    QCOMPARE(m_backend->server.requests().size(), 1);
    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.method, "GET");
    QCOMPARE(request.target, target);
    QCOMPARE(request.bodySize, 0);
    verifyDatabaseHeaders(request);
}

void DatabaseRequestsTest::readRowsHandsBackRowsInOrder_data()
{
    QTest::addColumn<QJsonArray>("rows");

    QTest::newRow("empty") << QJsonArray {};
    // The rows are deliberately listed in descending position, so a client that sorted them would
    // fail the index-by-index comparison below.
    QTest::newRow("two rows") << QJsonArray {QJsonObject {{"id", "b"}, {"position", 2}},
                                             QJsonObject {{"id", "a"}, {"position", 1}}};
}

void DatabaseRequestsTest::readRowsHandsBackRowsInOrder()
{
    QFETCH(QJsonArray, rows);
    m_backend->server.enqueue(ScriptedReply::json(200, rows));

    auto outcome = awaitTask(m_backend->client->readRows("projects", {}));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(outcome.value().size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        QCOMPARE(outcome.value().at(i), rows.at(i).toObject());
}

// All four replies must count as success: 201 with and without a row, 204, and 200 with a body
// that is not JSON.
void DatabaseRequestsTest::insertRow_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<ScriptedReply>("reply");

    const QJsonObject item {{"id", "5d0c7a52-8f0e-4a51-b3c1-2f6a9e8d7c10"},
                            {"user_id", "0f8e2a56-3c1b-4d2e-9a7f-1b2c3d4e5f60"},
                            {"kind", "image"},
                            {"storage_path", "0f8e2a56-3c1b-4d2e-9a7f-1b2c3d4e5f60/x.png"},
                            {"mime_type", "image/png"},
                            {"title", "image.png"},
                            {"status", "ready"}};
    const QJsonObject projectItem {{"project_id", "p1"}, {"item_id", "i1"}, {"added_by", "u1"}};

    QTest::newRow("item answered 201 without body") << "items" << item << ScriptedReply::empty(201);
    QTest::newRow("item answered 201 with a row")
        << "items" << item << ScriptedReply::json(201, QJsonArray {item});
    QTest::newRow("project item answered 204")
        << "project_items" << projectItem << ScriptedReply::empty(204);
    // Success despite this body shows that insertRow does not decode the reply on success.
    QTest::newRow("body not read on success")
        << "project_items" << projectItem << ScriptedReply::text(200, "not JSON at all");
}

void DatabaseRequestsTest::insertRow()
{
    QFETCH(QString, table);
    QFETCH(QJsonObject, record);
    QFETCH(ScriptedReply, reply);
    m_backend->server.enqueue(reply);

    auto outcome = awaitTask(m_backend->client->insertRow(table, record));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));

    QCOMPARE(m_backend->server.requests().size(), 1);
    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.method, "POST");
    // The record goes to the table's own path with no query string.
    QCOMPARE(request.target, "/rest/v1/" + table.toUtf8());
    verifyDatabaseHeaders(request);
    // The declared length must match the bytes actually sent.
    QCOMPARE(request.header("Content-Length"), QByteArray::number(request.body.size()));
    // The body is a single JSON object, not an array wrapping the record.
    QVERIFY(request.body.startsWith('{'));
    QCOMPARE(request.jsonBody(), record);
}

void DatabaseRequestsTest::callProcedure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonObject>("arguments");

    QJsonObject saveItem {{"p_url", "https://example.com/a"},
                          {"p_canonical_url", "https://example.com/a"},
                          {"p_platform", "web"},
                          {"p_text", ""}};
    // The row stores its copy now, so the insert below changes only the second row's arguments.
    // This row keeps four.
    QTest::newRow("save_item") << "save_item" << saveItem;
    saveItem.insert("p_project", "7a1d0c2e-4b3f-4e5a-8c6d-9e0f1a2b3c4d");
    QTest::newRow("save_item_to_project") << "save_item_to_project" << saveItem;
}

void DatabaseRequestsTest::callProcedure()
{
    QFETCH(QString, name);
    QFETCH(QJsonObject, arguments);
    // The reply object is not examined; only the request is checked.
    m_backend->server.enqueue(ScriptedReply::json(200, QJsonObject {{"id", "ignored"}}));

    auto outcome = awaitTask(m_backend->client->callProcedure(name, arguments));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));

    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.method, "POST");
    // Procedures are posted under rpc/ followed by their name.
    QCOMPARE(request.target, "/rest/v1/rpc/" + name.toUtf8());
    verifyDatabaseHeaders(request);
    QCOMPARE(request.jsonBody(), arguments);
    // The empty p_text must arrive as an empty string, not be dropped or turned into null.
    QCOMPARE(request.jsonBody().value("p_text"), QJsonValue(""));
}

void DatabaseRequestsTest::deleteRows_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    // The expected count equals the number of rows in the reply array.
    QTest::addColumn<int>("deleted");
    const QString id = QStringLiteral("5d0c7a52-8f0e-4a51-b3c1-2f6a9e8d7c10");
    QTest::newRow("one row") << ScriptedReply::json(200, QJsonArray {QJsonObject {{"id", id}}})
                             << 1;
    QTest::newRow("nothing matched") << ScriptedReply::json(200, QJsonArray()) << 0;
}

void DatabaseRequestsTest::deleteRows()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(int, deleted);
    m_backend->server.enqueue(reply);

    const QList<QueryItem> query = RowQuery()
                                       .select("id")
                                       .equals("id", "5d0c7a52-8f0e-4a51-b3c1-2f6a9e8d7c10")
                                       .items();
    auto outcome = awaitTask(m_backend->client->deleteRows("items", query));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(outcome.value().size(), deleted);

    QCOMPARE(m_backend->server.requests().size(), 1);
    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.method, "DELETE");
    QCOMPARE(request.target, "/rest/v1/items?select=id&id=eq.5d0c7a52-8f0e-4a51-b3c1-2f6a9e8d7c10");
    QCOMPARE(request.headerValues("Accept"), QList<QByteArray> {"application/json"});
    // return=representation asks for the deleted rows in the reply, which is where the count
    // checked above comes from.
    QCOMPARE(request.headerValues("Prefer"), QList<QByteArray> {"return=representation"});
    // The filter travels in the target only, so the body stays empty.
    QVERIFY(request.body.isEmpty());
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(DatabaseRequestsTest)
#include "tst_databaserequests.moc"

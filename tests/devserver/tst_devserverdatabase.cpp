/*
 * Checks the development server's database API over HTTP, acting as two signed-in users and as a
 * caller with no user token. The tests cover which rows each caller may read, insert or delete,
 * how read queries, inserts, procedure calls and bearer tokens are checked, and which error codes
 * and headers come back. init starts a seeded server for each test function and signs in alice and
 * bob by e-mailed code. as() puts a user's access token in place for one request and then restores
 * the publishable key, so direct m_client calls carry no user unless a test sets a bearer itself.
 * /dev/items is read without a user token and still lists the items, so it shows what was stored.
 */
#include "devserver/DevServerFixture.h"

#include <QJsonDocument>
#include <QTest>
#include <QUuid>

using namespace DevServerTest;

namespace {

QString newId()
{
    // A random UUID without braces, the form used for every id sent here.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The two reads the app sends, as it sends them.
const QString projectsQuery = QStringLiteral(
    "/rest/v1/projects?select=id,title,color,emoji,image_url,parent_id,owner_id,position"
    "&order=position.asc.nullslast");

QString profileQuery(const QString &userId)
{
    // Filters profiles with eq. on id; another user's id gives an empty array, not an error (see
    // usersReadOnlyTheirOwnRows).
    return QStringLiteral("/rest/v1/profiles?select=all_label,all_color,all_emoji,all_image_url"
                          "&id=eq.%1&limit=1")
        .arg(userId);
}

} // namespace

class DevServerDatabaseTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void seededDemoAnswersTheAppsReads();
    void usersReadOnlyTheirOwnRows();
    void readQueriesAreChecked_data();
    void readQueriesAreChecked();
    void insertsAreChecked_data();
    void insertsAreChecked();
    void rejectedBatchInsertsNothing();
    void saveItemCreatesLinkItem();
    void saveItemToProjectFilesIt_data();
    void saveItemToProjectFilesIt();
    void proceduresAnswerTheNewItemsId_data();
    void proceduresAnswerTheNewItemsId();
    void proceduresCheckTheirArguments_data();
    void proceduresCheckTheirArguments();
    void tokensAreChecked_data();
    void tokensAreChecked();
    void unknownTable();
    void deletingAnItemRemovesItsFilings();
    void usersDeleteOnlyTheirOwnRows();
    void deletesAreChecked_data();
    void deletesAreChecked();

private:
    // A project of user's, made through the API as the web application would.
    QString addProject(const SignedInUser &user, const QString &title, int position,
                       const QString &parentId = {});
    // Sends one request with user's access token: POST with the JSON body, any other method with
    // no body.
    HttpReply as(const SignedInUser &user, const QByteArray &method, const QString &path,
                 const QJsonObject &body = {});

    std::unique_ptr<DevServerFixture> m_server;
    std::unique_ptr<DevServerClient> m_client;
    // Signed in again in init on each test's new server; empty when sign-in failed, which stops
    // init.
    std::optional<SignedInUser> m_alice;
    std::optional<SignedInUser> m_bob;
};

void DevServerDatabaseTest::init()
{
    // seed = true loads the demo account's rows that seededDemoAnswersTheAppsReads reads.
    m_server = std::make_unique<DevServerFixture>(
        [](DevServer::ServerOptions &options) { options.seed = true; });
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    m_client = std::make_unique<DevServerClient>(m_server->url(), m_server->publishableKey(),
                                                 m_server->devSecret());
    QString failure;
    m_alice = signInByCode(*m_client, QStringLiteral("alice@example.com"), &failure);
    m_bob = signInByCode(*m_client, QStringLiteral("bob@example.com"), &failure);
    QVERIFY2(m_alice && m_bob, qPrintable(failure));
}

HttpReply DevServerDatabaseTest::as(const SignedInUser &user, const QByteArray &method,
                                    const QString &path, const QJsonObject &body)
{
    // The user's token is in place only for this one request.
    m_client->setBearer(user.accessToken);
    const HttpReply reply
        = method == "POST" ? m_client->post(path, body) : m_client->send(method, path);
    // Restored to the publishable key, so later direct m_client calls carry no user unless a test
    // sets a token.
    m_client->setBearer(m_server->publishableKey().toUtf8());
    return reply;
}

QString DevServerDatabaseTest::addProject(const SignedInUser &user, const QString &title,
                                          int position, const QString &parentId)
{
    const QString id = newId();
    // parent_id goes as JSON null when parentId is empty, which makes a top-level project.
    const HttpReply reply = as(
        user, "POST", QStringLiteral("/rest/v1/projects"),
        {{QStringLiteral("id"), id},
         {QStringLiteral("title"), title},
         {QStringLiteral("owner_id"), user.id},
         {QStringLiteral("position"), position},
         {QStringLiteral("parent_id"), parentId.isEmpty() ? QJsonValue() : QJsonValue(parentId)}});
    // An empty id tells the caller that the insert did not answer 201.
    return reply.status == 201 ? id : QString();
}

void DevServerDatabaseTest::seededDemoAnswersTheAppsReads()
{
    // demo is a seeded account; signing in by code reaches its seeded rows.
    const auto demo = signInByCode(*m_client, QStringLiteral("demo@example.com"));
    QVERIFY(demo);

    const HttpReply projects = as(*demo, "GET", projectsQuery);
    QCOMPARE(projects.status, 200);
    const QJsonArray rows = projects.array();
    // The seed gives demo 7 projects.
    QCOMPARE(rows.size(), 7);
    qint64 previous = -1;
    int children = 0;
    int withEmoji = 0;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        // 8 keys, one for each column in the select list, so columns whose value is null are
        // present too.
        QCOMPARE(row.keys().size(), 8);
        QCOMPARE(row.value(QStringLiteral("owner_id")).toString(), demo->id);
        QVERIFY(row.value(QStringLiteral("position")).isDouble());
        // position must never decrease, which shows the order=position.asc.nullslast clause was
        // applied.
        QVERIFY(row.value(QStringLiteral("position")).toInteger() >= previous);
        previous = row.value(QStringLiteral("position")).toInteger();
        // A bool adds 0 or 1: a string parent_id marks a child, a null one a root.
        children += row.value(QStringLiteral("parent_id")).isString();
        withEmoji += row.value(QStringLiteral("emoji")).isString();
    }
    QVERIFY(children >= 3);
    QVERIFY(withEmoji >= 1);
    // Made in another order than their positions, so the order comes from the query.
    QVERIFY(rows.first().toObject().value(QStringLiteral("title")).toString()
            != QStringLiteral("Work"));

    const HttpReply profile = as(*demo, "GET", profileQuery(demo->id));
    QCOMPARE(profile.status, 200);
    // Exactly one profile row for demo's own id, matching limit=1 in the query.
    QCOMPARE(profile.array().size(), 1);
    const QJsonObject bubble = profile.array().first().toObject();
    QCOMPARE(bubble.value(QStringLiteral("all_label")).toString(), QStringLiteral("Everything"));
    // all_image_url must be present and null; a missing key would not pass isNull.
    QVERIFY(bubble.value(QStringLiteral("all_image_url")).isNull());
}

void DevServerDatabaseTest::usersReadOnlyTheirOwnRows()
{
    // Alpha gets position 2 and its child Beta position 1, so the ordered read must put Beta
    // first.
    const QString parent = addProject(*m_alice, QStringLiteral("Alpha"), 2);
    addProject(*m_alice, QStringLiteral("Beta"), 1, parent);
    addProject(*m_bob, QStringLiteral("Bob's"), 0);

    const HttpReply alice = as(*m_alice, "GET", projectsQuery);
    QCOMPARE(alice.status, 200);
    // Only alice's 2 projects of the 3 made; bob's stays out of her read.
    QCOMPARE(alice.array().size(), 2);
    QCOMPARE(alice.array().at(0).toObject().value(QStringLiteral("title")).toString(),
             QStringLiteral("Beta"));
    QCOMPARE(alice.array().at(0).toObject().value(QStringLiteral("parent_id")).toString(), parent);

    // A filter on another user's id finds nothing either.
    QCOMPARE(as(*m_alice, "GET", profileQuery(m_bob->id)).array().size(), 0);
    QCOMPARE(as(*m_bob, "GET", projectsQuery).array().size(), 1);
    // Without a user token, reads give no rows.
    const HttpReply anonymous = m_client->get(projectsQuery);
    // A read without a user token is a 200 with an empty array, not a 401; the body is compared
    // byte for byte.
    QCOMPARE(anonymous.status, 200);
    QCOMPARE(anonymous.body, QByteArray("[]"));
}

// Each row gives the query after /rest/v1/projects?, the expected status and, for errors, the
// expected code. The errors cover unknown columns, syntax the server does not accept in select,
// filter, order and limit, and filter values of the wrong type.
void DevServerDatabaseTest::readQueriesAreChecked_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    QTest::newRow("known columns") << "select=id,title" << 200 << QString();
    QTest::newRow("quoted column") << "select=%22title%22" << 200 << QString();
    QTest::newRow("all columns") << "select=*" << 200 << QString();
    QTest::newRow("unknown column") << "select=id,secret" << 400 << "42703";
    QTest::newRow("column of another table") << "select=all_label" << 400 << "42703";
    QTest::newRow("statement in the column list")
        << "select=id;DROP%20TABLE%20projects" << 400 << "PGRST100";
    QTest::newRow("expression") << "select=count(*)" << 400 << "PGRST100";
    QTest::newRow("alias") << "select=name:title" << 400 << "PGRST100";
    QTest::newRow("cast") << "select=title::text" << 400 << "PGRST100";
    QTest::newRow("embedded table") << "select=id,items(*)" << 400 << "PGRST100";
    QTest::newRow("empty column") << "select=id,,title" << 400 << "PGRST100";
    QTest::newRow("filter on unknown column") << "secret=eq.1" << 400 << "42703";
    QTest::newRow("unknown operator") << "title=like.A*" << 400 << "PGRST100";
    QTest::newRow("filter without operator") << "title=Alpha" << 400 << "PGRST100";
    QTest::newRow("filter value of the wrong type") << "position=eq.first" << 400 << "22P02";
    // The quote stays part of the filter value: 200, and at most the two projects.
    QTest::newRow("filter with a quote") << "title=eq.x'%20OR%20'1'='1" << 200 << QString();
    QTest::newRow("order by unknown column") << "order=secret.asc" << 400 << "42703";
    QTest::newRow("order with unknown modifier") << "order=position.up" << 400 << "PGRST100";
    // Several order terms, each with a direction and nulls placement, are accepted.
    QTest::newRow("two orderings") << "order=position.desc.nullsfirst,title" << 200 << QString();
    QTest::newRow("negative limit") << "limit=-1" << 400 << "PGRST100";
    QTest::newRow("limit and offset") << "limit=1&offset=1" << 200 << QString();
}

void DevServerDatabaseTest::readQueriesAreChecked()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, code);

    // Each row first makes two projects for alice, so a successful read can return at most 2.
    addProject(*m_alice, QStringLiteral("Alpha"), 0);
    addProject(*m_alice, QStringLiteral("Beta"), 1);
    const HttpReply reply = as(*m_alice, "GET", QStringLiteral("/rest/v1/projects?") + query);
    QCOMPARE(reply.status, status);
    if (status == 200) {
        QVERIFY(reply.array().size() <= 2);
    } else {
        // Every error carries the expected code and a string message.
        QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), code);
        QVERIFY(reply.object().value(QStringLiteral("message")).isString());
    }
    // Whatever was asked, the table is intact.
    QCOMPARE(as(*m_alice, "GET", projectsQuery).array().size(), 2);
}

void DevServerDatabaseTest::insertsAreChecked_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("caller"); // "alice" or "anonymous"
    QTest::addColumn<QVariantMap>("row"); // $alice, $bob, $aliceProject... are replaced
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    // A complete image item owned by owner; its storage_path sits in owner's folder, as
    // "$alice/x.png" until insertsAreChecked puts in the real id.
    const auto item = [](const QString &owner) {
        return QVariantMap {{QStringLiteral("id"), newId()},
                            {QStringLiteral("user_id"), owner},
                            {QStringLiteral("kind"), QStringLiteral("image")},
                            {QStringLiteral("storage_path"), owner + QStringLiteral("/x.png")},
                            {QStringLiteral("mime_type"), QStringLiteral("image/png")},
                            {QStringLiteral("title"), QStringLiteral("x.png")},
                            {QStringLiteral("status"), QStringLiteral("enriched")}};
    };
    // A project_items row: which project, which item, and who filed it.
    const auto filing = [](const QString &project, const QString &itemId, const QString &by) {
        return QVariantMap {{QStringLiteral("project_id"), project},
                            {QStringLiteral("item_id"), itemId},
                            {QStringLiteral("added_by"), by}};
    };
    // Variants of a valid item, each breaking one thing: an extra column, an id that is not a
    // UUID, no kind, and an id already taken by $aliceItem.
    QVariantMap unknownColumn = item(QStringLiteral("$alice"));
    unknownColumn.insert(QStringLiteral("owner"), QStringLiteral("x"));
    QVariantMap badUuid = item(QStringLiteral("$alice"));
    badUuid.insert(QStringLiteral("id"), QStringLiteral("not-a-uuid"));
    QVariantMap noKind = item(QStringLiteral("$alice"));
    noKind.remove(QStringLiteral("kind"));
    QVariantMap duplicate = item(QStringLiteral("$alice"));
    duplicate.insert(QStringLiteral("id"), QStringLiteral("$aliceItem"));
    // A link item with no id and no storage path; the rows below vary url and canonical_url.
    const auto link = [](const QString &url, const QString &canonical) {
        return QVariantMap{{QStringLiteral("user_id"), QStringLiteral("$alice")},
                           {QStringLiteral("kind"), QStringLiteral("link")},
                           {QStringLiteral("url"), url},
                           {QStringLiteral("canonical_url"), canonical}};
    };
    // An image item whose storage_path is replaced by path, to exercise the folder rules.
    const auto object = [&item](const QString &path) {
        QVariantMap row = item(QStringLiteral("$alice"));
        row.insert(QStringLiteral("storage_path"), path);
        return row;
    };

    QTest::newRow("own item") << "items"
                              << "alice" << item("$alice") << 201 << QString();
    QTest::newRow("item for another user") << "items"
                                           << "alice" << item("$bob") << 403 << "42501";
    QTest::newRow("item without a user token") << "items"
                                               << "anonymous" << item("$alice") << 401 << "42501";
    QTest::newRow("item with an existing id") << "items"
                                              << "alice" << duplicate << 409 << "23505";
    QTest::newRow("item with an unknown column") << "items"
                                                 << "alice" << unknownColumn << 400 << "PGRST204";
    QTest::newRow("item with a malformed id") << "items"
                                              << "alice" << badUuid << 400 << "22P02";
    QTest::newRow("item without kind") << "items"
                                       << "alice" << noKind << 400 << "23502";
    // A canonical_url with an upper-case scheme and host, and without the url's query, is
    // accepted.
    QTest::newRow("link to a web page")
        << "items"
        << "alice" << link("https://example.com/a?b=1", "HTTP://Example.com/a") << 201 << QString();
    QTest::newRow("link to a script")
        << "items"
        << "alice" << link("javascript:alert(1)", "https://a.example") << 400 << "23514";
    QTest::newRow("link without a host")
        << "items"
        << "alice" << link("https:example.com", "https://example.com") << 400 << "23514";
    QTest::newRow("canonical form to a file")
        << "items"
        << "alice" << link("https://example.com", "file:///etc/passwd") << 400 << "23514";
    // A path that starts in alice's folder but leaves it through '..' is refused.
    QTest::newRow("object climbing out of the folder")
        << "items"
        << "alice" << object("$alice/../$bob/x.png") << 400 << "23514";
    QTest::newRow("object in another user's folder")
        << "items"
        << "alice" << object("$bob/x.png") << 400 << "23514";
    QTest::newRow("object outside any folder") << "items"
                                               << "alice" << object("x.png") << 400 << "23514";
    QTest::newRow("filing into own project")
        << "project_items"
        << "alice" << filing("$aliceProject", "$aliceItem", "$alice") << 201 << QString();
    // $aliceFiled is already filed into aliceProject before each case, so a second filing
    // conflicts.
    QTest::newRow("filing twice") << "project_items"
                                  << "alice" << filing("$aliceProject", "$aliceFiled", "$alice")
                                  << 409 << "23505";
    QTest::newRow("filing into another user's project")
        << "project_items"
        << "alice" << filing("$bobProject", "$aliceItem", "$alice") << 403 << "42501";
    QTest::newRow("filing another user's item")
        << "project_items"
        << "alice" << filing("$aliceProject", "$bobItem", "$alice") << 403 << "42501";
    QTest::newRow("filing in another user's name")
        << "project_items"
        << "alice" << filing("$bobProject", "$bobItem", "$bob") << 403 << "42501";
    // A project id that exists nowhere is refused as forbidden, the same as another user's
    // project, not as not found.
    QTest::newRow("filing into a missing project")
        << "project_items"
        << "alice" << filing(newId(), "$aliceItem", "$alice") << 403 << "42501";
    // No id is given; the row is refused for its owner_id alone.
    QTest::newRow("project for another user")
        << "projects"
        << "alice"
        << QVariantMap {{QStringLiteral("title"), QStringLiteral("P")},
                        {QStringLiteral("owner_id"), QStringLiteral("$bob")},
                        {QStringLiteral("position"), 0}}
        << 403 << "42501";
}

void DevServerDatabaseTest::insertsAreChecked()
{
    QFETCH(QString, table);
    QFETCH(QString, caller);
    QFETCH(QVariantMap, row);
    QFETCH(int, status);
    QFETCH(QString, code);

    // The named rows every case may point at.
    const QString aliceProject = addProject(*m_alice, QStringLiteral("Alpha"), 0);
    const QString bobProject = addProject(*m_bob, QStringLiteral("Bob's"), 0);
    // Maps each placeholder to a real id; the loop below adds the three item ids.
    QHash<QString, QString> names {{QStringLiteral("$alice"), m_alice->id},
                                   {QStringLiteral("$bob"), m_bob->id},
                                   {QStringLiteral("$aliceProject"), aliceProject},
                                   {QStringLiteral("$bobProject"), bobProject}};
    // Three image items made by their owners: $aliceItem stays unfiled, $aliceFiled is filed
    // below, and $bobItem is bob's. Each insert must answer 201.
    for (const auto &[name, owner] : {std::pair {QStringLiteral("$aliceItem"), &*m_alice},
                                      std::pair {QStringLiteral("$aliceFiled"), &*m_alice},
                                      std::pair {QStringLiteral("$bobItem"), &*m_bob}}) {
        const QString id = newId();
        names.insert(name, id);
        QCOMPARE(as(*owner, "POST", QStringLiteral("/rest/v1/items"),
                    {{QStringLiteral("id"), id},
                     {QStringLiteral("user_id"), owner->id},
                     {QStringLiteral("kind"), QStringLiteral("image")}})
                     .status,
                 201);
    }
    // Files $aliceFiled into aliceProject so that the "filing twice" row has a filing to collide
    // with.
    QCOMPARE(as(*m_alice, "POST", QStringLiteral("/rest/v1/project_items"),
                {{QStringLiteral("project_id"), aliceProject},
                 {QStringLiteral("item_id"), names.value(QStringLiteral("$aliceFiled"))},
                 {QStringLiteral("added_by"), m_alice->id}})
                 .status,
             201);

    QJsonObject body;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        // Values are read as text for the lookups; values that are not placeholders keep their own
        // JSON type below.
        QString text = it.value().toString();
        // A name also stands for its user's folder: "$alice/x.png".
        const qsizetype slash = text.indexOf(u'/');
        if (slash > 0 && names.contains(text.left(slash)))
            text.replace(0, slash, names.value(text.left(slash)));
        // A whole placeholder becomes its id, a string changed by the folder rule is sent as that
        // string, and anything else (such as position 0) goes in unchanged through fromVariant.
        body.insert(it.key(),
                    names.contains(text)                ? QJsonValue(names.value(text))
                        : text != it.value().toString() ? QJsonValue(text)
                                                        : QJsonValue::fromVariant(it.value()));
    }
    // anonymous posts with the publishable key that as() left in place; any other caller posts as
    // alice.
    const HttpReply reply = caller == QLatin1String("anonymous")
        ? m_client->post(QStringLiteral("/rest/v1/") + table, body)
        : as(*m_alice, "POST", QStringLiteral("/rest/v1/") + table, body);
    QCOMPARE(reply.status, status);
    if (status == 201) {
        // With no Prefer header sent, a 201 must come back with an empty body.
        QVERIFY(reply.body.isEmpty());
    } else {
        const QJsonObject error = reply.object();
        QCOMPARE(error.value(QStringLiteral("code")).toString(), code);
        // Every error body must have message, details and hint keys, whatever their values.
        for (const char *key : {"message", "details", "hint"})
            QVERIFY2(error.contains(QLatin1String(key)), key);
    }
}

void DevServerDatabaseTest::rejectedBatchInsertsNothing()
{
    // Set directly, so it is still alice's token for the read at the end.
    m_client->setBearer(m_alice->accessToken);
    // Two rows in one array: the first is alice's own, the second is for bob.
    const QJsonArray rows {QJsonObject {{QStringLiteral("user_id"), m_alice->id},
                                        {QStringLiteral("kind"), QStringLiteral("image")}},
                           QJsonObject {{QStringLiteral("user_id"), m_bob->id},
                                        {QStringLiteral("kind"), QStringLiteral("image")}}};
    // The array body goes through send() with an explicit JSON Content-Type.
    const HttpReply reply
        = m_client->send("POST", QStringLiteral("/rest/v1/items"), QJsonDocument(rows).toJson(),
                         {{"Content-Type", "application/json"}});
    // The whole batch is refused with 403: even alice's own row is not stored, so her item count
    // stays 0.
    QCOMPARE(reply.status, 403);
    QCOMPARE(m_client->get(QStringLiteral("/rest/v1/items")).array().size(), 0);
}

void DevServerDatabaseTest::saveItemCreatesLinkItem()
{
    // save_item takes four named arguments and makes a link item from them.
    const HttpReply reply
        = as(*m_alice, "POST", QStringLiteral("/rest/v1/rpc/save_item"),
             {{QStringLiteral("p_url"), QStringLiteral("https://www.example.com/a?utm_source=x")},
              {QStringLiteral("p_canonical_url"), QStringLiteral("https://www.example.com/a")},
              {QStringLiteral("p_platform"), QStringLiteral("web")},
              {QStringLiteral("p_text"), QString()}});
    QCOMPARE(reply.status, 200);

    // Read with the publishable key, yet it still lists alice's item, with a projects array for
    // its filings.
    const QJsonArray items = m_client->get(QStringLiteral("/dev/items")).array();
    QCOMPARE(items.size(), 1);
    const QJsonObject item = items.first().toObject();
    // The procedure answers the new id as a bare JSON string, so the stored id in quotes must
    // equal the body byte for byte.
    QCOMPARE(QByteArray('"' + item.value(QStringLiteral("id")).toString().toUtf8() + '"'),
             reply.body);
    QCOMPARE(item.value(QStringLiteral("user_id")).toString(), m_alice->id);
    QCOMPARE(item.value(QStringLiteral("kind")).toString(), QStringLiteral("link"));
    QCOMPARE(item.value(QStringLiteral("title")).toString(), QStringLiteral("example.com"));
    QCOMPARE(item.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
    QCOMPARE(item.value(QStringLiteral("canonical_url")).toString(),
             QStringLiteral("https://www.example.com/a"));
    QCOMPARE(item.value(QStringLiteral("projects")).toArray().size(), 0);
    // The owner reads it through the API; another user does not.
    QCOMPARE(as(*m_alice, "GET", QStringLiteral("/rest/v1/items?select=id,kind")).array().size(),
             1);
    // The item is visible to its owner only.
    QCOMPARE(as(*m_bob, "GET", QStringLiteral("/rest/v1/items?select=id,kind")).array().size(), 0);
}

void DevServerDatabaseTest::saveItemToProjectFilesIt_data()
{
    QTest::addColumn<QString>("projectOwner");
    QTest::addColumn<int>("status");

    QTest::newRow("own project") << "alice" << 200;
    QTest::newRow("another user's project") << "bob" << 403;
}

void DevServerDatabaseTest::saveItemToProjectFilesIt()
{
    QFETCH(QString, projectOwner);
    QFETCH(int, status);

    // The target project belongs to alice or to bob; alice makes the call either way.
    const QString project = addProject(projectOwner == QLatin1String("alice") ? *m_alice : *m_bob,
                                       QStringLiteral("Target"), 0);
    const HttpReply reply
        = as(*m_alice, "POST", QStringLiteral("/rest/v1/rpc/save_item_to_project"),
             {{QStringLiteral("p_url"), QStringLiteral("https://example.org/post/1")},
              {QStringLiteral("p_canonical_url"), QStringLiteral("https://example.org/post/1")},
              {QStringLiteral("p_platform"), QStringLiteral("web")},
              {QStringLiteral("p_text"), QString()},
              {QStringLiteral("p_project"), project}});
    QCOMPARE(reply.status, status);

    const QJsonArray items = m_client->get(QStringLiteral("/dev/items")).array();
    if (status == 200) {
        QCOMPARE(items.size(), 1);
        // The item is filed into exactly the given project.
        QCOMPARE(items.first().toObject().value(QStringLiteral("projects")).toArray(),
                 QJsonArray {project});
    } else {
        // Refused as a whole: no item is left behind without its filing.
        QCOMPARE(items.size(), 0);
    }
}

void DevServerDatabaseTest::proceduresAnswerTheNewItemsId_data()
{
    QTest::addColumn<QString>("procedure");

    QTest::newRow("save_item") << "save_item";
    QTest::newRow("save_item_to_project") << "save_item_to_project";
}

// As the hosted API answers a function that returns uuid: a bare JSON string.
void DevServerDatabaseTest::proceduresAnswerTheNewItemsId()
{
    QFETCH(QString, procedure);

    QJsonObject arguments{
        {QStringLiteral("p_url"), QStringLiteral("https://example.com/id")},
        {QStringLiteral("p_canonical_url"), QStringLiteral("https://example.com/id")},
        {QStringLiteral("p_platform"), QStringLiteral("web")},
        {QStringLiteral("p_text"), QString()}};
    // save_item_to_project also needs p_project, a project alice owns.
    if (procedure == QLatin1String("save_item_to_project"))
        arguments.insert(QStringLiteral("p_project"),
                         addProject(*m_alice, QStringLiteral("Target"), 0));
    const HttpReply reply
        = as(*m_alice, "POST", QStringLiteral("/rest/v1/rpc/") + procedure, arguments);
    QCOMPARE(reply.status, 200);
    // Only the start is checked, so a charset may follow the media type.
    QVERIFY2(reply.header("Content-Type").startsWith("application/json"),
             reply.header("Content-Type").constData());
    // Brackets around the body let QJsonDocument parse a bare top-level string: "\"id\"" becomes a
    // one-element array.
    const QJsonArray wrapped = QJsonDocument::fromJson('[' + reply.body + ']').array();
    QCOMPARE(wrapped.size(), 1);
    QVERIFY2(wrapped.first().isString(), reply.body.constData());
    const QString id = wrapped.first().toString();
    // Text that is not a UUID parses to a null QUuid.
    QVERIFY(!QUuid::fromString(id).isNull());
    // No spaces or newline may surround the quoted id.
    QCOMPARE(QByteArray('"' + id.toUtf8() + '"'), reply.body);

    const QJsonArray items = m_client->get(QStringLiteral("/dev/items")).array();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().toObject().value(QStringLiteral("id")).toString(), id);
}

void DevServerDatabaseTest::proceduresCheckTheirArguments_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QJsonObject>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");

    const QJsonObject valid {
        {QStringLiteral("p_url"), QStringLiteral("https://example.com")},
        {QStringLiteral("p_canonical_url"), QStringLiteral("https://example.com")},
        {QStringLiteral("p_platform"), QStringLiteral("web")},
        {QStringLiteral("p_text"), QString()}};
    // Each variant changes one thing: p_text removed, an extra p_title, a p_url that is not a
    // link, and a p_project that is not a UUID.
    QJsonObject missing = valid;
    missing.remove(QStringLiteral("p_text"));
    QJsonObject extra = valid;
    extra.insert(QStringLiteral("p_title"), QStringLiteral("x"));
    QJsonObject notALink = valid;
    notALink.insert(QStringLiteral("p_url"), QStringLiteral("just words"));
    QJsonObject badProject = valid;
    badProject.insert(QStringLiteral("p_project"), QStringLiteral("all"));

    QTest::newRow("without a user token") << "save_item" << false << valid << 401 << "42501";
    // A missing or an extra argument gets 404 with the same code as an unknown procedure.
    QTest::newRow("an argument missing") << "save_item" << true << missing << 404 << "PGRST202";
    QTest::newRow("an unknown argument") << "save_item" << true << extra << 404 << "PGRST202";
    QTest::newRow("not a web link") << "save_item" << true << notALink << 400 << "P0001";
    QTest::newRow("project id not a uuid")
        << "save_item_to_project" << true << badProject << 400 << "22P02";
    QTest::newRow("unknown procedure") << "delete_everything" << true << valid << 404 << "PGRST202";
}

void DevServerDatabaseTest::proceduresCheckTheirArguments()
{
    QFETCH(QString, procedure);
    QFETCH(bool, signedIn);
    QFETCH(QJsonObject, arguments);
    QFETCH(int, status);
    QFETCH(QString, code);

    const QString path = QStringLiteral("/rest/v1/rpc/") + procedure;
    const HttpReply reply
        = signedIn ? as(*m_alice, "POST", path, arguments) : m_client->post(path, arguments);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), code);
    // No refused call may leave an item behind.
    QCOMPARE(m_client->get(QStringLiteral("/dev/items")).array().size(), 0);
}

void DevServerDatabaseTest::tokensAreChecked_data()
{
    QTest::addColumn<QString>("token"); // "expired", "tampered", "unsigned", "garbage"
    QTest::addColumn<QString>("code");

    QTest::newRow("expired") << "expired"
                             << "PGRST303";
    QTest::newRow("tampered claims") << "tampered"
                                     << "PGRST301";
    QTest::newRow("algorithm none") << "unsigned"
                                    << "PGRST301";
    QTest::newRow("not a token") << "garbage"
                                 << "PGRST301";
}

void DevServerDatabaseTest::tokensAreChecked()
{
    QFETCH(QString, token);
    QFETCH(QString, code);

    // Starts from alice's valid token and alters it according to the row.
    QByteArray bearer = m_alice->accessToken;
    // A JWT has three dot-separated parts: header, claims and signature.
    const QList<QByteArray> parts = bearer.split('.');
    // Base64url without padding, the JWT encoding, so an altered part is still well formed.
    const auto encode = [](const QByteArray &json) {
        return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    if (token == QLatin1String("expired")) {
        // The token stays as it is; the clock moves by the 3600-second lifetime seen in
        // codeSignsInOnce's expires_in.
        m_server->clock().advance(3600);
    } else if (token == QLatin1String("tampered")) {
        QByteArray claims = QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding);
        // Alice's id becomes bob's in the claims, while alice's signature is kept and no longer
        // matches them.
        claims.replace(m_alice->id.toUtf8(), m_bob->id.toUtf8());
        bearer = parts[0] + '.' + encode(claims) + '.' + parts[2];
    } else if (token == QLatin1String("unsigned")) {
        // A header naming alg none, alice's claims, and an empty signature after the final dot.
        bearer = encode(R"({"alg":"none","typ":"JWT"})") + '.' + parts[1] + '.';
    } else {
        bearer = "garbage";
    }
    m_client->setBearer(bearer);
    // Each bad token must be refused the same way on a read and on an insert.
    for (const auto &[method, path] :
         {std::pair {QByteArray("GET"), projectsQuery},
          std::pair {QByteArray("POST"), QStringLiteral("/rest/v1/items")}}) {
        const HttpReply reply
            = m_client->send(method, path, "{}", {{"Content-Type", "application/json"}});
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), code);
        // The WWW-Authenticate header must open with a Bearer challenge naming invalid_token.
        QVERIFY(reply.header("WWW-Authenticate").startsWith("Bearer error=\"invalid_token\""));
    }
}

void DevServerDatabaseTest::unknownTable()
{
    // A table the API does not serve answers 404.
    const HttpReply reply = as(*m_alice, "GET", QStringLiteral("/rest/v1/users?select=id"));
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST205"));
}

// An item of user's, filed into projectId when one is given; the item's id.
static QString addItem(DevServerClient &client, const SignedInUser &user,
                       const QString &projectId = {})
{
    const QString id = newId();
    // Leaves the client's bearer set to user's token; callers that need another bearer must set it
    // again.
    client.setBearer(user.accessToken);
    const bool added = client
                           .post(QStringLiteral("/rest/v1/items"),
                                 {{QStringLiteral("id"), id},
                                  {QStringLiteral("user_id"), user.id},
                                  {QStringLiteral("kind"), QStringLiteral("image")}})
                           .status
        == 201;
    // An empty projectId skips the filing and counts as filed.
    const bool filed = projectId.isEmpty()
        || client
                   .post(QStringLiteral("/rest/v1/project_items"),
                         {{QStringLiteral("project_id"), projectId},
                          {QStringLiteral("item_id"), id},
                          {QStringLiteral("added_by"), user.id}})
                   .status
            == 201;
    // An empty string if either step did not answer 201.
    return added && filed ? id : QString();
}

void DevServerDatabaseTest::deletingAnItemRemovesItsFilings()
{
    const QString project = addProject(*m_alice, QStringLiteral("Trips"), 0);
    const QString kept = addItem(*m_client, *m_alice, project);
    const QString removed = addItem(*m_client, *m_alice, project);
    QVERIFY(!kept.isEmpty() && !removed.isEmpty());

    m_client->setBearer(m_alice->accessToken);
    const HttpReply reply
        = m_client->send("DELETE", QStringLiteral("/rest/v1/items?id=eq.") + removed, {},
                         {{"Prefer", "return=representation,count=exact"}});
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.array().size(), 1);
    QCOMPARE(reply.array().first().toObject().value(QStringLiteral("id")).toString(), removed);
    QCOMPARE(reply.header("Content-Range"), QByteArray("*/1"));

    // Only the filing of kept is left: deleting the item removed its project_items row too.
    const QJsonArray filings = as(*m_alice, "GET", QStringLiteral("/rest/v1/project_items")).array();
    QCOMPARE(filings.size(), 1);
    QCOMPARE(filings.first().toObject().value(QStringLiteral("item_id")).toString(), kept);
    QCOMPARE(as(*m_alice, "GET", QStringLiteral("/rest/v1/items?id=eq.") + removed).array().size(),
             0);

    // The same delete again finds nothing: 0 rows, and no error.
    m_client->setBearer(m_alice->accessToken);
    // With no Prefer header and nothing deleted, the answer is 204 with an empty body.
    const HttpReply again
        = m_client->send("DELETE", QStringLiteral("/rest/v1/items?id=eq.") + removed);
    QCOMPARE(again.status, 204);
    QVERIFY(again.body.isEmpty());
}

void DevServerDatabaseTest::usersDeleteOnlyTheirOwnRows()
{
    const QString project = addProject(*m_bob, QStringLiteral("Bob's"), 0);
    const QString item = addItem(*m_client, *m_bob, project);
    QVERIFY(!item.isEmpty());

    // Three deletes alice must not carry out: bob's filing, bob's item by id, and every image
    // item, which includes bob's.
    for (const QString &path :
         {QStringLiteral("/rest/v1/project_items?item_id=eq.") + item,
          QStringLiteral("/rest/v1/items?id=eq.") + item,
          QStringLiteral("/rest/v1/items?kind=eq.image")}) {
        // Each pass resets the bearer to the publishable key, so alice's token is set again at the
        // start of each pass.
        m_client->setBearer(m_alice->accessToken);
        const HttpReply reply
            = m_client->send("DELETE", path, {}, {{"Prefer", "return=representation"}});
        // Alice's delete is not an error: 200 with an empty representation.
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.array().size(), 0);
        m_client->setBearer(m_server->publishableKey().toUtf8());
        // Without a user token the same delete answers 204 and removes nothing.
        QCOMPARE(m_client->send("DELETE", path).status, 204);
    }
    // Bob's item and filing outlast all six deletes (three paths, each tried twice).
    QCOMPARE(as(*m_bob, "GET", QStringLiteral("/rest/v1/items?id=eq.") + item).array().size(), 1);
    QCOMPARE(as(*m_bob, "GET", QStringLiteral("/rest/v1/project_items")).array().size(), 1);

    // Bob takes his own filing back; the item stays.
    m_client->setBearer(m_bob->accessToken);
    QCOMPARE(m_client
                 ->send("DELETE", QStringLiteral("/rest/v1/project_items?item_id=eq.") + item, {},
                        {{"Prefer", "count=exact"}})
                 .header("Content-Range"),
             QByteArray("*/1"));
    QCOMPARE(as(*m_bob, "GET", QStringLiteral("/rest/v1/project_items")).array().size(), 0);
    QCOMPARE(as(*m_bob, "GET", QStringLiteral("/rest/v1/items?id=eq.") + item).array().size(), 1);
}

// Each row gives a delete path, a status and a code; a delete with no filter, or with only a
// limit, is refused.
void DevServerDatabaseTest::deletesAreChecked_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("no filter") << QStringLiteral("/rest/v1/items") << 400 << "21000";
    QTest::newRow("only a limit") << QStringLiteral("/rest/v1/items?limit=1") << 400 << "21000";
    QTest::newRow("unknown column") << QStringLiteral("/rest/v1/items?colour=eq.red") << 400
                                    << "42703";
    QTest::newRow("bad uuid") << QStringLiteral("/rest/v1/items?id=eq.nope") << 400 << "22P02";
    QTest::newRow("unknown table") << QStringLiteral("/rest/v1/things?id=eq.1") << 404
                                   << "PGRST205";
}

void DevServerDatabaseTest::deletesAreChecked()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, code);
    // One item exists before each delete, so the count of 1 at the end shows the refused delete
    // removed nothing.
    QVERIFY(!addItem(*m_client, *m_alice).isEmpty());
    m_client->setBearer(m_alice->accessToken);
    const HttpReply reply = m_client->send("DELETE", path);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.object().value(QStringLiteral("code")).toString(), code);
    QCOMPARE(as(*m_alice, "GET", QStringLiteral("/rest/v1/items")).array().size(), 1);
}

// Runs the tests under a core application, without a GUI.
QTEST_GUILESS_MAIN(DevServerDatabaseTest)
#include "tst_devserverdatabase.moc"

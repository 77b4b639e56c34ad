/*
 * Drives ProjectsStore against a scripted HTTP server that answers both the auth and the REST
 * paths, with a real AuthManager in between so the store sees sign-in and sign-out as they happen.
 * init() builds a fresh server, network manager, auth manager and store for each test, and the
 * store reads time from m_now instead of the system clock. The responder answers from
 * m_projectsReply and m_profileReply at the moment each request arrives, so a test can change them
 * and call load() again to see how the store reacts. restRequests() keeps only REST traffic, so
 * request counts ignore the auth calls.
 */
#include "accounts/AuthManager.h"
#include "projects/DropZoneModel.h"
#include "projects/ProjectsStore.h"
#include "support/AppFixture.h"
#include "support/AwaitTask.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace TestSupport;

namespace {

// An upper-case id: the profile filter must send it in lower case.
const QString userId = QStringLiteral("8D0FD2B3-9CA7-4D9E-A95F-9E13DDED323E");

// Builds one project row shaped like the REST reply; the title comes from the id, so id "A" gets
// "Project A", and a top-level project sends parent_id as JSON null rather than leaving it out.
QJsonObject project(const char *id, qint64 position, const char *parent = nullptr)
{
    QJsonObject row{{"id", id},           {"title", QStringLiteral("Project %1").arg(id)},
                    {"color", "#ff0000"}, {"emoji", QJsonValue::Null},
                    {"owner_id", userId}, {"position", position}};
    row.insert("parent_id", parent ? QJsonValue(parent) : QJsonValue(QJsonValue::Null));
    return row;
}

// A (top, 2), B (top, 1), C (child of A, 0), D (child of B, 5).
QJsonArray sampleProjects()
{
    return {project("A", 2), project("B", 1), project("C", 0, "A"), project("D", 5, "B")};
}

// Returns the whole lines of a captured log that start with prefix, so a test can count or compare
// its messages while ignoring any other output.
QStringList lines(const QByteArray &log, const char *prefix)
{
    QStringList found;
    for (const QByteArray &line : log.split('\n'))
        if (line.startsWith(prefix))
            found.append(QString::fromUtf8(line));
    return found;
}

} // namespace

class ProjectsStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void signedOutHasOnlyTheAllZone();
    void requestsAndZonesWhenSignedIn();
    void allBubbleLabel_data();
    void allBubbleLabel();
    void loadIfStaleFollowsTheClock();
    void badRepliesKeepThePreviousProjects_data();
    void badRepliesKeepThePreviousProjects();
    void failedProfileKeepsTheBubble();
    void signOutEmptiesTheStore();
    void zoneModelFollowsPinsAndProjects();

private:
    void signIn();
    QList<RecordedRequest> restRequests() const;

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<ProjectsStore> m_store;
    // The projects array the responder sends; init() resets it to the sample tree and a test may
    // edit it between loads.
    QJsonArray m_projectsReply;
    // The profile reply, sent as is, so a test can swap in an error status or an empty array.
    ScriptedReply m_profileReply;
    // The time the store sees through setClock; tests move it forward to make a load stale.
    QDateTime m_now;
};

void ProjectsStoreTest::init()
{
    m_projectsReply = sampleProjects();
    m_profileReply = ScriptedReply::json(200, QJsonArray{QJsonObject{{"all_label", "Inbox"}}});
    m_now = QDateTime(QDate(2026, 12, 13), QTime(9, 0), QTimeZone::utc());
    m_server = std::make_unique<ScriptedHttpServer>();
    m_server->setResponder([this](const RecordedRequest &request) {
        const QByteArray path = request.path();
        if (path == "/rest/v1/projects")
            return ScriptedReply::json(200, m_projectsReply);
        if (path == "/rest/v1/profiles")
            return m_profileReply;
        if (path == "/auth/v1/verify")
            return ScriptedReply::json(200, tokenReply(userId));
        if (path == "/auth/v1/logout")
            return ScriptedReply::empty(204);
        // Any other path gets an empty JSON object with status 200.
        return ScriptedReply::json(200, QJsonObject{});
    });
    m_network = std::make_unique<QNetworkAccessManager>();
    m_auth = std::make_unique<AuthManager>(
        m_network.get(),
        AuthManager::Settings{m_server->url(), QStringLiteral("sb_publishable_test"),
                              QUrl(QStringLiteral("stowy://login-callback"))});
    // The auth manager's startup has to finish before the store is built, so every test begins
    // from a settled signed-out state.
    QVERIFY(awaitTask(m_auth->startupFinished()).succeeded());
    m_store = std::make_unique<ProjectsStore>(m_auth.get());
    // The lambda reads m_now on each call, so later changes to m_now take effect without setting
    // the clock again.
    m_store->setClock([this] { return m_now; });
}

void ProjectsStoreTest::cleanup()
{
    // Torn down in reverse order of creation: the store holds a raw pointer to the auth manager,
    // and the auth manager one to the network manager, so each goes before the object it points
    // at.
    m_store.reset();
    m_auth.reset();
    m_network.reset();
    m_server.reset();
}

void ProjectsStoreTest::signIn()
{
    // Signing in publishes the session, and the store reloads on its own.
    QVERIFY(awaitTask(m_auth->verify(QStringLiteral("ann@example.com"), QStringLiteral("123456")))
                .succeeded());
    // The reload runs asynchronously after the session is published, so this polls until a load
    // time is recorded.
    QTRY_VERIFY(m_store->lastLoaded().has_value());
}

QList<RecordedRequest> ProjectsStoreTest::restRequests() const
{
    QList<RecordedRequest> rest;
    for (const RecordedRequest &request : m_server->requests())
        if (request.path().startsWith("/rest/v1/"))
            rest.append(request);
    return rest;
}

void ProjectsStoreTest::signedOutHasOnlyTheAllZone()
{
    // Signed out, load() still succeeds but sends nothing and records no load time, and the pinned
    // ids give no zones because no projects are known.
    QVERIFY(awaitTask(m_store->load()).succeeded());
    const QList<DropZone> zones = m_store->zones({QStringLiteral("C"), QStringLiteral("D")});
    QCOMPARE(zones.size(), 1);
    QCOMPARE(zones[0].id, QStringLiteral("all"));
    QCOMPARE(zones[0].title, QStringLiteral("All"));
    QCOMPARE(zones[0].projectId, std::nullopt);
    QVERIFY(restRequests().isEmpty());
    QVERIFY(!m_store->lastLoaded());
}

void ProjectsStoreTest::requestsAndZonesWhenSignedIn()
{
    signIn();
    const QList<RecordedRequest> rest = restRequests();
    // A load sends two REST requests: the projects list first, then the profile row for the All
    // bubble.
    QCOMPARE(rest.size(), 2);
    QCOMPARE(rest[0].method, QByteArray("GET"));
    // Projects are asked for with a fixed column list and ordered by position, with null positions
    // last.
    QCOMPARE(rest[0].queryItems(),
             (QList<QPair<QString, QString>>{
                 {"select", "id,title,color,emoji,image_url,parent_id,owner_id,position"},
                 {"order", "position.asc.nullslast"}}));
    QCOMPARE(rest[1].path(), QByteArray("/rest/v1/profiles"));
    // The profile filter uses the user id in lower case and asks for a single row.
    QCOMPARE(
        rest[1].queryItems(),
        (QList<QPair<QString, QString>>{{"select", "all_label,all_color,all_emoji,all_image_url"},
                                        {"id", "eq." + userId.toLower()},
                                        {"limit", "1"}}));
    // The REST call carries the access token from the verify reply as a bearer token.
    QCOMPARE(rest[0].header("Authorization"), QByteArray("Bearer access-1"));

    QStringList zoneIds;
    // From the pins C, D, A and an unknown id: A has child C, so it is no leaf and gives no zone,
    // the unknown id is dropped, and D comes before C because B (position 1) sorts ahead of A
    // (position 2).
    for (const DropZone &zone : m_store->zones({"C", "D", "A", "deleted"}))
        zoneIds.append(zone.id);
    QCOMPARE(zoneIds, (QStringList{"all", "D", "C"}));
    // The All zone takes its title from the profile's all_label, here "Inbox", even with no pins.
    QCOMPARE(m_store->zones({}).first().title, QStringLiteral("Inbox"));
    // Of the four sample projects only C and D have no children.
    QCOMPARE(m_store->leafProjectsForView().size(), 2);
    QVERIFY(!m_store->loading());
}

void ProjectsStoreTest::allBubbleLabel_data()
{
    QTest::addColumn<QJsonArray>("profile");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QVariant>("color");

    // all_label is trimmed of surrounding whitespace, and a given colour is passed through.
    QTest::newRow("trimmed") << QJsonArray{QJsonObject{{"all_label", "  Inbox\n"},
                                                       {"all_color", "#00ff00"}}}
                             << "Inbox" << QVariant(QStringLiteral("#00ff00"));
    // A label that trims to nothing falls back to "All", and the colour, absent from the row,
    // becomes none.
    QTest::newRow("only spaces") << QJsonArray{QJsonObject{{"all_label", "   "}}} << "All"
                                 << QVariant();
    QTest::newRow("all null") << QJsonArray{QJsonObject{{"all_label", QJsonValue::Null},
                                                        {"all_color", QJsonValue::Null},
                                                        {"all_emoji", QJsonValue::Null},
                                                        {"all_image_url", QJsonValue::Null}}}
                              << "All" << QVariant();
    // An empty array means no profile row: label and colour from the previous load stay as they
    // were.
    QTest::newRow("no row: unchanged")
        << QJsonArray() << "Saved" << QVariant(QStringLiteral("#123456"));
}

void ProjectsStoreTest::allBubbleLabel()
{
    QFETCH(QJsonArray, profile);
    QFETCH(QString, label);
    QFETCH(QVariant, color);

    // The first load sets a known label and colour so the second load shows whether each value is
    // replaced or kept.
    m_profileReply = ScriptedReply::json(
        200, QJsonArray{QJsonObject{{"all_label", "Saved"}, {"all_color", "#123456"}}});
    signIn();
    QCOMPARE(m_store->allLabel(), QStringLiteral("Saved"));

    m_profileReply = ScriptedReply::json(200, profile);
    QVERIFY(awaitTask(m_store->load()).succeeded());
    QCOMPARE(m_store->allLabel(), label);
    // An invalid QVariant in the data row stands for no colour and is compared as std::nullopt.
    QCOMPARE(m_store->allColor(), color.isValid() ? std::optional(color.toString()) : std::nullopt);
}

void ProjectsStoreTest::loadIfStaleFollowsTheClock()
{
    signIn();
    const qsizetype before = restRequests().size();
    // The sign-in load happened at 09:00:00.000; at 09:00:05.900 the data is 5.9 seconds old,
    // under the 6-second limit, so neither call sends a request.
    m_now = m_now.addMSecs(5900);
    QVERIFY(awaitTask(m_store->loadIfStale(6)).succeeded());
    QVERIFY(awaitTask(m_store->loadIfStale(6)).succeeded());
    QCOMPARE(restRequests().size(), before);

    // Now the age is exactly 6.0 seconds, which already counts as stale, so one reload sends the
    // usual two REST requests.
    m_now = m_now.addMSecs(100); // exactly 6 seconds after the load
    QVERIFY(awaitTask(m_store->loadIfStale(6)).succeeded());
    QCOMPARE(restRequests().size(), before + 2);
}

void ProjectsStoreTest::badRepliesKeepThePreviousProjects_data()
{
    QTest::addColumn<QByteArray>("reply");
    // Shared fields of a project row; each case below breaks the projects reply in one way.
    const QByteArray row = R"("id":"X","title":"T","owner_id":"o")";
    QTest::newRow("no position") << "[{" + row + "}]";
    QTest::newRow("null position") << "[{" + row + R"(,"position":null}])";
    QTest::newRow("fractional position") << "[{" + row + R"(,"position":1.5}])";
    QTest::newRow("object, not array") << QByteArray(R"({"id":"X"})");
    QTest::newRow("not JSON") << QByteArray("<html>oops</html>");
}

void ProjectsStoreTest::badRepliesKeepThePreviousProjects()
{
    QFETCH(QByteArray, reply);
    signIn();
    const QList<ProjectRow> before = m_store->projects();
    QCOMPARE(before.size(), 4);

    // Replaces the responder for the rest of the test: the projects path gets the broken body and
    // every other path a profile array with "Inbox", so only the projects decoding fails.
    m_server->setResponder(
        [reply, previous = m_server->requests()](const RecordedRequest &request) {
            if (request.path() == "/rest/v1/projects")
                return ScriptedReply::rawJson(200, reply);
            return ScriptedReply::json(200, QJsonArray{QJsonObject{{"all_label", "Inbox"}}});
        });
    StderrCapture capture;
    // A bad reply does not make load() fail; the store writes one log line and carries on.
    QVERIFY(awaitTask(m_store->load()).succeeded());
    const QStringList logged = lines(capture.finish(), "stowy: failed to load projects: ");
    QCOMPARE(logged.size(), 1);
    // The four projects from the sign-in load stay, a load time is still recorded and loading is
    // off again.
    QCOMPARE(m_store->projects(), before);
    QVERIFY(m_store->lastLoaded().has_value());
    QVERIFY(!m_store->loading());
}

void ProjectsStoreTest::failedProfileKeepsTheBubble()
{
    signIn();
    // A 400 answer for the profile carries a message, which the store copies into its log line.
    m_profileReply = ScriptedReply::json(400, QJsonObject{{"message", "permission denied"}});
    StderrCapture capture;
    QVERIFY(awaitTask(m_store->load()).succeeded());
    QCOMPARE(lines(capture.finish(), "stowy: failed to load All bubble: "),
             QStringList{"stowy: failed to load All bubble: permission denied"});
    // The label from the sign-in load survives the failed profile request.
    QCOMPARE(m_store->allLabel(), QStringLiteral("Inbox"));
}

void ProjectsStoreTest::signOutEmptiesTheStore()
{
    signIn();
    QVERIFY(awaitTask(m_auth->logOut()).succeeded());
    // Sign-out reaches the store through the auth manager, so the emptying is awaited by polling.
    QTRY_VERIFY(m_store->projects().isEmpty());
    // With the session gone the label returns to the default "All" and the load time is cleared.
    QCOMPARE(m_store->allLabel(), QStringLiteral("All"));
    QVERIFY(!m_store->lastLoaded());
}

void ProjectsStoreTest::zoneModelFollowsPinsAndProjects()
{
    DropZoneModel model;
    model.setStore(m_store.get());
    model.setPinnedIds({"C", "D"});
    // Before sign-in the store knows no projects, so of the pins only the All zone remains.
    QCOMPARE(model.count(), 1);

    signIn();
    // After sign-in the rows are All, D and C, in tree order.
    QCOMPARE(model.count(), 3);
    QCOMPARE(model.data(model.index(1), DropZoneModel::ZoneIdRole).toString(), QStringLiteral("D"));
    QCOMPARE(model.data(model.index(1), DropZoneModel::ProjectIdRole).toString(),
             QStringLiteral("D"));
    // The All zone is tied to no project, so its ProjectIdRole is an invalid QVariant.
    QVERIFY(!model.data(model.index(0), DropZoneModel::ProjectIdRole).isValid());

    // New looks for the same zones change the rows in place: the chips, and a drag over one of
    // them, stay.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Index 2 of the reply is project C, which is row 2 of the model.
    QJsonObject renamed = m_projectsReply[2].toObject();
    renamed["title"] = "Renamed";
    m_projectsReply[2] = renamed;
    QVERIFY(awaitTask(m_store->load()).succeeded());
    // The same zone ids in the same order with a new title give one dataChanged and no reset.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(model.data(model.index(2), DropZoneModel::TitleRole).toString(),
             QStringLiteral("Renamed"));

    // Dropping pin D changes which zones exist, so the model resets once and keeps All and C.
    model.setPinnedIds({"C"});
    QCOMPARE(model.count(), 2);
    QCOMPARE(resets.count(), 1);
}

QTEST_MAIN(ProjectsStoreTest)
#include "tst_projectsstore.moc"

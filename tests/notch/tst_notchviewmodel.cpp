/*
 * Exercises NotchViewModel end to end against a ScriptedHttpServer that answers sign-in and save
 * requests and refuses any request whose body carries a marker. init builds the server, network
 * manager, AuthManager, StowyClient and model in that order. It also records each phase as a
 * string with its time, and each expand or collapse with its time; cleanup destroys everything in
 * reverse. signIn moves a request baseline so that saveRequests lists only what the save run sent.
 * itemsFrom turns one-line specs into dropped items, and dropAndWait drops them and waits for
 * saveRunFinished. The slots check phase sequences and requests, zone targeting, reset and
 * collapse timing, signed-out drops, files opened with the app, opening the app after saving, and
 * reading the phase from QML.
 */
#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/SecureStorage.h"
#include "notch/NotchViewModel.h"
#include "notch/ZoneDropView.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"
#include "support/Pictures.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace TestSupport;
using namespace std::chrono_literals;

namespace {

const QString userId = QStringLiteral("8d0fd2b3-9ca7-4d9e-a95f-9e13dded323e");
// Whatever carries this text (a file's name, a link) is refused by the scripted backend.
const QByteArray refusedMarker = "broken";
// The two delays in whole milliseconds (a timer never fires before its time).
constexpr qint64 collapseMs = NotchViewModel::collapseDelay.count();
constexpr qint64 resetMs = NotchViewModel::resetDelay.count();

// A working backend for signing in and saving, which refuses what names the marker.
ScriptedReply backendAnswer(const RecordedRequest &request)
{
    // Routes by path in a fixed order. The two auth endpoints answer before the marker check, and
    // the marker check comes before every save route, so any upload, row or procedure call whose
    // body contains "broken" gets 400. Only the body is read: in "two items, both failing" the
    // upload of broken-a.jpg goes through and the items row after it gets the 400.
    const QByteArray path = request.path();
    if (path == "/auth/v1/settings")
        return ScriptedReply::json(200, QJsonObject{{"external", QJsonObject{{"email", true}}}});
    if (path == "/auth/v1/verify")
        return ScriptedReply::json(200, tokenReply(userId));
    if (request.body.contains(refusedMarker))
        return ScriptedReply::json(400, QJsonObject{{"message", "refused"}});
    if (path.startsWith("/storage/v1/object/uploads/"))
        return ScriptedReply::json(200,
                                   QJsonObject{{"Key", QString::fromUtf8(path.mid(19))},
                                               {"Id", "a1b2c3d4-0000-4000-8000-000000000001"}});
    if (path == "/rest/v1/items" || path == "/rest/v1/project_items")
        return ScriptedReply::empty(201);
    if (path.startsWith("/rest/v1/rpc/"))
        return ScriptedReply::json(200,
                                   QJsonObject{{"id", "c0ffee00-0000-4000-8000-000000000001"}});
    return ScriptedReply::json(404, QJsonObject{{"message", "not found"}});
}

// A save request in one word: "upload", "items", "project_items", or the procedure's name.
QString describe(const RecordedRequest &request)
{
    const QByteArray path = request.path();
    if (path.startsWith("/storage/v1/object/uploads/"))
        return QStringLiteral("upload");
    // The prefixes are cut by length, 13 characters for "/rest/v1/rpc/" and 9 for "/rest/v1/", so
    // "/rest/v1/rpc/save_item" reads "save_item". The rpc test has to come before the plain rest
    // one.
    if (path.startsWith("/rest/v1/rpc/"))
        return QString::fromUtf8(path.mid(13));
    if (path.startsWith("/rest/v1/"))
        return QString::fromUtf8(path.mid(9));
    return QString::fromUtf8(path);
}

// Renders a phase in the words the data tables use, e.g. uploading(1, 3) as "uploading 1/3".
QString describe(const Phase &phase)
{
    switch (phase.kind()) {
    case Phase::Kind::Idle:
        return QStringLiteral("idle");
    case Phase::Kind::Uploading:
        return QStringLiteral("uploading %1/%2").arg(phase.saved()).arg(phase.total());
    case Phase::Kind::Success:
        return QStringLiteral("success ") + phase.message();
    case Phase::Kind::Failure:
        return QStringLiteral("failure ") + phase.message();
    case Phase::Kind::Waiting:
        return QStringLiteral("waiting ") + phase.message();
    }
    // Reached only for a kind outside the five cases.
    return QString();
}

// A missing data file stops the whole run through qFatal rather than failing a single test.
QByteArray fixture(const QString &name)
{
    QFile file(dataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Distinct links, post/0 to post/(count - 1), so thousandLinks can check the first and last bodies
// by their numbers.
QList<DroppedItem> links(int count)
{
    QList<DroppedItem> items;
    for (int i = 0; i < count; ++i)
        items.append(DroppedWebURL{QStringLiteral("https://example.com/post/%1").arg(i)});
    return items;
}

} // namespace

// Every slot runs between init and cleanup, so each test gets a fresh server, session and model,
// signed out until it calls signIn.
class NotchViewModelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void saveRuns_data();
    void saveRuns();
    void runStartsAfterTheDropIsAnswered();
    void imageIsUploadedAsPng();
    void dropOnAZone_data();
    void dropOnAZone();
    void zoneTargeting();
    void returnsToIdleThenCollapses();
    void messageStaysWhileHoveredUntilThePointerLeaves();
    void dragEndsAnOutcomeMessage_data();
    void dragEndsAnOutcomeMessage();
    void movingFromTheBodyToAChipKeepsTheNotchOpen();
    void dropWhileSignedOut();
    void openedFilesWaitForTheAnswer_data();
    void openedFilesWaitForTheAnswer();
    void savedAnswerWhileSignedOut();
    void emptyDropChangesNothing_data();
    void emptyDropChangesNothing();
    void openAfterSaving_data();
    void openAfterSaving();
    void thousandLinks();
    void fortyMegapixelTiffKeepsTheEventLoopTurning();
    void phaseReadFromQml_data();
    void phaseReadFromQml();

private:
    void signIn();
    // Items from one-line specs: "file <name>" (made in a scratch folder), "link <url>",
    // "image" (a small TIFF) or "broken image" (a PNG cut after its header).
    QList<DroppedItem> itemsFrom(const QStringList &specs);
    // Drops items and waits for the run to end; false when refused or not finished in time.
    bool dropAndWait(const QList<DroppedItem> &items, const std::optional<QString> &projectId = {},
                     std::chrono::milliseconds timeout = 30s);
    // The save requests sent since signing in, one word each.
    QStringList saveRequests() const;

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<StowyClient> m_client;
    std::unique_ptr<NotchViewModel> m_vm;
    std::unique_ptr<QTemporaryDir> m_dir;
    // One described phase per phaseChanged, in order; m_phaseTimes holds the matching time at the
    // same index.
    QStringList m_phases;
    // When each phase was set, and when the notch expanded or collapsed, in ms since init().
    QElapsedTimer m_clock;
    QList<qint64> m_phaseTimes;
    // Pairs of (ms since init, isExpanded after the change), one per isExpandedChanged.
    QList<QPair<qint64, bool>> m_expansions;
    // How many times the model called the callback given to setShowSignIn.
    int m_signInShown = 0;
    // Index into the server's request log where save requests begin; everything before it, from
    // startup and sign-in, is left out of saveRequests.
    qsizetype m_requestsBeforeSaving = 0;
};

void NotchViewModelTest::init()
{
    m_server = std::make_unique<ScriptedHttpServer>();
    m_server->setResponder(backendAnswer);
    m_network = std::make_unique<QNetworkAccessManager>();
    const AuthManager::Settings settings{m_server->url(), QStringLiteral("sb_publishable_test"),
                                         QUrl(QStringLiteral("stowy://login-callback"))};
    // The web session's callback returns false for every URL; the tests sign in through verify
    // instead.
    m_auth = std::make_unique<AuthManager>(
        m_network.get(), settings, nullptr,
        std::make_unique<WebAuthSession>([](const QUrl &) { return false; }));
    // The session's startup is awaited before the client and model are built on it, so each test
    // starts from a settled, signed-out session.
    QVERIFY(awaitTask(m_auth->startupFinished()).succeeded());
    m_client = std::make_unique<StowyClient>(m_auth.get());
    m_vm = std::make_unique<NotchViewModel>(m_client.get(), m_auth.get());
    m_signInShown = 0;
    m_vm->setShowSignIn([this] { ++m_signInShown; });
    m_phases.clear();
    m_phaseTimes.clear();
    m_expansions.clear();
    // The clock starts before the model's signals are connected, so every recorded time counts
    // from this point.
    m_clock.start();
    connect(m_vm.get(), &NotchViewModel::phaseChanged, this, [this] {
        m_phases.append(describe(m_vm->phase()));
        m_phaseTimes.append(m_clock.elapsed());
    });
    connect(m_vm.get(), &NotchViewModel::isExpandedChanged, this, [this] {
        m_expansions.append({m_clock.elapsed(), m_vm->isExpanded()});
    });
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Taken here as well, so that tests which never sign in still leave startup requests out of
    // saveRequests.
    m_requestsBeforeSaving = m_server->requests().size();
}

void NotchViewModelTest::cleanup()
{
    // Reverse of construction: the model holds the client and session, the client holds the
    // session, and the session holds the network manager, so each goes before what it uses.
    m_vm.reset();
    m_client.reset();
    m_auth.reset();
    m_network.reset();
    m_server.reset();
    m_dir.reset();
}

void NotchViewModelTest::signIn()
{
    // The scripted backend answers /auth/v1/verify with a token whatever e-mail and code are sent.
    const auto outcome
        = awaitTask(m_auth->verify(QStringLiteral("ann@example.com"), QStringLiteral("123456")));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QVERIFY(m_auth->isSignedIn());
    m_requestsBeforeSaving = m_server->requests().size();
}

QList<DroppedItem> NotchViewModelTest::itemsFrom(const QStringList &specs)
{
    QList<DroppedItem> items;
    for (const QString &spec : specs) {
        // Every "file" spec writes "picture bytes" under the given name, whatever the extension,
        // so only the name decides how the model treats it, as in the PDF and extensionless rows.
        if (spec.startsWith(QLatin1String("file "))) {
            const QString path = m_dir->filePath(spec.mid(5));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write("picture bytes") < 0)
                qFatal("cannot write %s", qPrintable(path));
            items.append(DroppedFile{QUrl::fromLocalFile(path)});
        } else if (spec.startsWith(QLatin1String("link "))) {
            items.append(DroppedWebURL{spec.mid(5)});
        } else if (spec == QLatin1String("image")) {
            items.append(DroppedImage{fixture(QStringLiteral("images/rgb-3x2.tiff"))});
        } else if (spec == QLatin1String("broken image")) {
            // A valid 4 x 4 PNG cut just before its first IDAT chunk keeps its signature and
            // header but has no pixel data, so it does not decode.
            const QByteArray png = encodedImage(QImage(4, 4, QImage::Format_RGB32), "png");
            items.append(DroppedImage{png.left(png.indexOf("IDAT"))});
        } else {
            // An unknown spec stops the run, so a typo in a data row cannot pass unnoticed.
            qFatal("unknown item %s", qPrintable(spec));
        }
    }
    return items;
}

bool NotchViewModelTest::dropAndWait(const QList<DroppedItem> &items,
                                     const std::optional<QString> &projectId,
                                     std::chrono::milliseconds timeout)
{
    // The spy exists before handleDrop, so a saveRunFinished emitted at any point after the call
    // is caught. A refused drop returns false without waiting.
    QSignalSpy finished(m_vm.get(), &NotchViewModel::saveRunFinished);
    if (!m_vm->handleDrop(items, projectId))
        return false;
    return finished.wait(int(timeout.count()));
}

QStringList NotchViewModelTest::saveRequests() const
{
    QStringList described;
    for (const RecordedRequest &request : m_server->requests().mid(m_requestsBeforeSaving))
        described.append(describe(request));
    return described;
}

// In "three items, the second failing", the photo gets upload and items (1/3), and the broken
// link's save_item is refused, so 1/3 is set again. clip.mov then reaches 2/3, and the run ends in
// "Saved 2, 1 failed". A PDF, an extensionless file or a broken image fails without any request.
void NotchViewModelTest::saveRuns_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("phases");
    QTest::addColumn<QStringList>("requests");

    QTest::newRow("one file saved")
        << QStringList{"file photo.jpg"}
        << QStringList{"uploading 0/1", "uploading 1/1", "success Saved to stowy"}
        << QStringList{"upload", "items"};
    QTest::newRow("three items, the second failing")
        << QStringList{"file photo.jpg", "link https://example.com/broken", "file clip.mov"}
        << QStringList{"uploading 0/3", "uploading 1/3", "uploading 1/3", "uploading 2/3",
                       "success Saved 2, 1 failed"}
        << QStringList{"upload", "items", "save_item", "upload", "items"};
    QTest::newRow("two items, both failing")
        << QStringList{"file broken-a.jpg", "link https://example.com/broken"}
        << QStringList{"uploading 0/2", "uploading 0/2", "uploading 0/2", "failure Couldn't save"}
        << QStringList{"upload", "items", "save_item"};
    QTest::newRow("four items saved")
        << QStringList{"file a.png", "link https://example.com/a", "image", "file b.webm"}
        << QStringList{"uploading 0/4", "uploading 1/4", "uploading 2/4",
                       "uploading 3/4", "uploading 4/4", "success Saved 4 to stowy"}
        << QStringList{"upload", "items", "save_item", "upload", "items", "upload", "items"};
    QTest::newRow("a PDF is not sent")
        << QStringList{"file report.pdf"}
        << QStringList{"uploading 0/1", "uploading 0/1", "failure Couldn't save"} << QStringList();
    QTest::newRow("a file without extension is not sent")
        << QStringList{"file notes"}
        << QStringList{"uploading 0/1", "uploading 0/1", "failure Couldn't save"} << QStringList();
    QTest::newRow("upper-case .JPG is an image")
        << QStringList{"file HOLIDAY.JPG"}
        << QStringList{"uploading 0/1", "uploading 1/1", "success Saved to stowy"}
        << QStringList{"upload", "items"};
    QTest::newRow("an image that does not decode fails alone")
        << QStringList{"broken image", "image"}
        << QStringList{"uploading 0/2", "uploading 0/2", "uploading 1/2",
                       "success Saved 1, 1 failed"}
        << QStringList{"upload", "items"};
}

void NotchViewModelTest::saveRuns()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, phases);
    QFETCH(QStringList, requests);
    signIn();

    QVERIFY(dropAndWait(itemsFrom(items)));

    QCOMPARE(m_phases, phases);
    QCOMPARE(saveRequests(), requests);
    // The outcome message keeps the notch open once the run has ended.
    QVERIFY(m_vm->isExpanded());
}

void NotchViewModelTest::runStartsAfterTheDropIsAnswered()
{
    signIn();
    QSignalSpy expanded(m_vm.get(), &NotchViewModel::isExpandedChanged);

    QVERIFY(m_vm->handleDrop(itemsFrom({"link https://example.com/a"}), std::nullopt));

    // handleDrop has returned, yet no phase is set and the notch has not expanded; the run starts
    // on a later turn of the event loop.
    QCOMPARE(m_phases, QStringList());
    QCOMPARE(expanded.count(), 0);
    QTRY_COMPARE(m_phases.value(0), QStringLiteral("uploading 0/1"));
    QVERIFY(m_vm->isExpanded());
    // Index 2 follows "uploading 0/1" and "uploading 1/1".
    QTRY_COMPARE(m_phases.value(2), QStringLiteral("success Saved to stowy"));
}

// A dropped picture goes up as PNG, whatever form the drag carried it in.
void NotchViewModelTest::imageIsUploadedAsPng()
{
    signIn();

    QVERIFY(dropAndWait(itemsFrom({"image"})));

    QCOMPARE(m_phases.last(), QStringLiteral("success Saved to stowy"));
    const QList<RecordedRequest> sent = m_server->requests().mid(m_requestsBeforeSaving);
    QCOMPARE(sent.size(), 2);
    QVERIFY2(sent[0].target.endsWith(".png"), sent[0].target.constData());
    // The PNG signature is searched inside the body; a start above 0 means something precedes the
    // image in the upload body.
    const qsizetype start = sent[0].body.indexOf("\x89PNG\r\n\x1a\n");
    QVERIFY(start > 0);
    const QImage uploaded = QImage::fromData(sent[0].body.mid(start), "PNG");
    QCOMPARE(uploaded.size(), QSize(3, 2));
    // The uploaded top-left pixel must be pure red, so the pixels are checked and not just the
    // size.
    QCOMPARE(uploaded.pixel(0, 0), qRgb(255, 0, 0));
    const QJsonObject row = sent[1].jsonBody();
    QCOMPARE(row.value("mime_type").toString(), QStringLiteral("image/png"));
    QCOMPARE(row.value("title").toString(), QStringLiteral("image.png"));
}

// On a project, a file adds a project_items row after upload and items, while a link goes in one
// save_item_to_project call. An empty id is the All zone and saves like a plain drop.
void NotchViewModelTest::dropOnAZone_data()
{
    QTest::addColumn<QString>("projectId");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("requests");
    const QString project = QStringLiteral("5b7e4f2a-1c3d-4e5f-8a9b-0c1d2e3f4a5b");

    QTest::newRow("file on a project") << project << QStringList{"file photo.jpg"}
                                       << QStringList{"upload", "items", "project_items"};
    QTest::newRow("link on a project") << project << QStringList{"link https://example.com/a"}
                                       << QStringList{"save_item_to_project"};
    QTest::newRow("file on the All zone")
        << QString() << QStringList{"file photo.jpg"} << QStringList{"upload", "items"};
    QTest::newRow("link on the All zone")
        << QString() << QStringList{"link https://example.com/a"} << QStringList{"save_item"};
}

// A chip's drop target, pointed at the model, reports to it and files drops into its project.
void NotchViewModelTest::dropOnAZone()
{
    QFETCH(QString, projectId);
    QFETCH(QStringList, items);
    QFETCH(QStringList, requests);
    signIn();
    ZoneDropView chip;
    m_vm->attachZone(&chip, QStringLiteral("zone-1"), projectId);

    chip.onEntered();
    // Entering the chip both names it as the target and marks the notch targeted.
    QCOMPARE(m_vm->targetedZoneId(), std::optional(QStringLiteral("zone-1")));
    QVERIFY(m_vm->isTargeted());
    QSignalSpy finished(m_vm.get(), &NotchViewModel::saveRunFinished);
    QVERIFY(chip.onPerformDrop(itemsFrom(items)));
    // The exit comes after the drop and still clears the targeted state.
    chip.onExited();
    QVERIFY(!m_vm->isTargeted());
    QVERIFY(finished.wait());

    QCOMPARE(saveRequests(), requests);
    if (!projectId.isEmpty()) {
        const RecordedRequest &last = m_server->requests().last();
        // Procedure calls carry the project as p_project, project_items rows carry it as
        // project_id; the last request is checked either way.
        const QString sentProject = last.jsonBody().contains("p_project")
            ? last.jsonBody().value("p_project").toString()
            : last.jsonBody().value("project_id").toString();
        QCOMPARE(sentProject, projectId);
    }
}

void NotchViewModelTest::zoneTargeting()
{
    signIn();
    m_vm->zoneEntered(QStringLiteral("a"));
    QCOMPARE(m_vm->targetedZoneId(), std::optional(QStringLiteral("a")));

    // The exit of a chip that is not the targeted one leaves the target, not the drag state.
    m_vm->zoneExited(QStringLiteral("b"));
    QCOMPARE(m_vm->targetedZoneId(), std::optional(QStringLiteral("a")));
    QVERIFY(!m_vm->isTargeted());

    m_vm->zoneEntered(QStringLiteral("b"));
    m_vm->zoneExited(QStringLiteral("b"));
    // Only the exit of the targeted chip clears the id.
    QCOMPARE(m_vm->targetedZoneId(), std::nullopt);

    // A save run forgets the chip that was under the drag.
    m_vm->zoneEntered(QStringLiteral("a"));
    QVERIFY(dropAndWait(itemsFrom({"link https://example.com/a"})));
    QCOMPARE(m_vm->targetedZoneId(), std::nullopt);
}

// After a run the message stays 2.6 s, then the notch collapses 0.17 s after it went idle.
void NotchViewModelTest::returnsToIdleThenCollapses()
{
    signIn();
    QVERIFY(dropAndWait(itemsFrom({"file photo.jpg"})));
    QCOMPARE(m_phases.last(), QStringLiteral("success Saved to stowy"));
    // Time of the success phase, from which the reset wait is measured.
    const qint64 savedAt = m_phaseTimes.last();

    QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isExpanded(), 10000);

    QCOMPARE(m_phases.last(), QStringLiteral("idle"));
    const qint64 idleAt = m_phaseTimes.last();
    // Only a lower bound is checked, since a timer never fires early but may fire late.
    QVERIFY2(idleAt - savedAt >= resetMs, qPrintable(QString::number(idleAt - savedAt)));
    // Exactly one expand and one collapse: the notch stayed open through the whole run and its
    // message.
    QCOMPARE(m_expansions.size(), 2);
    const qint64 collapsedAt = m_expansions.last().first;
    QVERIFY2(collapsedAt - idleAt >= collapseMs, qPrintable(QString::number(collapsedAt - idleAt)));
}

// The message stays while the pointer rests on the notch when its time is up, and goes 2.6 s
// after the pointer has left, so the card does not stay over the screen until the next drop.
void NotchViewModelTest::messageStaysWhileHoveredUntilThePointerLeaves()
{
    signIn();
    QVERIFY(dropAndWait(itemsFrom({"file photo.jpg"})));
    m_vm->setIsHovering(true);

    // 3 s is past the 2.6 s the message would stay without the pointer on the notch.
    QTest::qWait(3000);
    QCOMPARE(describe(m_vm->phase()), QStringLiteral("success Saved to stowy"));
    QVERIFY(m_vm->isExpanded());

    // The reset wait is measured from the pointer leaving, not from the end of the run.
    const qint64 leftAt = m_clock.elapsed();
    m_vm->setIsHovering(false);
    QTRY_COMPARE_WITH_TIMEOUT(describe(m_vm->phase()), QStringLiteral("idle"), 10000);
    QVERIFY2(m_phaseTimes.last() - leftAt >= resetMs,
             qPrintable(QString::number(m_phaseTimes.last() - leftAt)));
    QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isExpanded(), 5000);
}

void NotchViewModelTest::dragEndsAnOutcomeMessage_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("onAChip");
    QTest::addColumn<QString>("shown");

    QTest::newRow("saved, a drag onto the notch") << "success" << false << "idle";
    QTest::newRow("saved, a drag straight onto a chip") << "success" << true << "idle";
    QTest::newRow("failed") << "failure" << false << "idle";
    QTest::newRow("waiting") << "waiting" << false << "idle";
    QTest::newRow("progress stays") << "uploading" << false << "uploading 1/2";
}

// The user drags the next file while the outcome of the last save shows: the message has been
// seen, and the drop invitation or the chips come back at once so that the drop can be filed.
void NotchViewModelTest::dragEndsAnOutcomeMessage()
{
    QFETCH(QString, outcome);
    QFETCH(bool, onAChip);
    QFETCH(QString, shown);
    // Three outcome messages and one progress phase; only the progress phase must survive the
    // drag.
    const Phase phase = outcome == QLatin1String("success") ? Phase::success("Saved to stowy")
        : outcome == QLatin1String("failure")               ? Phase::failure("Couldn't save")
        : outcome == QLatin1String("waiting") ? Phase::waiting("Waiting for the network")
                                              : Phase::uploading(1, 2);
    // The phase is set while the pointer is on the notch and then the pointer leaves, so the
    // message is still showing when the drag arrives.
    m_vm->setIsHovering(true);
    m_vm->setPhase(phase);
    m_vm->setIsHovering(false);

    // A drag straight onto a chip arrives through zoneEntered without the body ever being
    // targeted.
    if (onAChip)
        m_vm->zoneEntered(QStringLiteral("all"));
    else
        m_vm->setIsTargeted(true);

    QCOMPARE(describe(m_vm->phase()), shown);
    // The notch stays open, so the drag can still be dropped.
    QVERIFY(m_vm->isExpanded());
}

// The body reports the drag leaving, then the chip reports it entering: no collapse between.
void NotchViewModelTest::movingFromTheBodyToAChipKeepsTheNotchOpen()
{
    QSignalSpy expanded(m_vm.get(), &NotchViewModel::isExpandedChanged);
    m_vm->setIsTargeted(true);
    QVERIFY(m_vm->isExpanded());

    m_vm->setIsTargeted(false);
    // 60 ms is well under the 0.17 s collapse delay, so the chip's entry arrives before the notch
    // could close; the 400 ms that follows is longer than that delay.
    QTest::qWait(60);
    m_vm->zoneEntered(QStringLiteral("all"));
    QTest::qWait(400);
    QVERIFY(m_vm->isExpanded());
    // A single change, the expansion from setIsTargeted(true), with no collapse and reopen
    // between.
    QCOMPARE(expanded.count(), 1);

    const qint64 leftAt = m_clock.elapsed();
    m_vm->zoneExited(QStringLiteral("all"));
    // Leaving the chip does not collapse the notch at once; the collapse comes collapseMs or more
    // later.
    QVERIFY(m_vm->isExpanded());
    QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isExpanded(), 5000);
    QCOMPARE(expanded.count(), 2);
    QVERIFY2(m_expansions.last().first - leftAt >= collapseMs,
             qPrintable(QString::number(m_expansions.last().first - leftAt)));
}

void NotchViewModelTest::dropWhileSignedOut()
{
    // Signed out, the drop is refused, the sign-in window is asked for once, and a failure message
    // shows instead.
    QVERIFY(!m_vm->handleDrop(itemsFrom({"file photo.jpg"}), std::nullopt));

    QCOMPARE(m_signInShown, 1);
    QCOMPARE(m_phases, QStringList{"failure Sign in to stowy first"});
    QVERIFY(m_vm->isExpanded());
    // A short wait, so that a request sent late would still be seen.
    QTest::qWait(100);
    QCOMPARE(saveRequests(), QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(describe(m_vm->phase()), QStringLiteral("idle"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isExpanded(), 5000);
    QCOMPARE(saveRequests(), QStringList());
}

// One file is asked about by its name, several by their count. A second askToSave before the
// answer joins the first, giving "Save 2 files to stowy?".
void NotchViewModelTest::openedFilesWaitForTheAnswer_data()
{
    QTest::addColumn<QList<QStringList>>("openings");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("save");
    QTest::addColumn<QStringList>("requests");

    using Openings = QList<QStringList>;
    const QStringList one{"file Beach day.png"};
    const QStringList three{"file a.png", "file b.jpg", "file c.mp4"};
    QTest::newRow("one file, saved") << Openings{one} << "Save Beach day.png to stowy?" << true
                                     << QStringList{"upload", "items"};
    QTest::newRow("one file, cancelled")
        << Openings{one} << "Save Beach day.png to stowy?" << false << QStringList();
    QTest::newRow("three files, saved")
        << Openings{three} << "Save 3 files to stowy?" << true
        << QStringList{"upload", "items", "upload", "items", "upload", "items"};
    QTest::newRow("a second opening joins the question, saved")
        << Openings{one, {"file clip.mov"}} << "Save 2 files to stowy?" << true
        << QStringList{"upload", "items", "upload", "items"};
    QTest::newRow("a second opening joins the question, cancelled")
        << Openings{one, {"file clip.mov"}} << "Save 2 files to stowy?" << false << QStringList();
}

// Files opened with the app are asked about on the card and nothing goes to the backend before
// the answer: Save runs them once, as a drop, and each opening hears of its own files; Cancel
// sends nothing, tells each opening so, and lets the card close.
void NotchViewModelTest::openedFilesWaitForTheAnswer()
{
    QFETCH(QList<QStringList>, openings);
    QFETCH(QString, question);
    QFETCH(bool, save);
    QFETCH(QStringList, requests);
    signIn();
    QSignalSpy asked(m_vm.get(), &NotchViewModel::questionChanged);
    QSignalSpy finished(m_vm.get(), &NotchViewModel::saveRunFinished);
    // One entry per opening; each callback writes only the entry at the index it captured.
    QList<QList<DeliveryOutcome>> heard(openings.size());
    for (qsizetype i = 0; i < openings.size(); ++i)
        m_vm->askToSave(
            itemsFrom(openings.at(i)),
            [&heard, i](const QList<DeliveryOutcome> &outcomes) { heard[i] = outcomes; });

    // questionChanged fires once per opening, including the one that joins.
    QCOMPARE(asked.count(), openings.size());
    QCOMPARE(m_vm->question(), question);
    QVERIFY(m_vm->isExpanded());
    // Nothing is sent and no phase is set while the question waits.
    QTest::qWait(200);
    QCOMPARE(saveRequests(), QStringList());
    QCOMPARE(m_phases, QStringList());

    if (save) {
        m_vm->saveAsked();
        QVERIFY(finished.wait(30000));
    } else {
        m_vm->cancelAsked();
    }
    QCOMPARE(m_vm->question(), QString());
    // A second answer finds no question.
    m_vm->saveAsked();
    m_vm->cancelAsked();
    QTest::qWait(200);
    // The second Save found no question, so there is at most one run.
    QCOMPARE(finished.count(), save ? 1 : 0);
    QCOMPARE(saveRequests(), requests);
    for (qsizetype i = 0; i < openings.size(); ++i) {
        // Each opening hears one outcome per file of its own: Saved after Save, and Failed with
        // the reason "Cancelled" after Cancel.
        QCOMPARE(heard.at(i).size(), openings.at(i).size());
        for (const DeliveryOutcome &outcome : heard.at(i)) {
            QCOMPARE(outcome.result,
                     save ? DeliveryOutcome::Result::Saved : DeliveryOutcome::Result::Failed);
            QCOMPARE(outcome.reason, save ? QString() : QStringLiteral("Cancelled"));
        }
    }
    if (!save)
        QTRY_VERIFY_WITH_TIMEOUT(!m_vm->isExpanded(), 5000);
}

// Save without a session: the sign-in window opens, as for a drop, and nothing is sent.
void NotchViewModelTest::savedAnswerWhileSignedOut()
{
    QList<DeliveryOutcome> heard;
    m_vm->askToSave(itemsFrom({"file photo.jpg"}),
                    [&heard](const QList<DeliveryOutcome> &outcomes) { heard = outcomes; });
    // Asking needs no session; the sign-in window waits for the Save answer.
    QCOMPARE(m_signInShown, 0);

    m_vm->saveAsked();
    QCOMPARE(m_signInShown, 1);
    QCOMPARE(m_vm->question(), QString());
    // The opening still hears of its one file, failed with the sign-in message.
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.at(0).result, DeliveryOutcome::Result::Failed);
    QCOMPARE(heard.at(0).reason, QStringLiteral("Sign in to stowy first"));
    QTest::qWait(100);
    QCOMPARE(saveRequests(), QStringList());
}

void NotchViewModelTest::emptyDropChangesNothing_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("signed in") << true;
    QTest::newRow("signed out") << false;
}

void NotchViewModelTest::emptyDropChangesNothing()
{
    QFETCH(bool, signedIn);
    if (signedIn)
        signIn();
    QSignalSpy expanded(m_vm.get(), &NotchViewModel::isExpandedChanged);

    // An empty list is refused whether signed in or not, and sets no phase, expands nothing and
    // asks for no sign-in.
    QVERIFY(!m_vm->handleDrop({}, std::nullopt));

    QTest::qWait(100);
    QCOMPARE(m_phases, QStringList());
    QCOMPARE(m_signInShown, 0);
    QCOMPARE(expanded.count(), 0);
    QCOMPARE(saveRequests(), QStringList());
}

void NotchViewModelTest::openAfterSaving_data()
{
    QTest::addColumn<bool>("settingOn");
    QTest::addColumn<QList<QStringList>>("runs");
    QTest::addColumn<int>("opened");

    // mixed fails its first link on the marker and saves the second; failed holds a PDF that is
    // never sent and a refused link.
    const QStringList saved{"link https://example.com/a", "link https://example.com/b"};
    const QStringList failed{"file report.pdf", "link https://example.com/broken"};
    const QStringList mixed{"link https://example.com/broken", "link https://example.com/a"};
    using Runs = QList<QStringList>;
    QTest::newRow("on, a run of two saved items: once") << true << Runs{saved} << 1;
    QTest::newRow("on, some saved, some failed: once") << true << Runs{mixed} << 1;
    QTest::newRow("on, nothing saved: never") << true << Runs{failed} << 0;
    QTest::newRow("on, two runs: once each") << true << Runs{saved, saved} << 2;
    // With the setting off, no run opens the app, even when items were saved.
    QTest::newRow("off: never") << false << Runs{saved, mixed} << 0;
}

void NotchViewModelTest::openAfterSaving()
{
    QFETCH(bool, settingOn);
    QFETCH(QList<QStringList>, runs);
    QFETCH(int, opened);
    signIn();
    int openedNow = 0;
    QStringList phaseWhenOpened;
    // The first callback gives the setting and the second opens the app; the phase at each opening
    // is kept to check when it happened.
    m_vm->setOpenAppAfterSave([settingOn] { return settingOn; },
                              [&] {
                                  ++openedNow;
                                  phaseWhenOpened.append(describe(m_vm->phase()));
                              });

    for (const QStringList &run : runs)
        QVERIFY(dropAndWait(itemsFrom(run)));

    // The app opens once per run that saved at least one item, not once per item.
    QCOMPARE(openedNow, opened);
    // The app opens when the run has ended, not while it goes on.
    for (const QString &phase : std::as_const(phaseWhenOpened))
        QVERIFY2(phase.startsWith(QLatin1String("success")), qPrintable(phase));
}

void NotchViewModelTest::thousandLinks()
{
    signIn();
    const int count = 1000;

    // 300 s instead of the default 30 s, for a thousand requests.
    QVERIFY(dropAndWait(links(count), std::nullopt, 300s));

    // "uploading 0/1000" through "uploading 1000/1000" are 1001 phases, plus the success message
    // makes count + 2.
    QCOMPARE(m_phases.size(), count + 2);
    for (int i = 0; i <= count; ++i)
        QCOMPARE(m_phases[i], QStringLiteral("uploading %1/%2").arg(i).arg(count));
    QCOMPARE(m_phases.last(), QStringLiteral("success Saved 1000 to stowy"));
    const QList<RecordedRequest> sent = m_server->requests().mid(m_requestsBeforeSaving);
    // One save_item call per link and nothing else; the first and last bodies show they went out
    // in drop order.
    QCOMPARE(sent.size(), count);
    QCOMPARE(sent.first().jsonBody().value("p_url").toString(),
             QStringLiteral("https://example.com/post/0"));
    QCOMPARE(sent.last().jsonBody().value("p_url").toString(),
             QStringLiteral("https://example.com/post/999"));
}

// Converting a 40-megapixel picture takes seconds; the main thread goes on meanwhile.
void NotchViewModelTest::fortyMegapixelTiffKeepsTheEventLoopTurning()
{
    signIn();
    QByteArray tiff = fortyMegapixelTiff();

    // Ticks of a short timer on the main thread, from the start of the run to the upload.
    QElapsedTimer clock;
    QList<qint64> ticks;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, this, [&] { ticks.append(clock.elapsed()); });
    // The timer starts with the first uploading phase: tick 0, then one tick every 5 ms while the
    // loop turns.
    connect(m_vm.get(), &NotchViewModel::phaseChanged, this, [&] {
        if (m_vm->phase() == Phase::uploading(0, 1)) {
            clock.start();
            ticks.append(0);
            ticker.start(5);
        }
    });
    connect(m_server.get(), &ScriptedHttpServer::requestReceived, this,
            [&](const RecordedRequest &request) {
                // The first storage request ends the conversion: the timer stops and that time
                // becomes the last tick.
                if (request.path().startsWith("/storage/") && ticker.isActive()) {
                    ticker.stop();
                    ticks.append(clock.elapsed());
                }
            });

    QVERIFY(dropAndWait({DroppedImage{std::move(tiff)}}, std::nullopt, 300s));

    QCOMPARE(m_phases.last(), QStringLiteral("success Saved to stowy"));
    QVERIFY(ticks.size() >= 2);
    qint64 longestGap = 0;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
    const qint64 conversion = ticks.last();
    qInfo("conversion to upload: %lld ms; %lld ticks; longest gap between ticks: %lld ms",
          conversion, qint64(ticks.size()), longestGap);
    // A held main thread shows as one long gap, which must be under half the conversion, e.g.
    // under 1000 ms for a 2000 ms conversion.
    QVERIFY2(longestGap * 2 < conversion, "the main thread was held during the conversion");

    // The upload is the first request after the sign-in baseline.
    const RecordedRequest &upload = m_server->requests().at(m_requestsBeforeSaving);
    QBuffer body;
    body.setData(upload.body.mid(upload.body.indexOf("\x89PNG\r\n\x1a\n")));
    body.open(QIODevice::ReadOnly);
    QImageReader png(&body, "png");
    // QImageReader::size reads the PNG's header, so the 40-megapixel result is checked without
    // decoding it.
    QCOMPARE(png.size(), fortyMegapixels);
}

void NotchViewModelTest::phaseReadFromQml_data()
{
    // Waiting has no row: the QML switch below has no case for it.
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<QString>("shown");
    QTest::newRow("idle") << Phase::idle() << "idle";
    QTest::newRow("uploading") << Phase::uploading(2, 3) << "uploading 2/3";
    QTest::newRow("success") << Phase::success(QStringLiteral("Saved to stowy"))
                             << "success Saved to stowy";
    QTest::newRow("failure") << Phase::failure(QStringLiteral("Couldn't save"))
                             << "failure Couldn't save";
}

// The views read the phase's kind and payload and compare the kind against the enumeration.
void NotchViewModelTest::phaseReadFromQml()
{
    QFETCH(Phase, phase);
    QFETCH(QString, shown);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Built inline from the Stowy QML module with an empty URL; the switch maps each kind to the
    // same words describe uses.
    component.setData(
        QByteArrayLiteral(
            "import QtQml\n"
            "import Stowy\n"
            "QtObject {\n"
            "    required property NotchViewModel vm\n"
            "    readonly property string shown: {\n"
            "        switch (vm.phase.kind) {\n"
            "        case Phase.Idle: return 'idle'\n"
            "        case Phase.Uploading:\n"
            "            return 'uploading ' + vm.phase.saved + '/' + vm.phase.total\n"
            "        case Phase.Success: return 'success ' + vm.phase.message\n"
            "        case Phase.Failure: return 'failure ' + vm.phase.message\n"
            "        }\n"
            "        return 'unknown'\n"
            "    }\n"
            "}\n"),
        QUrl());
    // The view's binding follows every new phase, so start from another one.
    m_vm->setPhase(phase == Phase::idle() ? Phase::uploading(0, 1) : Phase::idle());
    std::unique_ptr<QObject> view(component.createWithInitialProperties(
        {{QStringLiteral("vm"), QVariant::fromValue(m_vm.get())}}));
    QVERIFY2(view, qPrintable(component.errorString()));
    // The view first shows something else, so the comparison below proves the binding followed the
    // change.
    QVERIFY(view->property("shown").toString() != shown);

    m_vm->setPhase(phase);

    QCOMPARE(view->property("shown").toString(), shown);
}

QTEST_MAIN(NotchViewModelTest)
#include "tst_notchviewmodel.moc"

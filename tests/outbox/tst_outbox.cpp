#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/SecureStorage.h"
#include "notch/NotchViewModel.h"
#include "outbox/FakeLibrary.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"
#include "support/Pictures.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>

using namespace TestSupport;
using namespace std::chrono_literals;
using Result = DeliveryOutcome::Result;

namespace {

const QString ann = QStringLiteral("ann@example.com");
const QString bob = QStringLiteral("bob@example.com");
const QString projectId = QStringLiteral("5b0c1f5e-2d3a-4c8e-9f00-000000000042");
const QByteArray uploads = "/storage/v1/object/uploads/";

MediaType pngType()
{
    return MediaType::of(QStringLiteral("Photo.png"), QStringLiteral("image/png"));
}

QByteArray smallPng()
{
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    return encodedImage(picture, "png");
}

} // namespace

class OutboxTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void offlineAtTheDropThenTheNetworkIsBack_data();
    void offlineAtTheDropThenTheNetworkIsBack();
    void serverErrorsBackOffThenSaveOnce();
    void whatWaitsAndWhatEnds_data();
    void whatWaitsAndWhatEnds();
    void lostRepliesSaveOnce_data();
    void lostRepliesSaveOnce();
    void fileChangedOrGoneSinceTheDrop_data();
    void fileChangedOrGoneSinceTheDrop();
    void typeOfTheDropIsCarriedToTheUpload();
    void filesFromATemporaryFolderAreCopiedAtTheDrop_data();
    void filesFromATemporaryFolderAreCopiedAtTheDrop();
    void itemsWaitForTheirOwnUser();
    void discardRemovesWhatWasKept();
    void unwritableFolderStillSaves();
    void unreadableDatabaseIsMovedAside();
    void waitingItemsMovedAsideComeBackOnce();
    void killedMidSaveLandsOnceAfterRestart();
    void largeFileResumesTheSameUpload();
    void killedMidUploadResumesTheSameUpload();
    void cancelEndsTheUploadAndTheItem();
    void notchSaysWhatWaits_data();
    void notchSaysWhatWaits();
    void notchSaysWhyAnItemFailed();

private:
    bool signIn(const QString &email);
    bool signOut();
    QString folder() const { return m_dir->filePath(QStringLiteral("stowy")); }
    QString makeFile(const QString &name, const QByteArray &bytes = smallPng());
    Outbox::Item itemOf(const QString &kind);
    // Accepts one item and makes its first attempt.
    DeliveryOutcome drop(const Outbox::Item &item, const std::optional<QString> &project = {});
    DeliveryOutcome deliver(qint64 id);
    // What the outbox holds for email, read through a second connection to its database.
    QList<OutboxEntry> entriesOf(const QString &email) const;
    QStringList keptFiles() const;
    // Runs the outbox probe, which drops file and saves it, and kills it once reached() holds.
    bool killProbeOnce(const QString &file, const std::function<bool()> &reached);
    // Runs the outbox probe again: it signs in and saves what waits. Its exit code, or -1.
    int rerunProbe();
    QStringList probeArguments() const;
    void goOffline();
    void comeBack();

    std::unique_ptr<FakeLibrary> m_library;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<StowyClient> m_client;
    std::unique_ptr<Outbox> m_outbox;
    QDateTime m_now;
    quint16 m_port = 0;
    qint64 m_lastId = 0;
};

void OutboxTest::init()
{
    m_library = std::make_unique<FakeLibrary>();
    m_port = m_library->server.port();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_network = std::make_unique<QNetworkAccessManager>();
    const AuthManager::Settings settings{m_library->server.url(),
                                         QStringLiteral("sb_publishable_test"),
                                         QUrl(QStringLiteral("stowy://login-callback"))};
    m_auth = std::make_unique<AuthManager>(
        m_network.get(), settings, nullptr,
        std::make_unique<WebAuthSession>([](const QUrl &) { return false; }));
    QVERIFY(awaitTask(m_auth->startupFinished()).succeeded());
    m_client = std::make_unique<StowyClient>(m_auth.get());
    m_now = QDateTime::currentDateTimeUtc();
    Outbox::Options options;
    // No jitter: the middle of its range.
    options.schedule = RetrySchedule([] { return 0.5; });
    options.now = [this] { return m_now; };
    // The test's files lie in the system's temporary folder; this one stands for it.
    options.temporaryFolders = {m_dir->filePath(QStringLiteral("tmp"))};
    std::unique_ptr<OutboxStore> store = OutboxStore::open(folder());
    QVERIFY(store);
    m_outbox = std::make_unique<Outbox>(m_client.get(), m_auth.get(), std::move(store),
                                        std::move(options));
}

void OutboxTest::cleanup()
{
    m_outbox.reset();
    m_client.reset();
    m_auth.reset();
    m_network.reset();
    m_library.reset();
    m_dir.reset();
}

bool OutboxTest::signIn(const QString &email)
{
    return awaitTask(m_auth->verify(email, QStringLiteral("123456"))).succeeded()
        && m_auth->isSignedIn();
}

bool OutboxTest::signOut()
{
    return awaitTask(m_auth->logOut()).succeeded() && !m_auth->isSignedIn();
}

QString OutboxTest::makeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return file.fileName();
}

Outbox::Item OutboxTest::itemOf(const QString &kind)
{
    if (kind == QLatin1String("file"))
        return Outbox::Item::file(makeFile(QStringLiteral("Photo.png")), pngType());
    if (kind == QLatin1String("picture"))
        return Outbox::Item::picture(smallPng());
    return Outbox::Item::link(QStringLiteral("https://example.com/read?utm_source=x&id=7"));
}

DeliveryOutcome OutboxTest::drop(const Outbox::Item &item, const std::optional<QString> &project)
{
    auto accepted = awaitTask(m_outbox->accept({item}, project));
    if (!accepted.succeeded() || accepted.value().size() != 1)
        return DeliveryOutcome::failed(QStringLiteral("not accepted"));
    m_lastId = accepted.value().constFirst();
    return deliver(m_lastId);
}

DeliveryOutcome OutboxTest::deliver(qint64 id)
{
    auto delivered = awaitTask(m_outbox->deliver(id), 30s);
    return delivered.succeeded()
        ? delivered.value()
        : DeliveryOutcome::failed(delivered.summary());
}

QList<OutboxEntry> OutboxTest::entriesOf(const QString &email) const
{
    std::unique_ptr<OutboxStore> second = OutboxStore::open(folder());
    return second ? second->entriesOf(FakeLibrary::userIdFor(email)) : QList<OutboxEntry>();
}

QStringList OutboxTest::keptFiles() const
{
    return QDir(folder() + QStringLiteral("/files")).entryList(QDir::Files);
}

bool OutboxTest::killProbeOnce(const QString &file, const std::function<bool()> &reached)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(STOWY_OUTBOX_PROBE), probeArguments() + QStringList{file});
    if (!probe.waitForStarted() || !QTest::qWaitFor(reached, 30000))
        return false;
    ::kill(pid_t(probe.processId()), SIGKILL);
    return probe.waitForFinished() && probe.exitStatus() == QProcess::CrashExit;
}

int OutboxTest::rerunProbe()
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(QStringLiteral(STOWY_OUTBOX_PROBE), probeArguments());
    if (!QTest::qWaitFor([&probe] { return probe.state() == QProcess::NotRunning; }, 60000))
        return -1;
    return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
}

QStringList OutboxTest::probeArguments() const
{
    return {m_library->server.url().toString(), folder(), ann};
}

void OutboxTest::goOffline()
{
    m_library->server.close();
}

void OutboxTest::comeBack()
{
    QVERIFY(m_library->server.listen(m_port));
}

// Offline at the drop: the item waits, kept on disk (a dropped file copied, since its source
// may go); when the network is back it is saved once and nothing of it stays behind.
void OutboxTest::offlineAtTheDropThenTheNetworkIsBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("keptWhileWaiting");

    QTest::newRow("file") << "file" << QStringList{"upload", "items"} << 1;
    QTest::newRow("picture") << "picture" << QStringList{"upload", "items"} << 1;
    QTest::newRow("link") << "link" << QStringList{"lookup", "save_item"} << 0;
}

void OutboxTest::offlineAtTheDropThenTheNetworkIsBack()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, requests);
    QFETCH(int, keptWhileWaiting);
    QVERIFY(signIn(ann));
    const Outbox::Item item = itemOf(kind);

    goOffline();
    const DeliveryOutcome outcome = drop(item);
    QCOMPARE(outcome.result, Result::Waiting);
    QVERIFY(outcome.offline);
    QCOMPARE(m_outbox->waitingCount(), 1);
    QCOMPARE(keptFiles().size(), keptWhileWaiting);
    // A browser deletes the temporary file it handed over soon after the drag.
    if (kind == QLatin1String("file"))
        QVERIFY(QFile::remove(item.text));

    comeBack();
    QSignalSpy settled(m_outbox.get(), &Outbox::waitingItemsSettled);
    m_outbox->networkAvailable();
    QVERIFY(settled.wait());
    QCOMPARE(settled.constFirst().at(0).toInt(), 1);
    QCOMPARE(settled.constFirst().at(1).toInt(), 0);
    QCOMPARE(m_library->saveRequests(), requests);
    QCOMPARE(m_library->items.size(), 1);
    QCOMPARE(m_library->objects.size(), kind == QLatin1String("link") ? 0 : 1);
    QCOMPARE(m_outbox->waitingCount(), 0);
    QVERIFY(entriesOf(ann).isEmpty());
    QVERIFY(keptFiles().isEmpty());
}

// 503 three times: the item waits 5 s, 30 s and 2 min between attempts, and the fourth saves
// it once.
void OutboxTest::serverErrorsBackOffThenSaveOnce()
{
    QVERIFY(signIn(ann));
    m_library->fail(uploads, 503, 3);
    QCOMPARE(drop(itemOf(QStringLiteral("picture"))).result, Result::Waiting);
    QList<qint64> waits;
    for (int attempt = 2; attempt <= 4; ++attempt) {
        const QList<OutboxEntry> entries = entriesOf(ann);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.constFirst().attempts, attempt - 1);
        QVERIFY(entries.constFirst().lastError.contains(QLatin1String("scripted failure")));
        waits.append(m_now.secsTo(entries.constFirst().nextAttemptAt));
        m_now = entries.constFirst().nextAttemptAt;
        const Result expected = attempt < 4 ? Result::Waiting : Result::Saved;
        QCOMPARE(deliver(m_lastId).result, expected);
    }
    QCOMPARE(waits, (QList<qint64>{5, 30, 120}));
    QCOMPARE(m_library->requestsTo(uploads), 4);
    QCOMPARE(m_library->objects.size(), 1);
    QCOMPARE(m_library->items.size(), 1);
    QVERIFY(entriesOf(ann).isEmpty());
}

void OutboxTest::whatWaitsAndWhatEnds_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("waits");

    for (int status : {500, 502, 503, 504, 520, 408, 429, 401})
        QTest::addRow("%d waits", status) << status << true;
    for (int status : {400, 403, 404, 409, 413, 422})
        QTest::addRow("%d ends it", status) << status << false;
}

void OutboxTest::whatWaitsAndWhatEnds()
{
    QFETCH(int, status);
    QFETCH(bool, waits);
    QVERIFY(signIn(ann));
    m_library->fail("/rest/v1/items", status);
    const DeliveryOutcome outcome = drop(itemOf(QStringLiteral("file")));
    QCOMPARE(outcome.result, waits ? Result::Waiting : Result::Failed);
    QVERIFY(!outcome.offline);
    QCOMPARE(entriesOf(ann).size(), waits ? 1 : 0);
    QCOMPARE(m_outbox->waitingCount(), waits ? 1 : 0);
    if (!waits)
        QVERIFY(outcome.reason.contains(QLatin1String("scripted failure")));
}

// The reply of one request is lost after the backend did its work; the attempt after it makes
// no second object, item or filing.
void OutboxTest::lostRepliesSaveOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("intoProject");
    QTest::addColumn<QByteArray>("lost");
    QTest::addColumn<QStringList>("requests");

    QTest::newRow("upload") << "file" << false << uploads
                            << QStringList{"upload", "upload", "items"};
    QTest::newRow("items") << "picture" << false << QByteArray("/rest/v1/items")
                           << QStringList{"upload", "items", "upload", "items"};
    QTest::newRow("project_items")
        << "file" << true << QByteArray("/rest/v1/project_items")
        << QStringList{"upload", "items", "project_items", "upload", "items", "project_items"};
    QTest::newRow("save_item") << "link" << false << QByteArray("/rest/v1/rpc/save_item")
                               << QStringList{"save_item", "lookup"};
    QTest::newRow("save_item_to_project")
        << "link" << true << QByteArray("/rest/v1/rpc/save_item_to_project")
        << QStringList{"save_item_to_project", "lookup", "project_items"};
}

void OutboxTest::lostRepliesSaveOnce()
{
    QFETCH(QString, kind);
    QFETCH(bool, intoProject);
    QFETCH(QByteArray, lost);
    QFETCH(QStringList, requests);
    QVERIFY(signIn(ann));
    m_library->loseReply(lost);
    const std::optional<QString> project = intoProject ? std::optional(projectId) : std::nullopt;

    QCOMPARE(drop(itemOf(kind), project).result, Result::Waiting);
    m_now = m_now.addSecs(5);
    QCOMPARE(deliver(m_lastId).result, Result::Saved);
    QCOMPARE(m_library->saveRequests(), requests);
    QCOMPARE(m_library->objects.size(), kind == QLatin1String("link") ? 0 : 1);
    QCOMPARE(m_library->items.size(), 1);
    QCOMPARE(m_library->filings.size(), intoProject ? 1 : 0);
}

void OutboxTest::fileChangedOrGoneSinceTheDrop_data()
{
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QString>("reason");

    QTest::newRow("changed") << false << "it changed after it was dropped";
    QTest::newRow("gone") << true << "No such file or directory";
}

// A file that is not what was dropped any more ends as failed, with nothing sent.
void OutboxTest::fileChangedOrGoneSinceTheDrop()
{
    QFETCH(bool, removed);
    QFETCH(QString, reason);
    QVERIFY(signIn(ann));
    const Outbox::Item item = itemOf(QStringLiteral("file"));
    auto accepted = awaitTask(m_outbox->accept({item}, std::nullopt));
    QVERIFY(accepted.succeeded());
    if (removed) {
        QVERIFY(QFile::remove(item.text));
    } else {
        QFile file(item.text);
        QVERIFY(file.open(QIODevice::Append));
        file.write("more");
    }
    const DeliveryOutcome outcome = deliver(accepted.value().constFirst());
    QCOMPARE(outcome.result, Result::Failed);
    QVERIFY2(outcome.reason.contains(reason), qPrintable(outcome.reason));
    QVERIFY(m_library->saveRequests().isEmpty());
    QVERIFY(entriesOf(ann).isEmpty());
}

// Waiting items stay with the user who dropped them: never sent under another account, sent
// when their user is back.
// The type is worked out once, from the dropped name, and kept with the item: a waiting item
// read back from the database, and its upload, have the type of the drop, whatever the name of
// the file it is read from.
void OutboxTest::typeOfTheDropIsCarriedToTheUpload()
{
    QVERIFY(signIn(ann));
    const MediaType type
        = MediaType::of(QStringLiteral("Clip.MOV"), QStringLiteral("video/quicktime"));
    QCOMPARE(type.kind, std::optional(TypeRegistry::MediaKind::Video));
    QCOMPARE(type.extension, QStringLiteral("mov"));
    m_library->fail(uploads, 503);
    QCOMPARE(drop(Outbox::Item::file(makeFile(QStringLiteral("download-3f2a")), type)).result,
             Result::Waiting);
    const QList<OutboxEntry> waiting = entriesOf(ann);
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting.constFirst().type, type);
    QVERIFY(waiting.constFirst().plan.objectPath.endsWith(QLatin1String(".mov")));

    m_now = waiting.constFirst().nextAttemptAt;
    QCOMPARE(deliver(m_lastId).result, Result::Saved);
    QCOMPARE(m_library->objects, QSet<QString>{waiting.constFirst().plan.objectPath});
}

void OutboxTest::filesFromATemporaryFolderAreCopiedAtTheDrop_data()
{
    QTest::addColumn<QString>("subfolder");
    QTest::addColumn<bool>("copied");
    QTest::newRow("temporary folder") << "tmp" << true;
    QTest::newRow("below it") << "tmp/mozilla_ann0" << true;
    QTest::newRow("elsewhere") << "Pictures" << false;
}

// Browsers hand pictures over from a temporary folder and delete them soon after: such a file
// is copied into the outbox as the drop is taken, and the copy is what is sent, also after the
// browser cleaned up. Files from anywhere else are read where they are.
void OutboxTest::filesFromATemporaryFolderAreCopiedAtTheDrop()
{
    QFETCH(QString, subfolder);
    QFETCH(bool, copied);
    QVERIFY(signIn(ann));
    QVERIFY(QDir(m_dir->path()).mkpath(subfolder));
    const QString path = makeFile(subfolder + QStringLiteral("/Photo.png"));
    QVERIFY(!path.isEmpty());

    auto accepted
        = awaitTask(m_outbox->accept({Outbox::Item::file(path, pngType())}, std::nullopt));
    QVERIFY(accepted.succeeded());
    QCOMPARE(keptFiles().size(), copied ? 1 : 0);
    const QList<OutboxEntry> entries = entriesOf(ann);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.constFirst().keptName.isEmpty(), !copied);
    QCOMPARE(entries.constFirst().fileName, QStringLiteral("Photo.png"));

    QVERIFY(QFile::remove(path));
    const DeliveryOutcome outcome = deliver(accepted.value().constFirst());
    QCOMPARE(outcome.result, copied ? Result::Saved : Result::Failed);
    QCOMPARE(m_library->objects.size(), copied ? 1 : 0);
    QVERIFY(keptFiles().isEmpty());
    QVERIFY(entriesOf(ann).isEmpty());
}

void OutboxTest::itemsWaitForTheirOwnUser()
{
    QVERIFY(signIn(ann));
    goOffline();
    QCOMPARE(drop(itemOf(QStringLiteral("link"))).result, Result::Waiting);
    comeBack();
    QVERIFY(signOut());
    QCOMPARE(entriesOf(ann).size(), 1);

    QVERIFY(signIn(bob));
    QCOMPARE(m_outbox->waitingCount(), 0);
    m_outbox->retryNow();
    QCOMPARE(deliver(m_lastId).result, Result::Waiting);
    QTest::qWait(200);
    QVERIFY(m_library->saveRequests().isEmpty());
    QVERIFY(signOut());

    QSignalSpy settled(m_outbox.get(), &Outbox::waitingItemsSettled);
    QVERIFY(signIn(ann));
    QVERIFY(settled.wait());
    QCOMPARE(m_library->linkItems.size(), 1);
    QCOMPARE(m_library->linkItems.constFirst().userId, FakeLibrary::userIdFor(ann));
    QVERIFY(entriesOf(ann).isEmpty());
}

void OutboxTest::discardRemovesWhatWasKept()
{
    QVERIFY(signIn(ann));
    goOffline();
    QCOMPARE(drop(itemOf(QStringLiteral("picture"))).result, Result::Waiting);
    QCOMPARE(drop(itemOf(QStringLiteral("link"))).result, Result::Waiting);
    QCOMPARE(m_outbox->waitingCount(), 2);
    QCOMPARE(keptFiles().size(), 1);

    m_outbox->discardWaiting();
    QCOMPARE(m_outbox->waitingCount(), 0);
    QVERIFY(entriesOf(ann).isEmpty());
    QVERIFY(keptFiles().isEmpty());
}

// A data folder that cannot be made never refuses a drop: it is saved as without the outbox.
void OutboxTest::unwritableFolderStillSaves()
{
    const QString blocker = makeFile(QStringLiteral("not-a-folder"), "x");
    StderrCapture log;
    QVERIFY(!OutboxStore::open(blocker + QStringLiteral("/stowy")));
    QVERIFY(log.finish().contains("stowy: the outbox folder cannot be written"));

    Outbox unkept(m_client.get(), m_auth.get(), nullptr);
    QVERIFY(signIn(ann));
    auto accepted = awaitTask(unkept.accept(
        {itemOf(QStringLiteral("file")), itemOf(QStringLiteral("picture"))}, std::nullopt));
    QVERIFY(accepted.succeeded());
    for (qint64 id : accepted.value())
        QCOMPARE(awaitTask(unkept.deliver(id)).value().result, Result::Saved);
    QCOMPARE(m_library->objects.size(), 2);

    // Without a place to wait, a failure that would wait is the end of the item.
    goOffline();
    auto another = awaitTask(unkept.accept({itemOf(QStringLiteral("link"))}, std::nullopt));
    QCOMPARE(awaitTask(unkept.deliver(another.value().constFirst())).value().result,
             Result::Failed);
}

void OutboxTest::unreadableDatabaseIsMovedAside()
{
    const QString other = m_dir->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    QFile database(other + QStringLiteral("/outbox.sqlite"));
    QVERIFY(database.open(QIODevice::WriteOnly));
    database.write(QByteArray(8192, 'x'));
    database.close();

    StderrCapture log;
    std::unique_ptr<OutboxStore> store = OutboxStore::open(other);
    QVERIFY(log.finish().contains("stowy: the outbox database could not be read"));
    QVERIFY(store);
    QCOMPARE(QDir(other).entryList({QStringLiteral("outbox.sqlite.unreadable-*")}).size(), 1);
    QCOMPARE(QFile::permissions(other) & (QFile::ReadGroup | QFile::ReadOther), 0);

    QVERIFY(signIn(ann));
    Outbox fresh(m_client.get(), m_auth.get(), std::move(store));
    auto accepted = awaitTask(fresh.accept({itemOf(QStringLiteral("link"))}, std::nullopt));
    QVERIFY(accepted.succeeded());
    QVERIFY(accepted.value().constFirst() > 0); // kept on disk
    QCOMPARE(awaitTask(fresh.deliver(accepted.value().constFirst())).value().result, Result::Saved);
}

// A database moved aside (locked, or from a newer build) strands nothing: at the next start its
// waiting items come back as they were, once, and are saved once; what this build cannot read
// is counted.
void OutboxTest::waitingItemsMovedAsideComeBackOnce()
{
    QVERIFY(signIn(ann));
    goOffline();
    QCOMPARE(drop(itemOf(QStringLiteral("file"))).result, Result::Waiting);
    QCOMPARE(drop(itemOf(QStringLiteral("link"))).result, Result::Waiting);
    const QList<OutboxEntry> before = entriesOf(ann);
    QCOMPARE(before.size(), 2);
    m_outbox.reset();

    // As a start that found it locked left it, with a row of a kind only a newer build knows.
    const QString database = folder() + QStringLiteral("/outbox.sqlite");
    const QString aside = database + QStringLiteral(".unreadable-20261201093000");
    {
        QSqlDatabase raw
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
        raw.setDatabaseName(database);
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        QVERIFY(query.exec(QStringLiteral(
            "INSERT INTO entries (user_id, kind, state, attempts, next_attempt_at, created_at) "
            "VALUES ('u', 'bundle', 'waiting', 1, 0, 0)")));
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));
    QVERIFY(QFile::rename(database, aside));
    QFile::rename(database + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
    QFile::remove(database + QStringLiteral("-shm"));

    StderrCapture log;
    std::unique_ptr<OutboxStore> store = OutboxStore::open(folder());
    const QByteArray logged = log.finish();
    QVERIFY(store);
    QCOMPARE(store->unreadableWaitingCount(), 1);
    QVERIFY2(logged.contains("stowy: 2 waiting item(s) of an outbox database moved aside were "
                             "brought back; 1 could not be read"),
             logged.constData());
    const auto plans = [](const QList<OutboxEntry> &entries) {
        QStringList found;
        for (const OutboxEntry &entry : entries)
            found.append(entry.plan.itemId + u'|' + entry.linkText + u'|' + entry.keptName);
        return found;
    };
    QCOMPARE(plans(store->entriesOf(FakeLibrary::userIdFor(ann))), plans(before));
    store.reset();

    // Once: a second start brings nothing back, and neither does the same database found again
    // (as when a start ended before it could mark it).
    QVERIFY(!QFile::exists(aside));
    QVERIFY(QFile::copy(aside + QStringLiteral(".done"), aside));
    QCOMPARE(plans(entriesOf(ann)), plans(before));
    QVERIFY(!QFile::exists(aside));
    QCOMPARE(plans(entriesOf(ann)), plans(before));

    // Its user's session sends them.
    comeBack();
    m_outbox = std::make_unique<Outbox>(m_client.get(), m_auth.get(), OutboxStore::open(folder()));
    QSignalSpy settled(m_outbox.get(), &Outbox::waitingItemsSettled);
    QVERIFY(settled.wait());
    QCOMPARE(settled.constFirst().at(0).toInt(), 2);
    QCOMPARE(m_library->objects.size(), 1);
    QCOMPARE(m_library->items.size(), 2);
    QVERIFY(entriesOf(ann).isEmpty());
}

// A process killed while its save waits for the items row's reply: after a restart the item
// lands once (the object and the row are there once).
void OutboxTest::killedMidSaveLandsOnceAfterRestart()
{
    const QString photo = makeFile(QStringLiteral("Photo.png"));
    m_library->holdReply("/rest/v1/items");
    QVERIFY(killProbeOnce(photo, [this] { return m_library->requestsTo("/rest/v1/items") == 1; }));
    QCOMPARE(entriesOf(ann).size(), 1);
    QCOMPARE(entriesOf(ann).constFirst().state, OutboxEntry::State::Sending);

    QCOMPARE(rerunProbe(), 0);
    QCOMPARE(m_library->saveRequests(), (QStringList{"upload", "items", "upload", "items"}));
    QCOMPARE(m_library->objects.size(), 1);
    QCOMPARE(m_library->items.size(), 1);
    QVERIFY(entriesOf(ann).isEmpty());
}

// A large file whose piece fails with a server error: the item waits with its upload's address,
// and the next attempt asks the server and goes on with that upload.
void OutboxTest::largeFileResumesTheSameUpload()
{
    const QByteArray bytes = randomBytes(14 * 1024 * 1024);
    const QString path = makeFile(QStringLiteral("Clip.png"), bytes);
    QVERIFY(signIn(ann));
    m_library->fail("/storage/v1/upload/resumable/", 503);
    QCOMPARE(drop(Outbox::Item::file(path, pngType())).result, Result::Waiting);
    const QList<OutboxEntry> waiting = entriesOf(ann);
    QCOMPARE(waiting.size(), 1);
    QVERIFY(waiting.constFirst().upload);
    QCOMPARE(waiting.constFirst().upload->offset, 0);
    QCOMPARE(waiting.constFirst().upload->uploadURL.path(),
             QStringLiteral("/storage/v1/upload/resumable/1"));

    QCOMPARE(deliver(m_lastId).result, Result::Saved);
    QCOMPARE(m_library->saveRequests(),
             (QStringList{"create", "piece", "offset", "piece", "piece", "piece", "items"}));
    QCOMPARE(m_library->objectBytes.size(), 1);
    QVERIFY(m_library->objectBytes.cbegin().value() == bytes);
    QVERIFY(entriesOf(ann).isEmpty());
}

// A process killed while a piece of a 45 MB file is on its way: the restarted app asks the
// server where the same upload stands and finishes it; no second upload is made.
void OutboxTest::killedMidUploadResumesTheSameUpload()
{
    const QByteArray bytes = randomBytes(45 * 1000 * 1000);
    const QString path = makeFile(QStringLiteral("Clip.png"), bytes);
    m_library->holdReply("/storage/v1/upload/resumable/");
    QVERIFY(killProbeOnce(
        path, [this] { return m_library->requestsTo("/storage/v1/upload/resumable/") == 1; }));
    const QList<OutboxEntry> left = entriesOf(ann);
    QCOMPARE(left.size(), 1);
    QVERIFY(left.constFirst().upload);
    const QUrl uploadURL = left.constFirst().upload->uploadURL;

    QCOMPARE(rerunProbe(), 0);
    const QStringList requests = m_library->saveRequests();
    QCOMPARE(requests.count(QStringLiteral("create")), 1);
    QCOMPARE(requests.mid(0, 3), (QStringList{"create", "piece", "offset"}));
    QCOMPARE(requests.last(), QStringLiteral("items"));
    for (const RecordedRequest &request : m_library->server.requests()) {
        if (request.method == "HEAD" || request.method == "PATCH")
            QCOMPARE(request.path(), uploadURL.path().toUtf8());
    }
    // The held piece was kept: the file's bytes went once.
    QCOMPARE(requests.count(QStringLiteral("piece")), 8);
    QVERIFY(m_library->objectBytes.value(m_library->objects.values().value(0)) == bytes);
    QCOMPARE(m_library->items.size(), 1);
    QVERIFY(entriesOf(ann).isEmpty());
}

// Cancelled while a piece is on its way: the upload is ended on the server, the item leaves
// the outbox, and nothing is saved.
void OutboxTest::cancelEndsTheUploadAndTheItem()
{
    const QString path = makeFile(QStringLiteral("Clip.png"), randomBytes(13 * 1024 * 1024));
    QVERIFY(signIn(ann));
    m_library->holdReply("/storage/v1/upload/resumable/");
    auto accepted
        = awaitTask(m_outbox->accept({Outbox::Item::file(path, pngType())}, std::nullopt));
    QVERIFY(accepted.succeeded());
    const qint64 id = accepted.value().constFirst();
    QSignalSpy progress(m_outbox.get(), &Outbox::uploadProgressed);
    connect(&m_library->server, &ScriptedHttpServer::requestReceived, m_outbox.get(),
            [this, id](const RecordedRequest &request) {
                if (request.method == "PATCH")
                    m_outbox->cancel(id);
            });
    const DeliveryOutcome outcome = deliver(id);
    QCOMPARE(outcome.result, Result::Failed);
    QCOMPARE(outcome.reason, QStringLiteral("Cancelled"));
    QCOMPARE(m_library->saveRequests(), (QStringList{"create", "piece", "end"}));
    QVERIFY(m_library->objects.isEmpty());
    QVERIFY(m_library->items.isEmpty());
    QVERIFY(entriesOf(ann).isEmpty());
    QVERIFY(!progress.isEmpty());
    QVERIFY(progress.constLast().at(0).toLongLong() <= 6 * 1024 * 1024);
}

void OutboxTest::notchSaysWhatWaits_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QByteArray>("failing");
    QTest::addColumn<int>("failingStatus");
    QTest::addColumn<QString>("phase");

    QTest::newRow("offline") << 1 << true << QByteArray() << 0 << "Waiting for the network";
    QTest::newRow("server error") << 1 << false << QByteArray("/rest/v1/rpc/") << 502
                                  << "Waiting to upload";
    QTest::newRow("saved and waiting")
        << 3 << false << QByteArray("/rest/v1/rpc/") << 503 << "Saved 2, 1 waiting";
    QTest::newRow("waiting and failed") << 2 << true << QByteArray() << 0 << "unused";
}

// The outcome of a drop says what waits; the Parts' texts stay where nothing does.
void OutboxTest::notchSaysWhatWaits()
{
    QFETCH(int, links);
    QFETCH(bool, offline);
    QFETCH(QByteArray, failing);
    QFETCH(int, failingStatus);
    QFETCH(QString, phase);
    QVERIFY(signIn(ann));
    NotchViewModel vm(m_client.get(), m_auth.get());
    vm.setOutbox(m_outbox.get());
    QList<DroppedItem> items;
    for (int i = 0; i < links; ++i)
        items.append(DroppedWebURL{QStringLiteral("https://example.com/post/%1").arg(i)});
    if (QTest::currentDataTag() == QLatin1String("waiting and failed")) {
        // A file that is no picture fails whatever the network does.
        items = {DroppedFile{QUrl::fromLocalFile(makeFile(QStringLiteral("notes.pdf"), "%PDF"))},
                 DroppedWebURL{QStringLiteral("https://example.com/post")}};
        phase = QStringLiteral("1 waiting, 1 failed");
    }
    if (offline)
        goOffline();
    if (!failing.isEmpty())
        m_library->fail(failing, failingStatus);

    QSignalSpy finished(&vm, &NotchViewModel::saveRunFinished);
    QVERIFY(vm.handleDrop(items, std::nullopt));
    QVERIFY(finished.wait(30000));
    QCOMPARE(vm.phase().kind(), Phase::Kind::Waiting);
    QCOMPARE(vm.phase().message(), phase);
}

// Nothing fails unseen: the outcome keeps the Parts' words and says under them why the first
// item failed.
void OutboxTest::notchSaysWhyAnItemFailed()
{
    QVERIFY(signIn(ann));
    NotchViewModel vm(m_client.get(), m_auth.get());
    vm.setOutbox(m_outbox.get());
    m_library->fail("/rest/v1/rpc/", 403);
    QSignalSpy finished(&vm, &NotchViewModel::saveRunFinished);
    QVERIFY(vm.handleDrop({DroppedWebURL{QStringLiteral("https://example.com/a")},
                           DroppedFile{QUrl::fromLocalFile(makeFile("notes.pdf", "%PDF"))},
                           DroppedWebURL{QStringLiteral("https://example.com/b")}},
                          std::nullopt));
    QVERIFY(finished.wait(30000));
    QCOMPARE(vm.phase().kind(), Phase::Kind::Success);
    QCOMPARE(vm.phase().message(), QStringLiteral("Saved 1, 2 failed"));
    QCOMPARE(vm.phase().detail(), QStringLiteral("scripted failure"));
}

QTEST_MAIN(OutboxTest)
#include "tst_outbox.moc"

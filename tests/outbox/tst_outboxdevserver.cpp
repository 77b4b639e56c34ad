#include "accounts/AuthManager.h"
#include "backend/StorageRequests.h"
#include "notch/NotchViewModel.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "saving/LocalFile.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"
#include "support/DevServerSaving.h"
#include "support/Pictures.h"
#include "support/ReplyLosingProxy.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace TestSupport;
using namespace DevServerTest;

// The outbox end to end against stowy-devserver: its real refusals of repeated writes, and a
// backend that is down at the drop and back later.
class OutboxDevServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void backendDownAtTheDropThenBack();
    void repeatedSavesWriteOnce_data();
    void repeatedSavesWriteOnce();
    void largeVideoGoesInPieces();
    void lostReplyOfAPieceIsResumed();
    void forgottenUploadStartsOver();
    void cancelledLargeSaveLeavesNothing();

private:
    // Uses saving, signed in.
    void take(std::unique_ptr<DevServerSaving> saving);
    QString makePicture(const QString &name);
    QString makeVideo(const QString &name, qint64 size);
    QByteArray storedObject(const QJsonObject &item) const;

    std::unique_ptr<DevServerSaving> m_saving;
    // Shorthands for m_saving's parts.
    DevServerFixture *m_server = nullptr;
    QTemporaryDir *m_dir = nullptr;
    AuthManager *m_auth = nullptr;
    StowyClient *m_client = nullptr;
    Outbox *m_outbox = nullptr;
    NotchViewModel *m_vm = nullptr;
};

void OutboxDevServerTest::init()
{
    take(std::make_unique<DevServerSaving>());
}

void OutboxDevServerTest::take(std::unique_ptr<DevServerSaving> saving)
{
    m_saving = std::move(saving);
    m_server = m_saving->server.get();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    m_dir = m_saving->dir.get();
    m_auth = m_saving->auth.get();
    m_client = m_saving->client.get();
    m_outbox = m_saving->outbox.get();
    m_vm = m_saving->vm.get();
    QVERIFY(m_outbox->keepsOnDisk());
    QVERIFY(m_saving->signIn());
}

void OutboxDevServerTest::cleanup()
{
    m_saving.reset();
}

QString OutboxDevServerTest::makePicture(const QString &name)
{
    return writeSmallPng(m_dir->filePath(name), Qt::darkMagenta);
}

// The backend is down when a picture and a link are dropped: the notch says they wait; once it
// is back and the network is reported up, both are saved once.
void OutboxDevServerTest::backendDownAtTheDropThenBack()
{
    m_server->stop();
    QSignalSpy finished(m_vm, &NotchViewModel::saveRunFinished);
    QVERIFY(m_vm->handleDrop({DroppedFile{QUrl::fromLocalFile(makePicture("Beach.png"))},
                              DroppedFile{QUrl(QStringLiteral("https://example.com/a"))}},
                             std::nullopt));
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_vm->phase().message(), QStringLiteral("Waiting for the network"));
    QCOMPARE(m_outbox->waitingCount(), 2);

    QVERIFY(m_server->restart());
    QSignalSpy settled(m_outbox, &Outbox::waitingItemsSettled);
    m_outbox->networkAvailable();
    QVERIFY(settled.wait(30000));
    QCOMPARE(settled.constFirst().at(0).toInt(), 2);
    const QJsonArray items = m_saving->itemsOnServer();
    QCOMPARE(items.size(), 2);
    QCOMPARE(m_outbox->waitingCount(), 0);
}

void OutboxDevServerTest::repeatedSavesWriteOnce_data()
{
    QTest::addColumn<bool>("intoProject");
    QTest::newRow("no project") << false;
    QTest::newRow("into a project") << true;
}

// A save repeated with the same plan, as after a lost reply, meets the devserver's own answers
// to what exists already and writes nothing twice; so does a link looked up first.
void OutboxDevServerTest::repeatedSavesWriteOnce()
{
    QFETCH(bool, intoProject);
    std::optional<QString> project;
    if (intoProject) {
        project = m_saving->addProject(QStringLiteral("Trips"));
        QVERIFY(!project->isEmpty());
    }
    const QString userId = m_auth->session()->user.id;
    const QString path = makePicture(QStringLiteral("Cat.png"));
    const MediaType type = MediaType::ofFile(QUrl::fromLocalFile(path));
    const StowyClient::UploadPlan plan = StowyClient::planUpload(userId, type);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto saving = awaitTask(m_client->saveOpenedFile(
            LocalFile::open(QUrl::fromLocalFile(path)), type, project, plan));
        QVERIFY2(saving.succeeded(), qPrintable(saving.summary()));
    }
    const QDateTime firstCall = QDateTime::currentDateTimeUtc();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto saving = awaitTask(
            m_client->saveLink(QStringLiteral("https://example.com/p?utm_source=x"), project,
                               {.firstSentAt = firstCall, .repeated = attempt == 2}));
        QVERIFY2(saving.succeeded(), qPrintable(saving.summary()));
    }
    QCOMPARE(m_saving->itemsOnServer().size(), 2);
}

QString OutboxDevServerTest::makeVideo(const QString &name, qint64 size)
{
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(randomBytes(size)) != size)
        return QString();
    return file.fileName();
}

QByteArray OutboxDevServerTest::storedObject(const QJsonObject &item) const
{
    QFile file(m_server->dataDir() + QStringLiteral("/objects/uploads/")
               + item.value("storage_path").toString());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A 45 MB screen recording dropped on the notch goes as a resumable upload: one object with the
// file's bytes, one video item, progress that only grows up to the size.
void OutboxDevServerTest::largeVideoGoesInPieces()
{
    constexpr qint64 size = 45 * 1000 * 1000;
    const QString path = makeVideo(QStringLiteral("Recording.mp4"), size);
    QSignalSpy progress(m_outbox, &Outbox::uploadProgressed);
    QSignalSpy finished(m_vm, &NotchViewModel::saveRunFinished);
    QVERIFY(m_vm->handleDrop({DroppedFile{QUrl::fromLocalFile(path)}}, std::nullopt));
    QVERIFY(finished.wait(60000));
    QCOMPARE(m_vm->phase().kind(), Phase::Kind::Success);
    const QJsonArray items = m_saving->itemsOnServer();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0)["kind"].toString(), QStringLiteral("video"));
    QCOMPARE(items.at(0)["mime_type"].toString(), QStringLiteral("video/mp4"));
    QVERIFY(storedObject(items.at(0).toObject()) == randomBytes(size));
    qint64 last = -1;
    for (const QList<QVariant> &signal : std::as_const(progress)) {
        QVERIFY(signal.at(1).toLongLong() >= last);
        QCOMPARE(signal.at(2).toLongLong(), size);
        last = signal.at(1).toLongLong();
    }
    QCOMPARE(last, size);
    QVERIFY(progress.size() >= 8);
}

// A 45 MB video whose third piece's reply is lost on the way back, after the devserver stored
// the piece: the client asks where the upload stands and goes on from there. The file's bytes go
// out once (a piece more at most), into one object and one item.
void OutboxDevServerTest::lostReplyOfAPieceIsResumed()
{
    std::unique_ptr<ReplyLosingProxy> proxy;
    m_saving.reset();
    take(std::make_unique<DevServerSaving>([&proxy](const QUrl &server) {
        proxy = std::make_unique<ReplyLosingProxy>(quint16(server.port()));
        return proxy->listen() ? proxy->url() : QUrl();
    }));
    if (QTest::currentTestFailed())
        return;
    // Pieces are confirmed with 204; the third piece's confirmation is lost.
    proxy->loseReply(204, 3);
    const qint64 sentBefore = proxy->requestBytes();

    constexpr qint64 size = 45 * 1000 * 1000;
    const QString path = makeVideo(QStringLiteral("Recording.mp4"), size);
    QSignalSpy finished(m_vm, &NotchViewModel::saveRunFinished);
    QVERIFY(m_vm->handleDrop({DroppedFile{QUrl::fromLocalFile(path)}}, std::nullopt));
    QVERIFY(finished.wait(60000));
    QCOMPARE(m_vm->phase().kind(), Phase::Kind::Success);
    QCOMPARE(proxy->lostReplies(), 1);
    const qint64 sent = proxy->requestBytes() - sentBefore;
    QVERIFY2(sent >= size && sent <= size + StorageRequests::resumableChunkBytes,
             qPrintable(QString::number(sent)));
    const QJsonArray items = m_saving->itemsOnServer();
    QCOMPARE(items.size(), 1);
    QVERIFY(storedObject(items.at(0).toObject()) == randomBytes(size));
    QCOMPARE(QDir(m_server->dataDir() + QStringLiteral("/resumable")).entryList(QDir::Files),
             QStringList());
    QCOMPARE(m_outbox->waitingCount(), 0);
    m_saving.reset(); // before the proxy it reaches the server through
}

// The server goes away mid-upload and comes back without that upload (as after its expiry):
// the item waits with its upload's address, then starts over with one log line and is saved.
void OutboxDevServerTest::forgottenUploadStartsOver()
{
    constexpr qint64 size = 20 * 1000 * 1000;
    const QString path = makeVideo(QStringLiteral("Recording.mp4"), size);
    auto accepted = awaitTask(m_outbox->accept(
        {Outbox::Item::file(path, MediaType::ofFile(QUrl::fromLocalFile(path)))}, std::nullopt));
    QVERIFY(accepted.succeeded());
    const qint64 id = accepted.value().constFirst();
    connect(m_outbox, &Outbox::uploadProgressed, this, [this](qint64, qint64 sent) {
        if (sent > 7 * 1024 * 1024 && m_server->isRunning())
            m_server->stop();
    });
    auto first = awaitTask(m_outbox->deliver(id), std::chrono::seconds(60));
    QVERIFY2(first.succeeded(), qPrintable(first.summary()));
    QCOMPARE(first.value().result, DeliveryOutcome::Result::Waiting);
    disconnect(m_outbox, &Outbox::uploadProgressed, this, nullptr);

    QVERIFY(m_server->restart());
    StderrCapture log;
    auto second = awaitTask(m_outbox->deliver(id), std::chrono::seconds(60));
    QVERIFY2(second.succeeded(), qPrintable(second.summary()));
    QCOMPARE(second.value().result, DeliveryOutcome::Result::Saved);
    QVERIFY(log.finish().contains("stowy: the server no longer knows an unfinished upload"));
    const QJsonArray items = m_saving->itemsOnServer();
    QCOMPARE(items.size(), 1);
    QVERIFY(storedObject(items.at(0).toObject()) == randomBytes(size));
}

// Cancelled from the card while the first of two files uploads: the devserver forgets the
// upload, neither file is saved, and the outbox holds nothing of them.
void OutboxDevServerTest::cancelledLargeSaveLeavesNothing()
{
    const QString path = makeVideo(QStringLiteral("Recording.mp4"), 30 * 1000 * 1000);
    // The card's control, once a piece is confirmed and the next under way.
    connect(m_vm, &NotchViewModel::transferChanged, this, [this] {
        if (m_vm->transfer().sentBytes() > 7 * 1024 * 1024)
            m_vm->cancelSaving();
    });
    QSignalSpy finished(m_vm, &NotchViewModel::saveRunFinished);
    QVERIFY(m_vm->handleDrop({DroppedFile{QUrl::fromLocalFile(path)},
                              DroppedFile{QUrl::fromLocalFile(makePicture("Beach.png"))}},
                             std::nullopt));
    QVERIFY(finished.wait(60000));
    QCOMPARE(m_vm->phase().kind(), Phase::Kind::Failure);
    QCOMPARE(m_vm->phase().message(), QStringLiteral("Cancelled"));
    QVERIFY(!m_vm->canCancel());
    QCOMPARE(m_saving->itemsOnServer().size(), 0);
    QCOMPARE(m_outbox->waitingCount(), 0);
    QCOMPARE(QDir(m_server->dataDir() + QStringLiteral("/resumable")).entryList(QDir::Files),
             QStringList());
    QCOMPARE(QDir(m_server->dataDir() + QStringLiteral("/objects/uploads"))
                 .entryList(QDir::AllDirs | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_MAIN(OutboxDevServerTest)
#include "tst_outboxdevserver.moc"

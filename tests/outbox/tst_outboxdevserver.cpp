#include "accounts/AuthManager.h"
#include "notch/NotchViewModel.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "saving/LocalFile.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"
#include "support/DevServerSaving.h"
#include "support/Pictures.h"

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

private:
    QString makePicture(const QString &name);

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
    m_saving = std::make_unique<DevServerSaving>();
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
    const StowyClient::UploadPlan plan
        = StowyClient::planUpload(userId, QStringLiteral("Cat.png"), QStringLiteral("image/png"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto saving
            = awaitTask(m_client->saveOpenedFile(LocalFile::open(QUrl::fromLocalFile(path)),
                                                 QStringLiteral("image/png"), project, plan));
        QVERIFY2(saving.succeeded(), qPrintable(saving.summary()));
    }
    const QDateTime firstCall = QDateTime::currentDateTimeUtc().addSecs(-120);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const auto saving = awaitTask(
            m_client->saveLink(QStringLiteral("https://example.com/p?utm_source=x"), project,
                               attempt == 1 ? std::nullopt : std::optional(firstCall)));
        QVERIFY2(saving.succeeded(), qPrintable(saving.summary()));
    }
    QCOMPARE(m_saving->itemsOnServer().size(), 2);
}

QTEST_MAIN(OutboxDevServerTest)
#include "tst_outboxdevserver.moc"

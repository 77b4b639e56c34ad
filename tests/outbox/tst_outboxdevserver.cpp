#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/SecureStorage.h"
#include "devserver/DevServerFixture.h"
#include "notch/NotchViewModel.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "saving/LocalFile.h"
#include "saving/StowyClient.h"
#include "support/AwaitTask.h"
#include "support/Pictures.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace TestSupport;
using namespace DevServerTest;

namespace {

const QString ann = QStringLiteral("ann@example.com");

} // namespace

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
    QJsonArray itemsOnServer();
    QString addProject();

    std::unique_ptr<DevServerFixture> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<StowyClient> m_client;
    std::unique_ptr<Outbox> m_outbox;
    std::unique_ptr<NotchViewModel> m_vm;
};

void OutboxDevServerTest::init()
{
    m_server = std::make_unique<DevServerFixture>();
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    m_dir = std::make_unique<QTemporaryDir>();
    m_network = std::make_unique<QNetworkAccessManager>();
    m_auth = std::make_unique<AuthManager>(
        m_network.get(),
        AuthManager::Settings{m_server->url(), m_server->publishableKey(),
                              QUrl(QStringLiteral("stowy://login-callback"))},
        nullptr, std::make_unique<WebAuthSession>([](const QUrl &) { return false; }));
    QVERIFY(awaitTask(m_auth->startupFinished()).succeeded());
    m_client = std::make_unique<StowyClient>(m_auth.get());
    m_outbox = std::make_unique<Outbox>(m_client.get(), m_auth.get(),
                                        OutboxStore::open(m_dir->filePath("stowy")));
    QVERIFY(m_outbox->keepsOnDisk());
    m_vm = std::make_unique<NotchViewModel>(m_client.get(), m_auth.get());
    m_vm->setOutbox(m_outbox.get());

    awaitTask(m_auth->sendSignInLink(ann));
    const std::optional<DevServer::Mail> mail = m_server->latestMail(ann);
    QVERIFY(mail);
    awaitTask(m_auth->verify(ann, mail->code));
    QVERIFY(m_auth->isSignedIn());
}

void OutboxDevServerTest::cleanup()
{
    m_vm.reset();
    m_outbox.reset();
    m_client.reset();
    m_auth.reset();
    m_network.reset();
    m_dir.reset();
    m_server.reset();
}

QString OutboxDevServerTest::makePicture(const QString &name)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(encodedImage(picture, "png"));
    return file.fileName();
}

QJsonArray OutboxDevServerTest::itemsOnServer()
{
    DevServerClient browser(m_server->url(), m_server->publishableKey());
    return browser.get(QStringLiteral("/dev/items")).array();
}

QString OutboxDevServerTest::addProject()
{
    DevServerClient browser(m_server->url(), m_server->publishableKey());
    const AuthSession session = *m_auth->session();
    browser.setBearer(session.access_token.toUtf8());
    return DevServerTest::addProject(browser, session.user.id);
}

// The backend is down when a picture and a link are dropped: the notch says they wait; once it
// is back and the network is reported up, both are saved once.
void OutboxDevServerTest::backendDownAtTheDropThenBack()
{
    m_server->stop();
    QSignalSpy finished(m_vm.get(), &NotchViewModel::saveRunFinished);
    QVERIFY(m_vm->handleDrop({DroppedFile{QUrl::fromLocalFile(makePicture("Beach.png"))},
                              DroppedFile{QUrl(QStringLiteral("https://example.com/a"))}},
                             std::nullopt));
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_vm->phase().message(), QStringLiteral("Waiting for the network"));
    QCOMPARE(m_outbox->waitingCount(), 2);

    QVERIFY(m_server->restart());
    QSignalSpy settled(m_outbox.get(), &Outbox::waitingItemsSettled);
    m_outbox->networkAvailable();
    QVERIFY(settled.wait(30000));
    QCOMPARE(settled.constFirst().at(0).toInt(), 2);
    const QJsonArray items = itemsOnServer();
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
        project = addProject();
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
    QCOMPARE(itemsOnServer().size(), 2);
}

QTEST_MAIN(OutboxDevServerTest)
#include "tst_outboxdevserver.moc"

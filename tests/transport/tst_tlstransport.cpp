#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/DevelopmentTrust.h"
#include "backend/SecureStorage.h"
#include "backend/StorageRequests.h"
#include "devserver/DevServerFixture.h"
#include "notch/NotchViewModel.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "projects/ProjectsStore.h"
#include "saving/StowyClient.h"
#include "saving/StowyError.h"
#include "support/AwaitTask.h"
#include "support/NginxProxy.h"
#include "support/TestAuthority.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace TestSupport;
using namespace DevServerTest;
using namespace std::chrono_literals;

namespace {

const QString ann = QStringLiteral("ann@example.com");
constexpr qint64 megabyte = 1024 * 1024;
constexpr qint64 uploadLimit = StowyClient::uploadLimitBytes;
// Short, so that a stalled reply fails quickly; long enough for any step of a sanitized build.
constexpr auto faultTimeout = 3s;
constexpr auto uploadWait = 120s;

// The sites of the proxy: one that the app trusts, and one for each way a certificate fails.
enum Site { Trusted, OtherHostName, Expired, UntrustedAuthority, SiteCount };

struct StoredObject
{
    qint64 size = 0;
    QByteArray sha1;
    friend bool operator==(const StoredObject &, const StoredObject &) = default;
};

StoredObject describeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return {file.size(), hash.result().toHex()};
}

} // namespace

// The app's clients over the transport of a hosted backend: HTTPS with HTTP/2 through a real
// nginx in front of stowy-devserver, with a certificate authority made for the run that the app
// is told to trust. Covers the flows of a session, the proxy's own failures and refused
// certificates; the proxy's access log shows what reached it.
class TlsTransportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sessionOverHttp2();
    void proxyFaultsKeepItemsWaiting_data();
    void proxyFaultsKeepItemsWaiting();
    void goawayBetweenRequests();
    void refusedCertificates_data();
    void refusedCertificates();

private:
    void startApp(Site site, std::chrono::milliseconds transferTimeout = 60s);
    bool signIn();
    QString makeFile(const QString &name, qint64 size);
    QString addProject();
    QList<StoredObject> storedObjects() const;
    QList<NginxProxy::LogLine> logLinesTo(const QByteArray &pathPrefix) const;

    std::unique_ptr<QTemporaryDir> m_authorityDir;
    std::unique_ptr<TestAuthority> m_authority;
    std::unique_ptr<TestAuthority> m_strangerAuthority;
    QList<TestAuthority::Issued> m_certificates;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DevServerFixture> m_server;
    std::unique_ptr<NginxProxy> m_proxy;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<StowyClient> m_client;
    std::unique_ptr<Outbox> m_outbox;
};

void TlsTransportTest::initTestCase()
{
    if (NginxProxy::executable().isEmpty())
        QSKIP("nginx is not installed (Debian package nginx-light)");
    if (!TestAuthority::opensslFound())
        QSKIP("openssl is not installed (Debian package openssl)");

    m_authorityDir = std::make_unique<QTemporaryDir>();
    m_authority = std::make_unique<TestAuthority>(m_authorityDir->filePath("ca"));
    QVERIFY2(m_authority->isValid(), qPrintable(m_authority->errorString()));
    m_strangerAuthority = std::make_unique<TestAuthority>(m_authorityDir->filePath("stranger"),
                                                          QStringLiteral("nobody's CA"));
    QVERIFY2(m_strangerAuthority->isValid(), qPrintable(m_strangerAuthority->errorString()));

    const QStringList loopback = {QStringLiteral("IP:127.0.0.1")};
    const std::optional<TestAuthority::Issued> issued[SiteCount] = {
        m_authority->issue(QStringLiteral("trusted"), loopback),
        m_authority->issue(QStringLiteral("other-host"), {QStringLiteral("DNS:other.example")}),
        m_authority->issue(QStringLiteral("expired"), loopback, true),
        m_strangerAuthority->issue(QStringLiteral("stranger"), loopback),
    };
    for (const auto &certificate : issued) {
        QVERIFY2(certificate,
                 qPrintable(m_authority->errorString() + m_strangerAuthority->errorString()));
        m_certificates.append(*certificate);
    }

    // As a developer runs the app against the proxy on this computer.
    qputenv(DevelopmentTrust::variableName, m_authority->certificatePath().toLocal8Bit());
    DevelopmentTrust::applyFromEnvironment(QUrl(QStringLiteral("https://127.0.0.1")));
}

void TlsTransportTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<DevServerFixture>([](DevServer::ServerOptions &options) {
        options.emailInterval = 0;
        options.console = false;
    });
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    m_proxy = std::make_unique<NginxProxy>(m_dir->filePath("nginx"), m_server->url().port());
    for (const TestAuthority::Issued &certificate : std::as_const(m_certificates))
        m_proxy->addSite(certificate);
    QVERIFY2(m_proxy->start(), qPrintable(m_proxy->errorString()));
}

void TlsTransportTest::cleanup()
{
    m_outbox.reset();
    m_client.reset();
    m_auth.reset();
    m_network.reset();
    m_proxy.reset();
    m_server.reset();
    m_dir.reset();
}

void TlsTransportTest::startApp(Site site, std::chrono::milliseconds transferTimeout)
{
    m_network = std::make_unique<QNetworkAccessManager>();
    AuthManager::Settings settings{m_proxy->url(site), m_server->publishableKey(),
                                   QUrl(QStringLiteral("stowy://login-callback"))};
    settings.transferTimeout = transferTimeout;
    m_auth = std::make_unique<AuthManager>(
        m_network.get(), settings, nullptr,
        std::make_unique<WebAuthSession>([](const QUrl &) { return false; }));
    m_auth->authClient()->setClock(
        [this] { return m_server->clock().now().toMSecsSinceEpoch() / 1000.0; });
    awaitTask(m_auth->startupFinished());
    m_client = std::make_unique<StowyClient>(m_auth.get());
    m_outbox = std::make_unique<Outbox>(m_client.get(), m_auth.get(),
                                        OutboxStore::open(m_dir->filePath("outbox")));
}

bool TlsTransportTest::signIn()
{
    awaitTask(m_auth->sendSignInLink(ann));
    const std::optional<DevServer::Mail> mail = m_server->latestMail(ann);
    if (!mail) {
        qWarning("no sign-in e-mail: %s", qPrintable(m_auth->lastErrorText()));
        return false;
    }
    awaitTask(m_auth->verify(ann, mail->code));
    return m_auth->isSignedIn();
}

// A file of size bytes that no two calls fill alike.
QString TlsTransportTest::makeFile(const QString &name, qint64 size)
{
    QFile file(m_dir->filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QByteArray block(megabyte, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()),
                                          block.size() / 4);
    for (qint64 left = size; left > 0; left -= block.size())
        file.write(block.constData(), qMin(left, qint64(block.size())));
    return file.fileName();
}

// A project made in the web app, as the signed-in user, straight at the backend.
QString TlsTransportTest::addProject()
{
    DevServerClient browser(m_server->url(), m_server->publishableKey(), m_server->devSecret());
    const AuthSession session = *m_auth->session();
    browser.setBearer(session.access_token.toUtf8());
    return DevServerTest::addProject(browser, session.user.id);
}

QList<StoredObject> TlsTransportTest::storedObjects() const
{
    QList<StoredObject> objects;
    QDirIterator files(m_server->dataDir() + QStringLiteral("/objects"), QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        objects.append(describeFile(files.next()));
    std::sort(objects.begin(), objects.end(),
              [](const StoredObject &a, const StoredObject &b) { return a.size < b.size; });
    return objects;
}

QList<NginxProxy::LogLine> TlsTransportTest::logLinesTo(const QByteArray &pathPrefix) const
{
    QList<NginxProxy::LogLine> lines = m_proxy->accessLog();
    lines.removeIf(
        [&](const NginxProxy::LogLine &line) { return !line.target.startsWith(pathPrefix); });
    return lines;
}

// A whole session over HTTPS and HTTP/2: e-mail code sign-in, the projects and the All bubble
// read, an access token refreshed once it is due, files of 1 KB, 45 MB and exactly 50 MB saved
// (one over the limit refused before a byte goes out), a link, a drop on a project's chip and
// the sign-out. Every request went as HTTP/2, and each body reached the backend whole and once.
void TlsTransportTest::sessionOverHttp2()
{
    startApp(Trusted);
    QVERIFY(signIn());

    const QString project = addProject();
    QVERIFY(!project.isEmpty());
    ProjectsStore projects(m_auth.get());
    QVERIFY(awaitTask(projects.load()).succeeded());
    QCOMPARE(projects.projects().size(), 1);

    // The access token is due: the next read refreshes it first.
    QVERIFY(logLinesTo("/auth/v1/token?grant_type=refresh_token").isEmpty());
    m_server->clock().advance(qint64(m_auth->session()->expires_in) - 20);
    QVERIFY(awaitTask(projects.load()).succeeded());
    QCOMPARE(projects.projects().size(), 1);
    QTRY_COMPARE(logLinesTo("/auth/v1/token?grant_type=refresh_token").size(), 1);

    QList<StoredObject> sent;
    for (const qint64 size : {qint64(1024), 45 * megabyte, uploadLimit}) {
        const QString path = makeFile(QStringLiteral("clip-%1.mp4").arg(size), size);
        auto saving
            = awaitTask(m_client->saveFile(QUrl::fromLocalFile(path), std::nullopt), uploadWait);
        QVERIFY2(saving.succeeded(), qPrintable(saving.summary()));
        sent.append(describeFile(path));
    }
    const qsizetype requestsBefore = m_proxy->accessLog().size();
    const QString tooLarge = makeFile(QStringLiteral("too-large.mp4"), uploadLimit + 1);
    auto refused = awaitTask(m_client->saveFile(QUrl::fromLocalFile(tooLarge), std::nullopt));
    QCOMPARE(refused.errorAs<StowyError>().value().code(), StowyError::Code::tooLarge);
    QCOMPARE(m_proxy->accessLog().size(), requestsBefore);

    auto link = awaitTask(
        m_client->saveLink(QStringLiteral("https://example.com/a?utm_source=x"), std::nullopt));
    QVERIFY2(link.succeeded(), qPrintable(link.summary()));

    // A picture dropped on the project's chip.
    NotchViewModel notch(m_client.get(), m_auth.get());
    notch.setOutbox(m_outbox.get());
    const QString picture = makeFile(QStringLiteral("Beach.png"), 2048);
    QSignalSpy finished(&notch, &NotchViewModel::saveRunFinished);
    QVERIFY(notch.handleDrop({DroppedFile{QUrl::fromLocalFile(picture)}}, project));
    QVERIFY(finished.wait(20000));
    QCOMPARE(notch.phase().message(), QStringLiteral("Saved to stowy"));
    sent.append(describeFile(picture));

    awaitTask(m_auth->logOut());
    QVERIFY(!m_auth->isSignedIn());
    // nginx logs a request once its reply has gone out, a moment after the client has it.
    QTRY_COMPARE(logLinesTo("/auth/v1/logout").size(), 1);

    // Server side: HTTP/2 throughout, everything stored as sent. Files up to 6 MiB go as one
    // upload with their whole body; larger ones as a resumable upload whose pieces carry each
    // byte once.
    for (const NginxProxy::LogLine &line : m_proxy->accessLog())
        QCOMPARE(line.protocol, QByteArray("HTTP/2.0"));
    QList<StoredObject> single;
    qsizetype resumableFiles = 0;
    qint64 resumableBytes = 0;
    for (const StoredObject &object : std::as_const(sent)) {
        if (object.size > StorageRequests::resumableChunkBytes) {
            ++resumableFiles;
            resumableBytes += object.size;
        } else {
            single.append(object);
        }
    }
    const QList<NginxProxy::LogLine> uploads = logLinesTo("/storage/v1/object/uploads/");
    QCOMPARE(uploads.size(), single.size());
    QSet<QByteArray> uploadPaths;
    for (qsizetype i = 0; i < uploads.size(); ++i) {
        const NginxProxy::LogLine &upload = uploads.at(i);
        QCOMPARE(upload.method, QByteArray("POST"));
        QCOMPARE(upload.status, 200);
        // The multipart form around the file adds a few hundred bytes.
        QVERIFY(upload.contentLength > single.at(i).size);
        QVERIFY(upload.contentLength < single.at(i).size + 1024);
        QVERIFY(upload.requestLength >= upload.contentLength);
        uploadPaths.insert(upload.target);
    }
    QCOMPARE(uploadPaths.size(), uploads.size());
    qsizetype creations = 0;
    qint64 pieceBytes = 0;
    for (const NginxProxy::LogLine &line : logLinesTo("/storage/v1/upload/resumable")) {
        if (line.method == "POST") {
            ++creations;
            QCOMPARE(line.status, 201);
        } else {
            QCOMPARE(line.method, QByteArray("PATCH"));
            QCOMPARE(line.status, 204);
            pieceBytes += line.contentLength;
        }
    }
    QCOMPARE(creations, resumableFiles);
    QCOMPARE(pieceBytes, resumableBytes);
    std::sort(sent.begin(), sent.end(),
              [](const StoredObject &a, const StoredObject &b) { return a.size < b.size; });
    QCOMPARE(storedObjects(), sent);
    QCOMPARE(logLinesTo("/rest/v1/items").size(), sent.size()); // one row per file
    QCOMPARE(logLinesTo("/rest/v1/project_items").size(), 1);
}

void TlsTransportTest::proxyFaultsKeepItemsWaiting_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("offline");
    // nginx answers for a backend it cannot reach.
    QTest::newRow("backend down") << "backend down" << 1024LL
                                  << "Status Code: 502 Body: <html>\r\n"
                                     "<head><title>502 Bad Gateway</title></head>"
                                  << false;
    // Told alike whether the file goes as one request or resumably, where the client then asks
    // the server how far it got, which the proxy, gone, refuses: the connection was lost.
    QTest::newRow("connection reset mid-upload, one request")
        << "reset" << 5 * megabyte << "The network connection was lost." << true;
    QTest::newRow("connection reset mid-upload, resumable")
        << "reset" << 45 * megabyte << "The network connection was lost." << true;
    QTest::newRow("reply stalls past the time-out")
        << "stall" << 1024LL << "The request timed out." << true;
}

// Whatever the proxy does to a save, the item waits with the reason, and goes once, whole, when
// the proxy is well again.
void TlsTransportTest::proxyFaultsKeepItemsWaiting()
{
    QFETCH(QString, fault);
    QFETCH(qint64, size);
    QFETCH(QString, reason);
    QFETCH(bool, offline);

    startApp(Trusted, faultTimeout);
    QVERIFY(signIn());
    const QString path = makeFile(QStringLiteral("clip.mp4"), size);
    auto accepted = awaitTask(m_outbox->accept(
        {Outbox::Item::file(path, MediaType::ofFile(QUrl::fromLocalFile(path)))}, std::nullopt));
    QVERIFY2(accepted.succeeded(), qPrintable(accepted.summary()));
    const qint64 id = accepted.value().constFirst();

    if (fault == "backend down")
        m_server->stop();
    if (fault == "stall")
        m_proxy->pause();
    // Once nginx holds part of the body, it goes away: the connection is reset mid-upload.
    QTimer resetter;
    if (fault == "reset") {
        connect(&resetter, &QTimer::timeout, this, [this] {
            if (m_proxy->isRunning() && m_proxy->bufferedBodyBytes() > 4 * megabyte)
                m_proxy->kill();
        });
        resetter.start(5);
    }
    auto failed = awaitTask(m_outbox->deliver(id), uploadWait);
    resetter.stop();
    QVERIFY2(failed.succeeded(), qPrintable(failed.summary()));
    QCOMPARE(failed.value().result, DeliveryOutcome::Result::Waiting);
    QVERIFY2(failed.value().reason.startsWith(reason), qPrintable(failed.value().reason));
    QCOMPARE(failed.value().offline, offline);
    QCOMPARE(m_outbox->waitingCount(), 1);
    QVERIFY(storedObjects().isEmpty());

    if (fault == "backend down")
        QVERIFY(m_server->restart());
    if (fault == "stall")
        m_proxy->resume();
    if (fault == "reset")
        QVERIFY2(m_proxy->start(), qPrintable(m_proxy->errorString()));
    auto saved = awaitTask(m_outbox->deliver(id), uploadWait);
    QVERIFY2(saved.succeeded(), qPrintable(saved.summary()));
    QCOMPARE(saved.value().result, DeliveryOutcome::Result::Saved);
    QCOMPARE(m_outbox->waitingCount(), 0);
    QCOMPARE(storedObjects(), QList<StoredObject>{describeFile(path)});
    const QJsonArray items
        = DevServerClient(m_server->url(), m_server->publishableKey(), m_server->devSecret())
              .get("/dev/items")
              .array();
    QCOMPARE(items.size(), 1);
}

// nginx ends each connection after two requests with a GOAWAY: the next saves go out on a new
// connection, each saved once. A request sent just as the GOAWAY arrives may fail at once (a
// body is never sent twice) or, with Qt 6.4, stay pending until its time-out; either way the
// item waits and its next attempt goes through. The time-out is short for that reason.
void TlsTransportTest::goawayBetweenRequests()
{
    m_proxy->setRequestsPerConnection(2);
    QVERIFY2(m_proxy->start(), qPrintable(m_proxy->errorString()));
    startApp(Trusted, faultTimeout);
    QVERIFY(signIn());
    QList<Outbox::Item> drops;
    for (int i = 0; i < 3; ++i) {
        const QString path = makeFile(QStringLiteral("clip-%1.mp4").arg(i), 64 * 1024);
        drops.append(Outbox::Item::file(path, MediaType::ofFile(QUrl::fromLocalFile(path))));
        drops.append(Outbox::Item::link(QStringLiteral("https://example.com/%1").arg(i)));
    }
    for (const Outbox::Item &drop : std::as_const(drops)) {
        auto accepted = awaitTask(m_outbox->accept({drop}, std::nullopt));
        QVERIFY2(accepted.succeeded(), qPrintable(accepted.summary()));
        DeliveryOutcome outcome;
        for (int attempt = 1; attempt <= 3; ++attempt) {
            auto delivery = awaitTask(m_outbox->deliver(accepted.value().constFirst()));
            QVERIFY2(delivery.succeeded(), qPrintable(delivery.summary()));
            outcome = delivery.value();
            if (outcome.result != DeliveryOutcome::Result::Waiting)
                break;
        }
        QVERIFY2(outcome.result == DeliveryOutcome::Result::Saved, qPrintable(outcome.reason));
    }

    const QList<NginxProxy::LogLine> log = m_proxy->accessLog();
    QSet<qint64> connections;
    for (const NginxProxy::LogLine &line : log) {
        QCOMPARE(line.protocol, QByteArray("HTTP/2.0"));
        QVERIFY(line.connectionRequest <= 2);
        connections.insert(line.connection);
    }
    QVERIFY(connections.size() >= log.size() / 2);
    QCOMPARE(storedObjects().size(), 3);
    const QJsonArray items
        = DevServerClient(m_server->url(), m_server->publishableKey(), m_server->devSecret())
              .get("/dev/items")
              .array();
    QCOMPARE(items.size(), 6);
}

void TlsTransportTest::refusedCertificates_data()
{
    QTest::addColumn<int>("site");
    QTest::addColumn<QString>("why");
    QTest::newRow("another host name") << int(OtherHostName) << "host name did not match";
    QTest::newRow("expired") << int(Expired) << "certificate has expired";
    QTest::newRow("unknown authority") << int(UntrustedAuthority) << "issuer certificate";
}

// A certificate that is not good for the backend ends the connection before anything is sent:
// the sign-in fails with the reason, and no request, key or address reaches the proxy. An upload,
// which goes out through a stack of its own, is refused alike, in the same words, before any
// byte of its body.
void TlsTransportTest::refusedCertificates()
{
    QFETCH(int, site);
    QFETCH(QString, why);
    startApp(Site(site));
    awaitTask(m_auth->sendSignInLink(ann));
    QVERIFY(!m_auth->isSignedIn());
    const QString message = m_auth->lastErrorText();
    QVERIFY2(message.startsWith(QLatin1String("SSL handshake failed")), qPrintable(message));
    QVERIFY2(message.contains(why, Qt::CaseInsensitive), qPrintable(message));

    BackendClient backend(m_proxy->url(Site(site)), m_server->publishableKey(), m_network.get());
    const QString path = makeFile(QStringLiteral("clip.mp4"), megabyte);
    auto upload = awaitTask(backend.uploadObject(
        QStringLiteral("uploads"), QStringLiteral("u/clip.mp4"), *UploadSource::openFile(path),
        QStringLiteral("video/mp4"), QStringLiteral("3600"), false));
    const auto refused = upload.errorAs<TransportError>();
    QVERIFY2(refused, qPrintable(upload.summary()));
    QCOMPARE(refused->failure(), TransportFailure::SecureConnectionFailed);
    QCOMPARE(refused->description(), message);

    QVERIFY(m_proxy->accessLog().isEmpty());
    QCOMPARE(m_proxy->bufferedBodyBytes(), 0);
    QVERIFY(!m_server->latestMail(ann));
}

QTEST_MAIN(TlsTransportTest)
#include "tst_tlstransport.moc"

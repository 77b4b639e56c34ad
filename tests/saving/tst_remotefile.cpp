#include "accounts/AuthManager.h"
#include "backend/SecureStorage.h"
#include "devserver/DevServerFixture.h"
#include "notch/NotchViewModel.h"
#include "outbox/Outbox.h"
#include "saving/FileReadError.h"
#include "saving/RemoteFile.h"
#include "saving/StowyClient.h"
#include "saving/StowyError.h"
#include "support/AwaitTask.h"
#include "support/DevServerSaving.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gio/gio.h>
#include <memory>

using namespace TestSupport;
using namespace DevServerTest;

namespace {

const QString ann = QStringLiteral("ann@example.com");

// What copyInto() made of a file: "copied <bytes>" or the description of what it threw.
QString outcomeOf(const QUrl &url, const QString &folder, qint64 maxBytes)
{
    try {
        QFile copy(RemoteFile::copyInto(url, folder, maxBytes));
        if (!copy.open(QIODevice::ReadOnly))
            return QStringLiteral("no copy");
        return QStringLiteral("copied ") + QString::fromLatin1(copy.readAll());
    } catch (const FileReadError &error) {
        return error.description();
    } catch (const StowyError &error) {
        return error.description();
    }
}

} // namespace

// Files of the desktop's remote places, read through GIO from a GVfs location this machine
// serves without a network: the trash, whose files GVfs's own daemon hands out as trash:// URIs.
// It runs in a private D-Bus session with a keyring (with-keyring.sh), where it starts GVfs.
class RemoteFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void copyInto_data();
    void copyInto();
    void droppedRemotePictureIsSaved();
    void remotePictureWaitsWithTheOutboxOwnCopy();

private:
    // Moves a file (or a folder when contents is absent) named after name into the trash and
    // gives its URI there.
    QUrl trashed(const QString &name, const std::optional<QByteArray> &contents);
    void signIn();
    QByteArray objectOnServer(const QString &storagePath);

    QProcess m_gvfs;
    QProcess m_metadata;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QUrl> m_trashed;
    std::unique_ptr<DevServerSaving> m_saving;
};

// GVfs's daemon, started here on the test's private bus before GIO is first used.
void RemoteFileTest::initTestCase()
{
    const QString daemon = QStringLiteral("/usr/libexec/gvfsd");
    if (!QFileInfo::exists(daemon))
        QSKIP("GVfs's daemon is missing (Debian package gvfs-daemons)");
    m_gvfs.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_gvfs.start(daemon, {QStringLiteral("--no-fuse")});
    QVERIFY(m_gvfs.waitForStarted());
    // Moving a file to the trash records where it came from with GVfs's metadata service.
    m_metadata.start(QStringLiteral("/usr/libexec/gvfsd-metadata"), {});
    QVERIFY(QTest::qWaitFor([] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.gtk.vfs.Daemon"));
    }));
    if (!RemoteFile::isRemoteFile(QUrl(QStringLiteral("trash:///x.png"))))
        QSKIP("GIO reads no trash:// here (Debian package gvfs)");
}

void RemoteFileTest::cleanupTestCase()
{
    for (QProcess *daemon : {&m_metadata, &m_gvfs}) {
        daemon->terminate();
        daemon->waitForFinished();
    }
}

void RemoteFileTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void RemoteFileTest::cleanup()
{
    m_saving.reset();
    for (const QUrl &url : std::as_const(m_trashed)) {
        GFile *file = g_file_new_for_uri(url.toEncoded().constData());
        g_file_delete(file, nullptr, nullptr);
        g_object_unref(file);
    }
    m_trashed.clear();
    m_dir.reset();
}

QUrl RemoteFileTest::trashed(const QString &name, const std::optional<QByteArray> &contents)
{
    // Unique in the trash, which the tests of one run share.
    const QString unique
        = QUuid::createUuid().toString(QUuid::Id128).left(8) + QLatin1Char('-') + name;
    const QString path = m_dir->filePath(unique);
    if (contents) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*contents) != contents->size())
            return QUrl();
    } else if (!QDir().mkpath(path)) {
        return QUrl();
    }
    GFile *file = g_file_new_for_path(QFile::encodeName(path).constData());
    GError *error = nullptr;
    const bool moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!moved) {
        qWarning("cannot trash %s: %s", qPrintable(path), error->message);
        g_error_free(error);
        return QUrl();
    }
    const QUrl url(QStringLiteral("trash:///") + unique);
    m_trashed.append(url);
    return url;
}

void RemoteFileTest::copyInto_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<QByteArray>>("contents");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("expected"); // "%1" stands for the file's name in the trash

    const QByteArray bytes("\x89PNG\r\n\x1a\n and the rest of a picture", 34);
    QTest::newRow("a picture is copied whole")
        << "beach.png" << std::optional(bytes) << qint64(1024)
        << QString::fromLatin1("copied " + bytes);
    QTest::newRow("exactly at the limit")
        << "beach.png" << std::optional(bytes) << qint64(bytes.size())
        << QString::fromLatin1("copied " + bytes);
    QTest::newRow("one byte over the limit")
        << "beach.png" << std::optional(bytes) << qint64(bytes.size() - 1)
        << StowyError(StowyError::Code::tooLarge).description();
    QTest::newRow("a folder") << "album.png" << std::optional<QByteArray>() << qint64(1024)
                              << "Couldn't read \"%1\": it is a folder, not a file.";
}

void RemoteFileTest::copyInto()
{
    QFETCH(QString, name);
    QFETCH(std::optional<QByteArray>, contents);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, expected);
    const QUrl url = trashed(name, contents);
    QVERIFY(url.isValid());
    QTemporaryDir copies;

    QCOMPARE(outcomeOf(url, copies.path(), maxBytes),
             QString(expected).replace(QLatin1String("%1"), url.fileName()));
    // A copy is kept whole or not at all.
    const QStringList kept = QDir(copies.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    QCOMPARE(kept,
             expected.startsWith(QLatin1String("copied")) ? QStringList{url.fileName()}
                                                          : QStringList());
}

void RemoteFileTest::signIn()
{
    m_saving = std::make_unique<DevServerSaving>();
    QVERIFY2(m_saving->server->isRunning(), qPrintable(m_saving->server->errorString()));
    QVERIFY(m_saving->outbox->keepsOnDisk());
    QVERIFY(m_saving->signIn(ann));
}

QByteArray RemoteFileTest::objectOnServer(const QString &storagePath)
{
    DevServerClient browser(m_saving->server->url(), m_saving->server->publishableKey(),
                            m_saving->server->devSecret());
    browser.setBearer(m_saving->auth->session()->access_token.toUtf8());
    const HttpReply reply
        = browser.get(QStringLiteral("/storage/v1/object/authenticated/uploads/") + storagePath);
    return reply.status == 200 ? reply.body : QByteArray();
}

// A picture dragged from a remote place of the file manager is saved as a file of that name,
// with the bytes GIO read; a remote file of another type is not read.
void RemoteFileTest::droppedRemotePictureIsSaved()
{
    signIn();
    const QByteArray bytes("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    const QUrl picture = trashed(QStringLiteral("Phone photo.gif"), bytes);
    const QUrl document = trashed(QStringLiteral("notes.pdf"), QByteArray("%PDF-1.4"));
    QVERIFY(picture.isValid() && document.isValid());
    QSignalSpy finished(m_saving->vm.get(), &NotchViewModel::saveRunFinished);

    // The picture twice, as from two places of the same name: each gets a copy of its own.
    QVERIFY(m_saving->vm->handleDrop(
        {DroppedFile{picture}, DroppedFile{document}, DroppedFile{picture}}, std::nullopt));
    QVERIFY(finished.wait(30000));

    QCOMPARE(m_saving->vm->phase().message(), QStringLiteral("Saved 2, 1 failed"));
    const QJsonArray items = m_saving->itemsOnServer();
    QCOMPARE(items.size(), 2);
    for (const QJsonValue item : items) {
        QCOMPARE(item["title"].toString(), picture.fileName());
        QCOMPARE(item["mime_type"].toString(), QStringLiteral("image/gif"));
        QCOMPARE(objectOnServer(item["storage_path"].toString()), bytes);
    }
}

// The run's copy goes when the run ends; a picture that has to wait is sent later from the
// outbox's own copy.
void RemoteFileTest::remotePictureWaitsWithTheOutboxOwnCopy()
{
    signIn();
    const QByteArray bytes("GIF89a\x02\x00\x01\x00\x00\x00\x00;", 14);
    const QUrl picture = trashed(QStringLiteral("camera.gif"), bytes);
    QVERIFY(picture.isValid());
    m_saving->server->stop();
    QSignalSpy finished(m_saving->vm.get(), &NotchViewModel::saveRunFinished);

    QVERIFY(m_saving->vm->handleDrop({DroppedFile{picture}}, std::nullopt));
    QVERIFY(finished.wait(30000));
    QCOMPARE(m_saving->vm->phase().message(), QStringLiteral("Waiting for the network"));
    // Gone from the remote place meanwhile: what waits does not depend on it.
    GFile *file = g_file_new_for_uri(picture.toEncoded().constData());
    QVERIFY(g_file_delete(file, nullptr, nullptr));
    g_object_unref(file);

    QVERIFY(m_saving->server->restart());
    QSignalSpy settled(m_saving->outbox.get(), &Outbox::waitingItemsSettled);
    m_saving->outbox->networkAvailable();
    QVERIFY(settled.wait(30000));
    QCOMPARE(settled.constFirst().at(0).toInt(), 1);
    const QJsonArray items = m_saving->itemsOnServer();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first()["title"].toString(), picture.fileName());
    QCOMPARE(objectOnServer(items.first()["storage_path"].toString()), bytes);
}

QTEST_MAIN(RemoteFileTest)
#include "tst_remotefile.moc"

/*
 * Tests the dev server's single-request object uploads, downloads and deletes against an
 * in-process fixture whose object limit is 4096 bytes. init signs in two users and makes the first
 * user's token the bearer, and upload posts a multipart body to the uploads bucket. Storage errors
 * arrive as HTTP 400 with the real code as a string in the JSON statusCode, next to error and
 * message, so the tests check both. The cases cover what lands in the data folder, duplicates and
 * upsert, the size limit, path checks, per-user access and expired or altered tokens.
 */
#include "devserver/DevServerFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUuid>

using namespace DevServerTest;

namespace {

// Kept small so the size cases need little data.
constexpr qint64 objectLimit = 4096;

// The upload body as the app builds it: a "cacheControl" part, then the file part.
QByteArray multipartBody(const QByteArray &boundary, const QString &fileName,
                         const QByteArray &contentType, const QByteArray &data)
{
    // Each part starts with "--" and the boundary on its own line, and the body ends with "--",
    // the boundary and "--"; the boundary must not occur in the data. The file part's field name
    // is empty.
    return "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n" + "--" + boundary
        + "\r\n" + "Content-Disposition: form-data; name=\"\"; filename=\"" + fileName.toUtf8()
        + "\"\r\n" + "Content-Type: " + contentType + "\r\n\r\n" + data + "\r\n" + "--" + boundary
        + "--\r\n";
}

QString newObjectName(const QString &userId)
{
    // The first segment is the user's id, the folder that user may write; a random UUID keeps each
    // object new.
    return userId + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QStringLiteral(".png");
}

} // namespace

class DevServerStorageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void uploadStoresTheObject();
    void existingObjectIsRefusedUnlessUpsert();
    void objectSizeIsLimited_data();
    void objectSizeIsLimited();
    void pathsAreChecked_data();
    void pathsAreChecked();
    void usersReadOnlyTheirOwnObjects();
    void usersDeleteOnlyTheirOwnObjects();
    void tokensAreChecked();

private:
    HttpReply upload(const QString &name, const QByteArray &data,
                     const QByteArray &upsert = "false");

    std::unique_ptr<DevServerFixture> m_server;
    std::unique_ptr<DevServerClient> m_client;
    std::optional<SignedInUser> m_alice;
    std::optional<SignedInUser> m_bob;
};

void DevServerStorageTest::init()
{
    m_server = std::make_unique<DevServerFixture>(
        [](DevServer::ServerOptions &options) { options.maxObjectSize = objectLimit; });
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    m_client = std::make_unique<DevServerClient>(m_server->url(), m_server->publishableKey(),
                                                 m_server->devSecret());
    m_alice = signInByCode(*m_client, QStringLiteral("alice@example.com"));
    m_bob = signInByCode(*m_client, QStringLiteral("bob@example.com"));
    QVERIFY(m_alice && m_bob);
    m_client->setBearer(m_alice->accessToken);
}

HttpReply DevServerStorageTest::upload(const QString &name, const QByteArray &data,
                                       const QByteArray &upsert)
{
    // Sixteen hex digits from a fresh UUID make a boundary the uploaded bytes are very unlikely to
    // contain.
    const QByteArray boundary
        = "stowy.boundary." + QUuid::createUuid().toRfc4122().toHex().left(16);
    // The part's file name is the last path segment; the cacheControl part and the Cache-Control
    // header both give 3600 seconds.
    return m_client->send("POST", QStringLiteral("/storage/v1/object/uploads/") + name,
                          multipartBody(boundary, name.section(u'/', -1), "image/png", data),
                          {{"x-upsert", upsert},
                           {"Content-Type", "multipart/form-data; boundary=" + boundary},
                           {"Cache-Control", "max-age=3600"}});
}

void DevServerStorageTest::uploadStoresTheObject()
{
    const QString name = newObjectName(m_alice->id);
    // Built with an explicit length of 4 bytes.
    const QByteArray png("\x89PNG", 4);
    const HttpReply reply = upload(name, png);
    QCOMPARE(reply.status, 200);
    // Key is the bucket and object path joined; Id must parse as a UUID.
    QCOMPARE(reply.object().value(QStringLiteral("Key")).toString(),
             QStringLiteral("uploads/") + name);
    QVERIFY(!QUuid::fromString(reply.object().value(QStringLiteral("Id")).toString()).isNull());

    // Stored as a plain file under objects, then the bucket, then the object path, inside the data
    // folder.
    QFile stored(m_server->dataDir() + QStringLiteral("/objects/uploads/") + name);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), png);
    // Written through a temporary file that was renamed into place: nothing else is left.
    QCOMPARE(QDir(m_server->dataDir() + QStringLiteral("/objects/uploads/") + m_alice->id)
                 .entryList(QDir::Files | QDir::Hidden)
                 .size(),
             1);

    const HttpReply download
        = m_client->get(QStringLiteral("/storage/v1/object/authenticated/uploads/") + name);
    QCOMPARE(download.status, 200);
    QCOMPARE(download.body, png);
    QCOMPARE(download.header("Content-Type"), QByteArray("image/png"));
    QCOMPARE(download.header("Cache-Control"), QByteArray("max-age=3600"));
}

void DevServerStorageTest::existingObjectIsRefusedUnlessUpsert()
{
    const QString name = newObjectName(m_alice->id);
    const HttpReply first = upload(name, "one");
    QCOMPARE(first.status, 200);

    const HttpReply duplicate = upload(name, "two");
    // A duplicate is HTTP 400 whose JSON holds exactly these three fields, with statusCode "409".
    QCOMPARE(duplicate.status, 400);
    QCOMPARE(
        duplicate.object(),
        QJsonObject({{QStringLiteral("statusCode"), QStringLiteral("409")},
                     {QStringLiteral("error"), QStringLiteral("Duplicate")},
                     {QStringLiteral("message"), QStringLiteral("The resource already exists")}}));
    // The refused upload leaves the first content in place.
    QCOMPARE(m_client->get(QStringLiteral("/storage/v1/object/uploads/") + name).body,
             QByteArray("one"));

    const HttpReply replaced = upload(name, "three", "true");
    QCOMPARE(replaced.status, 200);
    // An upsert replaces the content but keeps the object's Id.
    QCOMPARE(replaced.object().value(QStringLiteral("Id")),
             first.object().value(QStringLiteral("Id")));
    QCOMPARE(m_client->get(QStringLiteral("/storage/v1/object/uploads/") + name).body,
             QByteArray("three"));
}

void DevServerStorageTest::objectSizeIsLimited_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");

    // 4096 bytes of file data are accepted although the multipart framing makes the request body
    // longer, so the limit applies to the file part.
    QTest::newRow("at the limit") << objectLimit << true;
    QTest::newRow("one byte over") << objectLimit + 1 << false;
    // Refused from its length alone, before the body is read.
    QTest::newRow("far over") << qint64(8 * 1024 * 1024) << false;
}

void DevServerStorageTest::objectSizeIsLimited()
{
    QFETCH(qint64, size);
    QFETCH(bool, accepted);

    const QString name = newObjectName(m_alice->id);
    const HttpReply reply = upload(name, QByteArray(size, 'x'));
    // Empty means the server sent a reply, even for 8 MiB, instead of the connection failing.
    QVERIFY2(reply.transportError.isEmpty(), qPrintable(reply.transportError));
    if (accepted) {
        QCOMPARE(reply.status, 200);
        return;
    }
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.object(),
             QJsonObject({{QStringLiteral("statusCode"), QStringLiteral("413")},
                          {QStringLiteral("error"), QStringLiteral("Payload too large")},
                          {QStringLiteral("message"),
                           QStringLiteral("The object exceeded the maximum allowed size")}}));
    // A refused upload leaves no file behind.
    QVERIFY(!QFile::exists(m_server->dataDir() + QStringLiteral("/objects/uploads/") + name));
    // The server still answers on a new connection.
    QCOMPARE(upload(newObjectName(m_alice->id), "small").status, 200);
}

void DevServerStorageTest::pathsAreChecked_data()
{
    QTest::addColumn<QString>("path"); // below /storage/v1/object/; $alice and $bob are replaced
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("statusCode");
    QTest::addColumn<QString>("error");

    // Every row is answered with HTTP 400, carrying the statusCode and error given here.
    QTest::newRow("another user's folder") << "uploads/$bob/x.png" << true << "403"
                                           << "Unauthorized";
    QTest::newRow("no folder") << "uploads/x.png" << true << "403"
                               << "Unauthorized";
    QTest::newRow("without a user token") << "uploads/$alice/x.png" << false << "403"
                                          << "Unauthorized";
    // Literal dot segments are sent byte by byte in tst_devserverhttp: URL classes remove them.
    QTest::newRow("empty segment") << "uploads/$alice//x.png" << true << "400"
                                   << "InvalidKey";
    // The encoded slash is not taken as a path separator; the key is refused.
    QTest::newRow("encoded slash") << "uploads/$alice%2F%2Fx.png" << true << "400"
                                   << "InvalidKey";
    QTest::newRow("backslash") << "uploads/$alice/a%5C..%5Cb" << true << "400"
                               << "InvalidKey";
    QTest::newRow("control character") << "uploads/$alice/a%0Ab" << true << "400"
                                       << "InvalidKey";
    // The id in capitals is not the caller's folder: the owner check compares case-sensitively.
    QTest::newRow("upper-case user id") << "uploads/$ALICE/x.png" << true << "403"
                                        << "Unauthorized";
    QTest::newRow("another bucket") << "avatars/$alice/x.png" << true << "404"
                                    << "Bucket not found";
}

void DevServerStorageTest::pathsAreChecked()
{
    QFETCH(QString, path);
    QFETCH(bool, signedIn);
    QFETCH(QString, statusCode);
    QFETCH(QString, error);

    // replace is case-sensitive by default, so the first call leaves "$ALICE" for the third.
    path.replace(QLatin1String("$alice"), m_alice->id)
        .replace(QLatin1String("$bob"), m_bob->id)
        .replace(QLatin1String("$ALICE"), m_alice->id.toUpper());
    // Without a user, the publishable key stands in as the bearer.
    if (!signedIn)
        m_client->setBearer(m_server->publishableKey().toUtf8());
    // A fixed boundary is enough here because the file data is the four bytes "data".
    const QByteArray boundary = "b0undary";
    const HttpReply reply
        = m_client->send("POST", QStringLiteral("/storage/v1/object/") + path,
                         multipartBody(boundary, QStringLiteral("x.png"), "image/png", "data"),
                         {{"Content-Type", "multipart/form-data; boundary=" + boundary}});
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.object().value(QStringLiteral("statusCode")).toString(), statusCode);
    QCOMPARE(reply.object().value(QStringLiteral("error")).toString(), error);
    // Nothing was written anywhere.
    QVERIFY(!QDir(m_server->dataDir() + QStringLiteral("/objects")).exists());
}

void DevServerStorageTest::usersReadOnlyTheirOwnObjects()
{
    const QString name = newObjectName(m_alice->id);
    QCOMPARE(upload(name, "secret").status, 200);

    // Bob's token and the publishable key both stand for callers other than the owner.
    for (const QByteArray &bearer : {m_bob->accessToken, m_server->publishableKey().toUtf8()}) {
        m_client->setBearer(bearer);
        const HttpReply reply
            = m_client->get(QStringLiteral("/storage/v1/object/authenticated/uploads/") + name);
        // Both get 404 rather than 403, so the object's existence is hidden, and none of its
        // content reaches the body.
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.object().value(QStringLiteral("statusCode")).toString(),
                 QStringLiteral("404"));
        QVERIFY(!reply.body.contains("secret"));
    }
    // Bob cannot overwrite it either, even asking for upsert.
    m_client->setBearer(m_bob->accessToken);
    // The 403 comes from the path lying in Alice's folder; asking for upsert does not change it.
    QCOMPARE(
        upload(name, "mine now", "true").object().value(QStringLiteral("statusCode")).toString(),
        QStringLiteral("403"));
    m_client->setBearer(m_alice->accessToken);
    QCOMPARE(m_client->get(QStringLiteral("/storage/v1/object/uploads/") + name).body,
             QByteArray("secret"));
}

void DevServerStorageTest::usersDeleteOnlyTheirOwnObjects()
{
    const QString name = newObjectName(m_alice->id);
    QCOMPARE(upload(name, "keep").status, 200);
    const QString path = QStringLiteral("/storage/v1/object/uploads/") + name;

    // Another user and an anonymous caller meet a missing object, and it stays.
    for (const QByteArray &bearer : {m_bob->accessToken, m_server->publishableKey().toUtf8()}) {
        m_client->setBearer(bearer);
        // Refused with the same 404 that a missing object gives.
        const HttpReply refused = m_client->send("DELETE", path);
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.object().value(QStringLiteral("statusCode")).toString(),
                 QStringLiteral("404"));
    }
    m_client->setBearer(m_alice->accessToken);
    QCOMPARE(m_client->get(path).body, QByteArray("keep"));

    const HttpReply deleted = m_client->send("DELETE", path);
    QCOMPARE(deleted.status, 200);
    QCOMPARE(deleted.object().value(QStringLiteral("message")).toString(),
             QStringLiteral("Successfully deleted"));
    QCOMPARE(m_client->get(path).object().value(QStringLiteral("statusCode")).toString(),
             QStringLiteral("404"));
    // The object's file is gone from Alice's folder in the data directory.
    QVERIFY(QDir(m_server->dataDir() + QStringLiteral("/objects/uploads/") + m_alice->id)
                .isEmpty());
    // A second delete finds nothing: the object is gone for good.
    const HttpReply again = m_client->send("DELETE", path);
    QCOMPARE(again.object().value(QStringLiteral("statusCode")).toString(), QStringLiteral("404"));
}

void DevServerStorageTest::tokensAreChecked()
{
    // Exactly 3600 seconds after init, the token made there is already expired.
    m_server->clock().advance(3600);
    const HttpReply expired = upload(newObjectName(m_alice->id), "late");
    QCOMPARE(expired.status, 400);
    QCOMPARE(expired.object().value(QStringLiteral("message")).toString(),
             QStringLiteral("jwt expired"));

    // Still an hour on, but the broken signature is answered with 403, not "jwt expired", so the
    // signature is checked before the expiry.
    m_client->setBearer(m_alice->accessToken + "x");
    const HttpReply tampered = upload(newObjectName(m_alice->id), "forged");
    QCOMPARE(tampered.object().value(QStringLiteral("statusCode")).toString(),
             QStringLiteral("403"));
}

QTEST_GUILESS_MAIN(DevServerStorageTest)
#include "tst_devserverstorage.moc"

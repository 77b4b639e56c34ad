/*
 * Drives the dev server's resumable upload endpoint, which speaks tus 1.0.0, against an in-process
 * fixture with a 20 MiB object limit. init starts a fresh server and signs in two users, and the
 * first user's token becomes the client's bearer. create posts a new upload whose Upload-Metadata
 * names the bucket and object. pathOf turns the returned Location into a path, and patch sends
 * bytes at an offset. The tests cover assembly of the whole object, the rules each piece and
 * creation must meet, ownership, deletion and the one-day expiry, which is reached by advancing
 * the fixture's clock.
 */
#include "devserver/DevServerFixture.h"
#include "support/TestSupport.h"

#include <QTest>
#include <QUuid>

using namespace DevServerTest;
using TestSupport::randomBytes;

namespace {

// Every piece but the last must be exactly this size: in pieceRules a shorter piece that does not
// end the upload is refused with 400.
constexpr qint64 chunk = 6 * 1024 * 1024;
// Given to the server as maxObjectSize; creationRules accepts exactly this length and refuses one
// byte more.
constexpr qint64 objectLimit = 20 * 1024 * 1024;

// Builds the Upload-Metadata value as comma-separated pairs of a key, a space and the base64 of
// the value; the default bucket is the one these tests upload to, while avatars gets 404.
QByteArray metadata(const QString &objectName, const QByteArray &bucket = "uploads")
{
    return "bucketName " + bucket.toBase64() + ",objectName " + objectName.toUtf8().toBase64()
        + ",contentType " + QByteArray("video/mp4").toBase64() + ",cacheControl "
        + QByteArray("3600").toBase64();
}

} // namespace

class DevServerResumableTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void piecesMakeTheObjectOnceComplete();
    void creationMayCarryTheFirstPiece();
    void pieceRules_data();
    void pieceRules();
    void creationRules_data();
    void creationRules();
    void uploadsAreTheirOwnersOnly();
    void deleteEndsTheUpload();
    void uploadsExpireAfterADay();

private:
    QString newName() const;
    HttpReply create(const QString &name, qint64 length, const Headers &extra = {},
                     const QByteArray &body = {});
    // The path of the upload a creation reply names.
    static QString pathOf(const HttpReply &creation);
    HttpReply patch(const QString &upload, qint64 offset, const QByteArray &body,
                    const Headers &extra = {});

    std::unique_ptr<DevServerFixture> m_server;
    std::unique_ptr<DevServerClient> m_client;
    // Signed in by each init; m_alice is replaced in uploadsExpireAfterADay whenever its token is
    // renewed.
    std::optional<SignedInUser> m_alice;
    std::optional<SignedInUser> m_bob;
};

void DevServerResumableTest::init()
{
    // The lambda adjusts the server options before the server starts; here it sets only the object
    // size limit.
    m_server = std::make_unique<DevServerFixture>(
        [](DevServer::ServerOptions &options) { options.maxObjectSize = objectLimit; });
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
    m_client = std::make_unique<DevServerClient>(m_server->url(), m_server->publishableKey(),
                                                 m_server->devSecret());
    m_alice = signInByCode(*m_client, QStringLiteral("alice@example.com"));
    m_bob = signInByCode(*m_client, QStringLiteral("bob@example.com"));
    QVERIFY(m_alice && m_bob);
    // Alice's token is the default bearer; tests switch to Bob or to the publishable key and back
    // as they need.
    m_client->setBearer(m_alice->accessToken);
}

QString DevServerResumableTest::newName() const
{
    // The first segment is Alice's id because uploads are only allowed into the caller's own
    // folder; a random UUID keeps names from meeting earlier objects.
    return m_alice->id + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QStringLiteral(".mp4");
}

HttpReply DevServerResumableTest::create(const QString &name, qint64 length, const Headers &extra,
                                         const QByteArray &body)
{
    // With x-upsert false, a creation for a path that already holds an object is refused with 409,
    // as uploadsAreTheirOwnersOnly shows.
    Headers headers{{"Tus-Resumable", "1.0.0"},
                    {"Upload-Length", QByteArray::number(length)},
                    {"x-upsert", "false"},
                    {"Upload-Metadata", metadata(name)}};
    // The piece content type is needed only when the creation request carries the first bytes.
    if (!body.isEmpty())
        headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/offset+octet-stream")));
    // Extra headers go after the defaults, so an extra Upload-Metadata is sent next to the default
    // one; creationRules expects the server to act on the added one.
    headers.append(extra);
    return m_client->send("POST", QStringLiteral("/storage/v1/upload/resumable"), body, headers);
}

QString DevServerResumableTest::pathOf(const HttpReply &creation)
{
    // Location is an absolute URL on the server, so only its path is kept to address the upload in
    // later requests.
    return QUrl(QString::fromLatin1(creation.header("Location"))).path();
}

HttpReply DevServerResumableTest::patch(const QString &upload, qint64 offset,
                                        const QByteArray &body, const Headers &extra)
{
    // Upload-Offset must equal the bytes already received (else 409), and this content type is
    // required (else 415).
    Headers headers{{"Tus-Resumable", "1.0.0"},
                    {"Upload-Offset", QByteArray::number(offset)},
                    {"Content-Type", "application/offset+octet-stream"}};
    headers.append(extra);
    return m_client->send("PATCH", upload, body, headers);
}

// Created, filled in pieces of 6 MiB and a last one; the object appears with the last byte,
// with the type and cache control of the metadata.
void DevServerResumableTest::piecesMakeTheObjectOnceComplete()
{
    const QString name = newName();
    // 2 × 6 MiB + 1000 bytes: pieces at offsets 0, 6 MiB and 12 MiB, the last holding 1000 bytes.
    const QByteArray bytes = randomBytes(2 * chunk + 1000);
    const HttpReply created = create(name, bytes.size());
    QCOMPARE(created.status, 201);
    QCOMPARE(created.header("Tus-Resumable"), "1.0.0");
    QVERIFY(created.header("Location")
                .startsWith(m_server->url().toEncoded() + "/storage/v1/upload/resumable/"));
    QVERIFY(!created.header("Upload-Expires").isEmpty());
    const QString upload = pathOf(created);
    const QString object = QStringLiteral("/storage/v1/object/authenticated/uploads/") + name;

    for (qint64 offset = 0; offset < bytes.size(); offset += chunk) {
        QCOMPARE(m_client->get(object).status, 400); // not there yet ("statusCode" 404)
        const HttpReply piece = patch(upload, offset, bytes.mid(offset, chunk));
        QCOMPARE(piece.status, 204);
        // The new offset; for the last piece min(18 MiB, 12 MiB + 1000) gives 12 MiB + 1000, the
        // full length.
        QCOMPARE(piece.header("Upload-Offset"),
                 QByteArray::number(std::min<qint64>(offset + chunk, bytes.size())));
        // After the first piece only, HEAD must report 6 MiB received out of the total length and
        // forbid caching.
        if (offset == 0) {
            const HttpReply head = m_client->send("HEAD", upload, {}, {{"Tus-Resumable", "1.0.0"}});
            QCOMPARE(head.status, 200);
            QCOMPARE(head.header("Upload-Offset"), QByteArray::number(chunk));
            QCOMPARE(head.header("Upload-Length"), QByteArray::number(bytes.size()));
            QCOMPARE(head.header("Cache-Control"), "no-store");
        }
    }
    const HttpReply stored = m_client->get(object);
    QCOMPARE(stored.status, 200);
    QVERIFY(stored.body == bytes);
    QCOMPARE(stored.header("Content-Type"), "video/mp4");
    // Type and cache control come from the creation metadata; cacheControl 3600 becomes
    // max-age=3600.
    QCOMPARE(stored.header("Cache-Control"), "max-age=3600");
    // Finished uploads are forgotten.
    QCOMPARE(m_client->send("HEAD", upload, {}, {{"Tus-Resumable", "1.0.0"}}).status, 404);
}

void DevServerResumableTest::creationMayCarryTheFirstPiece()
{
    const QString name = newName();
    // 6 MiB + 10 bytes: the creation carries the first 6 MiB, so one 10-byte PATCH at offset 6 MiB
    // finishes the object.
    const QByteArray bytes = randomBytes(chunk + 10);
    const HttpReply created = create(name, bytes.size(), {}, bytes.left(chunk));
    QCOMPARE(created.status, 201);
    QCOMPARE(created.header("Upload-Offset"), QByteArray::number(chunk));
    QCOMPARE(patch(pathOf(created), chunk, bytes.mid(chunk)).status, 204);
    QVERIFY(m_client->get(QStringLiteral("/storage/v1/object/uploads/") + name).body == bytes);
}

void DevServerResumableTest::pieceRules_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Headers>("extra");
    QTest::addColumn<int>("status");
    // Each upload is created with a length of 12 MiB, so a whole first piece at offset 0 is the
    // only row that succeeds.
    QTest::newRow("a whole piece") << qint64(0) << chunk << Headers{} << 204;
    // The upload holds 0 bytes, so offset 10 is not where its bytes end.
    QTest::newRow("not where the bytes end") << qint64(10) << chunk << Headers{} << 409;
    // 6 MiB − 1 bytes at offset 0 would not complete the 12 MiB upload, so it is not the last
    // piece and must be whole.
    QTest::newRow("short piece before the last") << qint64(0) << chunk - 1 << Headers{} << 400;
    // 18 MiB at offset 0 would run past the 12 MiB length.
    QTest::newRow("beyond the length") << qint64(0) << 3 * chunk << Headers{} << 413;
    QTest::newRow("other content type")
        << qint64(0) << chunk << Headers{{"Content-Type", "application/octet-stream"}} << 415;
    QTest::newRow("other protocol version")
        << qint64(0) << chunk << Headers{{"Tus-Resumable", "0.2.2"}} << 412;
}

void DevServerResumableTest::pieceRules()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, size);
    QFETCH(Headers, extra);
    QFETCH(int, status);
    const HttpReply created = create(newName(), 2 * chunk);
    QCOMPARE(created.status, 201);
    const HttpReply piece = patch(pathOf(created), offset, QByteArray(size, 'x'), extra);
    QCOMPARE(piece.status, status);
    const HttpReply head
        = m_client->send("HEAD", pathOf(created), {}, {{"Tus-Resumable", "1.0.0"}});
    // A refused piece adds nothing: the offset is 6 MiB after the accepted row and 0 after any
    // other.
    QCOMPARE(head.header("Upload-Offset"), QByteArray::number(status == 204 ? chunk : 0));
}

void DevServerResumableTest::creationRules_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("bucket");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<int>("status");
    QTest::newRow("own folder") << "$alice" << qint64(100) << QByteArray("uploads") << true << 201;
    QTest::newRow("at the size limit")
        << "$alice" << objectLimit << QByteArray("uploads") << true << 201;
    QTest::newRow("over the size limit")
        << "$alice" << objectLimit + 1 << QByteArray("uploads") << true << 413;
    QTest::newRow("another user's folder")
        << "$bob" << qint64(100) << QByteArray("uploads") << true << 403;
    // The publishable key becomes the bearer, giving a request with no user behind it.
    QTest::newRow("without a user token")
        << "$alice" << qint64(100) << QByteArray("uploads") << false << 403;
    QTest::newRow("another bucket")
        << "$alice" << qint64(100) << QByteArray("avatars") << true << 404;
}

void DevServerResumableTest::creationRules()
{
    QFETCH(QString, owner);
    QFETCH(qint64, length);
    QFETCH(QByteArray, bucket);
    QFETCH(bool, signedIn);
    QFETCH(int, status);
    // The ids exist only after init signs the users in, so rows carry placeholders.
    owner.replace(QStringLiteral("$alice"), m_alice->id).replace(QStringLiteral("$bob"), m_bob->id);
    if (!signedIn)
        m_client->setBearer(m_server->publishableKey().toUtf8());
    const QString name = owner + QStringLiteral("/clip.mp4");
    const HttpReply created = create(name, length, {{"Upload-Metadata", metadata(name, bucket)}});
    QCOMPARE(created.status, status);
    // Creation errors use the real HTTP status, with the same code as a string in the JSON
    // statusCode.
    if (status != 201)
        QCOMPARE(created.object().value("statusCode").toString(), QString::number(status));
}

// Another user cannot see, fill or end an upload; an object of the path that exists already
// refuses a new upload of it (409), as a single upload does.
void DevServerResumableTest::uploadsAreTheirOwnersOnly()
{
    const QString name = newName();
    // One whole piece plus a single byte, which Alice sends later to finish the object.
    const HttpReply created = create(name, chunk + 1);
    const QString upload = pathOf(created);
    m_client->setBearer(m_bob->accessToken);
    // Bob gets 404 rather than 403, so the upload is hidden from him as if it did not exist.
    QCOMPARE(m_client->send("HEAD", upload, {}, {{"Tus-Resumable", "1.0.0"}}).status, 404);
    QCOMPARE(patch(upload, 0, QByteArray(chunk, 'x')).status, 404);
    QCOMPARE(m_client->send("DELETE", upload, {}, {{"Tus-Resumable", "1.0.0"}}).status, 404);

    m_client->setBearer(m_alice->accessToken);
    QCOMPARE(patch(upload, 0, QByteArray(chunk, 'x')).status, 204);
    QCOMPARE(patch(upload, chunk, "y").status, 204);
    // After "y" the upload is complete, so the object exists and a creation with x-upsert false is
    // refused.
    QCOMPARE(create(name, 10).status, 409);
}

void DevServerResumableTest::deleteEndsTheUpload()
{
    const QString name = newName();
    const QString upload = pathOf(create(name, chunk + 1));
    QCOMPARE(patch(upload, 0, QByteArray(chunk, 'x')).status, 204);
    QCOMPARE(m_client->send("DELETE", upload, {}, {{"Tus-Resumable", "1.0.0"}}).status, 204);
    QCOMPARE(m_client->send("HEAD", upload, {}, {{"Tus-Resumable", "1.0.0"}}).status, 404);
    QCOMPARE(patch(upload, chunk, "y").status, 404);
    // The object was never made; storage reads report this as HTTP 400.
    QCOMPARE(m_client->get(QStringLiteral("/storage/v1/object/uploads/") + name).status, 400);
    // No file remains in the resumable folder, so the partial bytes went with the upload.
    QCOMPARE(QDir(m_server->dataDir() + QStringLiteral("/resumable")).entryList(QDir::Files),
             QStringList());
}

void DevServerResumableTest::uploadsExpireAfterADay()
{
    const QString upload = pathOf(create(newName(), chunk + 1));
    // Access tokens live an hour: each step signs in afresh.
    const auto later = [this](qint64 seconds) {
        m_server->clock().advance(seconds);
        m_alice = signInByCode(*m_client, QStringLiteral("alice@example.com"));
        m_client->setBearer(m_alice->accessToken);
    };
    // One second short of a day after creation, the upload still accepts a piece.
    later(24 * 3600 - 1);
    QCOMPARE(patch(upload, 0, QByteArray(chunk, 'x')).status, 204);
    // Exactly 24 hours after creation: the piece sent a second earlier did not push the expiry
    // back.
    later(1);
    // The first request after expiry is told the upload is gone (410); the next finds nothing
    // (404), so the server forgets it once it has reported it.
    QCOMPARE(m_client->send("HEAD", upload, {}, {{"Tus-Resumable", "1.0.0"}}).status, 410);
    QCOMPARE(m_client->send("HEAD", upload, {}, {{"Tus-Resumable", "1.0.0"}}).status, 404);
}

QTEST_GUILESS_MAIN(DevServerResumableTest)
#include "tst_devserverresumable.moc"

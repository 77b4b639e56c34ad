#include "backend/BackendClient.h"
#include "backend/StorageRequests.h"
#include "backend/UploadControl.h"
#include "support/AwaitTask.h"
#include "support/LoopbackBackend.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using TestSupport::awaitTask;
using TestSupport::randomBytes;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedReply;

namespace {

constexpr qint64 chunk = StorageRequests::resumableChunkBytes;
const QString objectPath = QStringLiteral("0f8e2a56-3c1b-4d2e-9a7f-1b2c3d4e5f60/clip.mp4");
const QByteArray uploadPath = "/storage/v1/upload/resumable/4f1c";

// A resumable upload endpoint as the storage service keeps one: it stores what each PATCH
// brings when the piece starts at its offset. hook may answer a request itself first (for a
// lost reply, an expiry, a refusal); it sees how many requests of that method came before.
struct TusServer
{
    QByteArray stored;
    qint64 length = 0;
    bool exists = false;
    QHash<QByteArray, int> counts;
    std::function<std::optional<ScriptedReply>(const RecordedRequest &, int count)> hook;

    ScriptedReply answer(const RecordedRequest &request)
    {
        const int count = counts[request.method]++;
        // Stored first: a hook that drops the reply loses it after the server kept the piece.
        std::optional<ScriptedReply> own;
        if (request.method == "PATCH"
            && request.header("Upload-Offset").toLongLong() == stored.size())
            stored += request.body;
        if (hook)
            own = hook(request, count);
        if (own)
            return *own;
        if (request.method == "POST") {
            exists = true;
            length = request.header("Upload-Length").toLongLong();
            stored.clear();
            return ScriptedReply::empty(201).withHeader("Location",
                                                        "http://127.0.0.1" + uploadPath);
        }
        if (!exists)
            return ScriptedReply::empty(404);
        if (request.method == "PATCH"
            && request.header("Upload-Offset").toLongLong() + request.body.size() != stored.size())
            return ScriptedReply::empty(409);
        if (request.method == "DELETE") {
            exists = false;
            return ScriptedReply::empty(204);
        }
        return ScriptedReply::empty(request.method == "HEAD" ? 200 : 204)
            .withHeader("Upload-Offset", QByteArray::number(stored.size()));
    }
};

} // namespace

class ResumableUploadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void sixMebibytesIsTheBoundary_data();
    void sixMebibytesIsTheBoundary();
    void creationCarriesTheUploadFields();
    void lostReplyIsResumedFromTheServersOffset();
    void resumePointIsCarriedOnWithoutANewUpload();
    void expiredUploadStartsOver_data();
    void expiredUploadStartsOver();
    void offsetConflictAsksTheServer();
    void existingObjectIsToldAsForASingleRequest();
    void refusalsEndTheUpload_data();
    void refusalsEndTheUpload();
    void cancelEndsTheUploadOnTheServer();
    void fileChangedMidUploadIsNeverMixed();
    void fileChangedWhileAPieceIsReadIsNeverStored_data();
    void fileChangedWhileAPieceIsReadIsNeverStored();
    void unreachableServerKeepsTheLostPiecesReason();
    void uploadOnAnotherHostIsRefused();
    void keptAddressOnAnotherHostIsNeverAsked_data();
    void keptAddressOnAnotherHostIsNeverAsked();
    void hostedProjectsUseTheirStorageHost_data();
    void hostedProjectsUseTheirStorageHost();

private:
    // Uploads size random bytes from a file (the file's bytes come back in sent).
    TestSupport::TaskOutcome<UploadedObject> upload(qint64 size, UploadControl *control,
                                                    QByteArray *sent = nullptr);
    QList<RecordedRequest> requestsOf(const QByteArray &method) const;

    std::unique_ptr<TestSupport::LoopbackBackend> m_backend;
    TusServer m_tus;
    QTemporaryDir m_dir;
};

void ResumableUploadTest::init()
{
    m_backend = std::make_unique<TestSupport::LoopbackBackend>();
    m_tus = TusServer();
    m_backend->server.setResponder(
        [this](const RecordedRequest &request) { return m_tus.answer(request); });
}

void ResumableUploadTest::cleanup()
{
    m_backend.reset();
}

TestSupport::TaskOutcome<UploadedObject>
ResumableUploadTest::upload(qint64 size, UploadControl *control, QByteArray *sent)
{
    const QByteArray bytes = randomBytes(size);
    const QString path = m_dir.filePath(QStringLiteral("clip.mp4"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        qFatal("cannot write the test file");
    file.close();
    if (sent)
        *sent = bytes;
    std::optional<UploadSource> source = UploadSource::openFile(path);
    return awaitTask(m_backend->client->uploadObject(QStringLiteral("uploads"), objectPath, *source,
                                                     QStringLiteral("video/mp4"),
                                                     QStringLiteral("3600"), false, control),
                     std::chrono::seconds(60));
}

QList<RecordedRequest> ResumableUploadTest::requestsOf(const QByteArray &method) const
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : m_backend->server.requests()) {
        if (request.method == method)
            found.append(request);
    }
    return found;
}

void ResumableUploadTest::sixMebibytesIsTheBoundary_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("firstTarget");
    QTest::addColumn<int>("requests");
    QTest::newRow("exactly 6 MiB: one request")
        << chunk << QByteArray("/storage/v1/object/uploads/" + objectPath.toUtf8()) << 1;
    QTest::newRow("one byte more: resumable")
        << chunk + 1 << QByteArray("/storage/v1/upload/resumable") << 3;
}

void ResumableUploadTest::sixMebibytesIsTheBoundary()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, firstTarget);
    QFETCH(int, requests);
    m_tus.hook = [](const RecordedRequest &request, int) -> std::optional<ScriptedReply> {
        if (request.path().startsWith("/storage/v1/object/"))
            return ScriptedReply::json(200, QJsonObject{{"Key", "uploads/x"}, {"Id", "y"}});
        return std::nullopt;
    };
    QByteArray sent;
    auto outcome = upload(size, nullptr, &sent);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(m_backend->server.requests().size(), requests);
    QCOMPARE(m_backend->server.requests().first().target, firstTarget);
    if (requests > 1) {
        QCOMPARE(m_tus.stored, sent);
        const auto patches = requestsOf("PATCH");
        QCOMPARE(patches.size(), 2);
        QCOMPARE(patches.at(0).bodySize, chunk);
        QCOMPARE(patches.at(1).bodySize, 1);
        QCOMPARE(patches.at(1).header("Upload-Offset"), QByteArray::number(chunk));
    }
}

// The creation names the object as a single upload would, and every piece is a PATCH of the
// upload's URL with the protocol's fields and the client's usual ones, all over the connection
// the first piece opened (no handshake per piece).
void ResumableUploadTest::creationCarriesTheUploadFields()
{
    auto outcome = upload(2 * chunk + 10, nullptr);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(outcome.value().key, QStringLiteral("uploads/") + objectPath);
    const RecordedRequest creation = requestsOf("POST").value(0);
    QCOMPARE(creation.header("Tus-Resumable"), "1.0.0");
    QCOMPARE(creation.header("Upload-Length"), QByteArray::number(2 * chunk + 10));
    QCOMPARE(creation.header("x-upsert"), "false");
    QCOMPARE(creation.header("Upload-Metadata"),
             "bucketName " + QByteArray("uploads").toBase64() + ",objectName "
                 + objectPath.toUtf8().toBase64() + ",contentType "
                 + QByteArray("video/mp4").toBase64() + ",cacheControl "
                 + QByteArray("3600").toBase64());
    QCOMPARE(creation.header("apikey"), TestSupport::LoopbackBackend::publishableKey);
    QVERIFY(creation.hasHeader("X-Client-Info"));
    QVERIFY(creation.header("Authorization").startsWith("Bearer "));
    QCOMPARE(creation.bodySize, 0);
    const QList<RecordedRequest> patches = requestsOf("PATCH");
    QCOMPARE(patches.size(), 3);
    for (const RecordedRequest &patch : patches) {
        QCOMPARE(patch.connectionNumber, patches.first().connectionNumber);
        QCOMPARE(patch.target, uploadPath);
        QCOMPARE(patch.header("Tus-Resumable"), "1.0.0");
        QCOMPARE(patch.header("Content-Type"), "application/offset+octet-stream");
        QCOMPARE(patch.header("apikey"), TestSupport::LoopbackBackend::publishableKey);
        QVERIFY(patch.header("Authorization").startsWith("Bearer "));
    }
}

// 45 MB whose third piece's reply is lost after the server kept it: the client asks HEAD and
// goes on from there. The file's bytes go out once, into one upload; progress only grows and
// ends at the size.
void ResumableUploadTest::lostReplyIsResumedFromTheServersOffset()
{
    constexpr qint64 size = 45 * 1000 * 1000;
    m_tus.hook = [](const RecordedRequest &request, int count) -> std::optional<ScriptedReply> {
        if (request.method == "PATCH" && count == 2)
            return ScriptedReply::dropConnection();
        return std::nullopt;
    };
    UploadControl control;
    QList<qint64> progress;
    qint64 reportedTotal = 0;
    connect(&control, &UploadControl::progressed, this,
            [&progress, &reportedTotal](qint64 sent, qint64 total) {
                reportedTotal = total;
                progress.append(sent);
            });
    QByteArray sent;
    auto outcome = upload(size, &control, &sent);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(m_tus.stored.size(), size);
    QVERIFY(m_tus.stored == sent);
    QCOMPARE(requestsOf("POST").size(), 1);
    QCOMPARE(requestsOf("HEAD").size(), 1);
    qint64 bodyBytes = 0;
    for (const RecordedRequest &patch : requestsOf("PATCH"))
        bodyBytes += patch.bodySize;
    QVERIFY(bodyBytes <= size + chunk);
    QCOMPARE(bodyBytes, size);
    QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));
    QVERIFY(progress.size() > 8);
    QCOMPARE(progress.last(), size);
    QCOMPARE(reportedTotal, size);
    QCOMPARE(control.resumePoint()->offset, size);
}

// A resume point from an earlier attempt: HEAD first, then only what the server lacks.
void ResumableUploadTest::resumePointIsCarriedOnWithoutANewUpload()
{
    QByteArray bytes = randomBytes(3 * chunk);
    m_tus.exists = true;
    m_tus.length = bytes.size();
    m_tus.stored = bytes.left(chunk);
    // The same file: the test writes it with the same seed.
    UploadControl control;
    control.setResumePoint(
        UploadControl::ResumePoint{m_backend->server.url().resolved(QUrl(uploadPath)), chunk});
    QByteArray sent;
    auto outcome = upload(3 * chunk, &control, &sent);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(sent, bytes);
    QCOMPARE(m_tus.stored, bytes);
    QCOMPARE(requestsOf("POST").size(), 0);
    QCOMPARE(m_backend->server.requests().first().method, "HEAD");
    QCOMPARE(requestsOf("PATCH").size(), 2);
    QCOMPARE(requestsOf("PATCH").first().header("Upload-Offset"), QByteArray::number(chunk));
}

void ResumableUploadTest::expiredUploadStartsOver_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("410") << 410;
}

void ResumableUploadTest::expiredUploadStartsOver()
{
    QFETCH(int, status);
    UploadControl control;
    control.setResumePoint(UploadControl::ResumePoint{
        m_backend->server.url().resolved(QUrl("/storage/v1/upload/resumable/gone")), chunk});
    m_tus.hook = [status](const RecordedRequest &request, int) -> std::optional<ScriptedReply> {
        if (request.path().endsWith("/gone"))
            return ScriptedReply::empty(status);
        return std::nullopt;
    };
    QByteArray sent;
    auto outcome = upload(chunk + 5, &control, &sent);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(m_tus.stored, sent);
    QCOMPARE(requestsOf("POST").size(), 1);
    QCOMPARE(requestsOf("PATCH").first().header("Upload-Offset"), "0");
    QCOMPARE(control.resumePoint()->uploadURL.path().toUtf8(), uploadPath);
}

// 409 on a piece: the server holds another offset than the client thought; it asks and goes on.
void ResumableUploadTest::offsetConflictAsksTheServer()
{
    // The first piece is kept, but its reply says the offsets differ.
    m_tus.hook = [](const RecordedRequest &request, int count) -> std::optional<ScriptedReply> {
        if (request.method == "PATCH" && count == 0)
            return ScriptedReply::empty(409);
        return std::nullopt;
    };
    QByteArray sent;
    auto outcome = upload(2 * chunk, nullptr, &sent);
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(m_tus.stored, sent);
    QCOMPARE(requestsOf("HEAD").size(), 1);
    QCOMPARE(requestsOf("PATCH").size(), 2);
    QCOMPARE(requestsOf("PATCH").at(1).header("Upload-Offset"), QByteArray::number(chunk));
}

// An object of that path exists (an earlier attempt finished): the error a single request
// gives, so that the caller goes on to its rows.
void ResumableUploadTest::existingObjectIsToldAsForASingleRequest()
{
    m_tus.hook = [](const RecordedRequest &request, int) -> std::optional<ScriptedReply> {
        if (request.method == "POST")
            return ScriptedReply::text(409, "Conflict");
        return std::nullopt;
    };
    auto outcome = upload(chunk + 1, nullptr);
    const auto error = outcome.errorAs<StorageRequestError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->statusCode(), QStringLiteral("409"));
    QCOMPARE(error->httpStatus(), 409);
    QCOMPARE(requestsOf("PATCH").size(), 0);
}

void ResumableUploadTest::refusalsEndTheUpload_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::newRow("413 on creation") << QByteArray("POST") << 413;
    QTest::newRow("403 on creation") << QByteArray("POST") << 403;
    QTest::newRow("413 on a piece") << QByteArray("PATCH") << 413;
    QTest::newRow("403 on a piece") << QByteArray("PATCH") << 403;
    QTest::newRow("400 on a piece") << QByteArray("PATCH") << 400;
}

// Refusals go to the caller with the server's reason; nothing is tried again.
void ResumableUploadTest::refusalsEndTheUpload()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    m_tus.hook
        = [method, status](const RecordedRequest &request, int) -> std::optional<ScriptedReply> {
        if (request.method == method)
            return ScriptedReply::json(status,
                                       QJsonObject{{"statusCode", QString::number(status)},
                                                   {"error", "Refused"},
                                                   {"message", "the server's reason"}});
        return std::nullopt;
    };
    auto outcome = upload(chunk + 1, nullptr);
    const auto error = outcome.errorAs<StorageRequestError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->description(), QStringLiteral("the server's reason"));
    QCOMPARE(requestsOf(method).size(), 1);
    QCOMPARE(requestsOf("HEAD").size(), 0);
}

// Cancelled mid-piece: the transfer is aborted, the upload is ended with DELETE, and the
// caller hears of a cancellation.
void ResumableUploadTest::cancelEndsTheUploadOnTheServer()
{
    UploadControl control;
    m_backend->server.pauseBodiesAfter(chunk / 2);
    connect(&m_backend->server, &TestSupport::ScriptedHttpServer::bodyPaused, &control,
            [&control, this] {
                control.cancel();
                m_backend->server.resume();
            });
    auto outcome = upload(3 * chunk, &control);
    const auto error = outcome.errorAs<TransportError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->failure(), TransportFailure::Cancelled);
    const auto deletes = requestsOf("DELETE");
    QCOMPARE(deletes.size(), 1);
    QCOMPARE(deletes.first().target, uploadPath);
    QCOMPARE(deletes.first().header("Tus-Resumable"), "1.0.0");
    QVERIFY(!m_tus.exists);
    QVERIFY(!control.resumePoint());
}

// The file grows while its first piece is on its way: no further piece goes, the upload is
// ended, and the caller hears that the file changed.
void ResumableUploadTest::fileChangedMidUploadIsNeverMixed()
{
    const QString path = m_dir.filePath(QStringLiteral("clip.mp4"));
    m_tus.hook = [path](const RecordedRequest &request, int) -> std::optional<ScriptedReply> {
        QFile file(path);
        if (request.method == "PATCH" && file.open(QIODevice::Append))
            file.write("more");
        return std::nullopt;
    };
    auto outcome = upload(3 * chunk, nullptr);
    QVERIFY2(outcome.errorAs<UploadSourceError>(), qPrintable(outcome.summary()));
    QCOMPARE(requestsOf("PATCH").size(), 1);
    QCOMPARE(requestsOf("DELETE").size(), 1);
    QVERIFY(!m_tus.exists);
}

void ResumableUploadTest::fileChangedWhileAPieceIsReadIsNeverStored_data()
{
    QTest::addColumn<int>("piece");
    QTest::addColumn<bool>("grows");
    QTest::newRow("rewritten during the first piece") << 0 << false;
    QTest::newRow("rewritten during the last piece") << 2 << false;
    QTest::newRow("grows during the last piece") << 2 << true;
}

// The file changes while a piece is on its way, the last one too: that piece never reaches its
// end, so the server never completes an object of both versions; the upload is ended.
void ResumableUploadTest::fileChangedWhileAPieceIsReadIsNeverStored()
{
    QFETCH(int, piece);
    QFETCH(bool, grows);
    const QString path = m_dir.filePath(QStringLiteral("clip.mp4"));
    // The server stops reading a little way into the piece; the rest of it waits for the change.
    const auto pauseInPiece = [this] { m_backend->server.pauseBodiesAfter(64 * 1024); };
    if (piece == 0)
        pauseInPiece();
    m_tus.hook = [&](const RecordedRequest &request, int count) -> std::optional<ScriptedReply> {
        if (request.method == "PATCH" && count == piece - 1)
            pauseInPiece();
        return std::nullopt;
    };
    bool changed = false;
    connect(&m_backend->server, &TestSupport::ScriptedHttpServer::bodyPaused, this, [&] {
        // A moment later, so that the modification time surely moves.
        QTimer::singleShot(50, this, [&] {
            QFile file(path);
            changed = file.open(grows ? QIODevice::Append : QIODevice::ReadWrite)
                && file.write("changed") == 7;
            file.close();
            m_backend->server.resume();
        });
    });
    auto outcome = upload(3 * chunk, nullptr);
    QVERIFY(changed);
    const auto error = outcome.errorAs<UploadSourceError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->description(), UploadSource::changedText());
    QCOMPARE(requestsOf("PATCH").size(), piece);
    QVERIFY(m_tus.stored.size() <= piece * chunk);
    QCOMPARE(requestsOf("DELETE").size(), 1);
    QVERIFY(!m_tus.exists);
}

// A piece's connection is lost and the server cannot be reached to ask how far it got: the
// upload stops with the reason a single request gives for a lost connection, and keeps its
// resume point for the next attempt. (The first piece: it opens the pieces' connection, which
// later pieces reuse, and libcurl tries a reused connection's request once more on a new one,
// whose refusal then is the piece's reason.)
void ResumableUploadTest::unreachableServerKeepsTheLostPiecesReason()
{
    m_tus.hook = [this](const RecordedRequest &request, int count) -> std::optional<ScriptedReply> {
        if (request.method == "PATCH" && count == 0) {
            QTimer::singleShot(0, &m_backend->server, &TestSupport::ScriptedHttpServer::close);
            return ScriptedReply::dropConnection();
        }
        return std::nullopt;
    };
    UploadControl control;
    auto outcome = upload(3 * chunk, &control);
    const auto error = outcome.errorAs<TransportError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->failure(), TransportFailure::NetworkConnectionLost);
    QCOMPARE(error->description(), TransportError::connectionLost().description());
    QCOMPARE(requestsOf("HEAD").size(), 0);
    QVERIFY(control.resumePoint());
    QCOMPARE(control.resumePoint()->uploadURL.path(), QString::fromLatin1(uploadPath));
    QCOMPARE(control.resumePoint()->offset, 0);
}

// The upload's address comes from the server; one on another host never gets the token.
void ResumableUploadTest::uploadOnAnotherHostIsRefused()
{
    m_tus.hook = [](const RecordedRequest &request, int) -> std::optional<ScriptedReply> {
        if (request.method == "POST")
            return ScriptedReply::empty(201).withHeader("Location",
                                                        "http://elsewhere.invalid/upload/1");
        return std::nullopt;
    };
    auto outcome = upload(chunk + 1, nullptr);
    QVERIFY2(outcome.errorAs<DecodingError>(), qPrintable(outcome.summary()));
    QCOMPARE(m_backend->server.requests().size(), 1);
}

void ResumableUploadTest::keptAddressOnAnotherHostIsNeverAsked_data()
{
    QTest::addColumn<QString>("kept");
    // The scripted server under another name: a request there would reach it.
    QTest::newRow("another host") << "http://localhost:%1" + QString::fromLatin1(uploadPath);
    QTest::newRow("no host") << QString::fromLatin1(uploadPath);
}

// An address kept from an earlier attempt is checked as one the server gives: one on another
// host is dropped unasked, and the upload starts afresh on the storage host.
void ResumableUploadTest::keptAddressOnAnotherHostIsNeverAsked()
{
    QFETCH(QString, kept);
    const QByteArray bytes = randomBytes(chunk + 5);
    m_tus.exists = true;
    m_tus.length = bytes.size();
    m_tus.stored = bytes.left(chunk);
    UploadControl control;
    control.setResumePoint(
        UploadControl::ResumePoint{QUrl(kept.arg(m_backend->server.url().port())), chunk});

    TestSupport::StderrCapture capture;
    QByteArray sent;
    auto outcome = upload(chunk + 5, &control, &sent);
    const QByteArray log = capture.finish();
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(sent, bytes);
    QCOMPARE(m_tus.stored, bytes);
    QCOMPARE(m_backend->server.requests().first().method, "POST");
    for (const RecordedRequest &request : m_backend->server.requests())
        QVERIFY2(!request.header("Host").startsWith("localhost"), request.header("Host").data());
    QCOMPARE(requestsOf("PATCH").first().header("Upload-Offset"), "0");
    QCOMPARE(control.resumePoint()->uploadURL.host(), m_backend->server.url().host());
    QVERIFY2(log.contains("stowy: a kept upload address is not on the storage host"),
             log.constData());
}

void ResumableUploadTest::hostedProjectsUseTheirStorageHost_data()
{
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QUrl>("endpoint");
    QTest::newRow("hosted")
        << QUrl("https://abcdefgh.supabase.co")
        << QUrl("https://abcdefgh.storage.supabase.co/storage/v1/upload/resumable");
    QTest::newRow("own domain") << QUrl("https://api.example.org/base/")
                                << QUrl("https://api.example.org/base/storage/v1/upload/resumable");
    QTest::newRow("hosted look-alike")
        << QUrl("https://abc.supabase.co.example.org")
        << QUrl("https://abc.supabase.co.example.org/storage/v1/upload/resumable");
    QTest::newRow("local") << QUrl("http://127.0.0.1:54321")
                           << QUrl("http://127.0.0.1:54321/storage/v1/upload/resumable");
}

void ResumableUploadTest::hostedProjectsUseTheirStorageHost()
{
    QFETCH(QUrl, base);
    QFETCH(QUrl, endpoint);
    QCOMPARE(m_backend->makeClient(base)->resumableUploadURL(), endpoint);
}

QTEST_GUILESS_MAIN(ResumableUploadTest)
#include "tst_resumableupload.moc"

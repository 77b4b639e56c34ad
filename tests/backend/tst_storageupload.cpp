/*
 * Tests the backend client's object storage uploads and removals against a scripted loopback HTTP
 * server. Each test queues scripted replies, runs an upload or removal through the client with
 * awaitTask, then checks what the server recorded: method, target, header fields and the exact
 * multipart body. init and cleanup give every test a fresh temporary directory and loopback
 * backend, so each one starts with an empty reply queue and no recorded requests.
 * uploadInterrupted and bodyWasCutShort go together: the first pauses the server partway into a
 * large resumable upload and runs a change there, the second then checks which requests completed
 * and which were abandoned.
 */
#include "backend/BackendClient.h"
#include "backend/DatabaseRequests.h"
#include "backend/MultipartForm.h"
#include "backend/StorageRequests.h"
#include "support/AwaitTask.h"
#include "support/LoopbackBackend.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using TestSupport::awaitTask;
using TestSupport::RecordedRequest;
using TestSupport::ScriptedHttpServer;
using TestSupport::ScriptedReply;

namespace {

// The key the loopback backend's client sends; pngUploadSendsExactBytes expects it back in the
// "Apikey" field.
const QString publishableKey = QLatin1String(TestSupport::LoopbackBackend::publishableKey);
const QString userId = QStringLiteral("0f8e2a56-3c1b-4d2e-9a7f-1b2c3d4e5f60");
const QString pngObjectName = QStringLiteral("5d0c7a52-8f0e-4a51-b3c1-2f6a9e8d7c10.png");
// 40 MiB, larger than one request takes, so uploadInterrupted's file goes out as a resumable
// upload in pieces.
constexpr qsizetype interruptedFileSize = 40 * 1024 * 1024;

// The reply of a successful upload: 200 with a JSON "Key" and "Id". Its Key matches the path
// pngUploadSendsExactBytes uploads to; the other tests do not look at the values.
ScriptedReply uploaded()
{
    return ScriptedReply::json(200,
                               QJsonObject{{"Key", "uploads/" + userId + "/" + pngObjectName},
                                           {"Id", "a1b2c3d4-0000-4000-8000-000000000001"}});
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded with the size, so a given size gives the same bytes on every run.
    QRandomGenerator random(size);
    // Each byte takes the low 8 bits of one 32-bit draw.
    for (char &byte : bytes)
        byte = char(random.generate() & 0xff);
    return bytes;
}

// The boundary a recorded upload declared in its "Content-Type".
QByteArray boundaryOf(const RecordedRequest &request)
{
    // The boundary must be exactly "stowy.boundary." followed by 16 lower-case hex digits; any
    // other Content-Type gives an empty result, which the tests check with isEmpty.
    static const QRegularExpression shape(
        QStringLiteral("^multipart/form-data; boundary=(stowy\\.boundary\\.[0-9a-f]{16})$"));
    const auto match = shape.match(QString::fromLatin1(request.header("Content-Type")));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

// The header fields of a recorded request, names in lower case, without those its request sets
// itself and those that follow from its body.
QMap<QByteArray, QByteArray> commonFields(const RecordedRequest &recorded,
                                          const BackendRequest &request)
{
    QMap<QByteArray, QByteArray> fields;
    // Names are lower-cased so that case does not matter when comparing; a repeated name keeps
    // only its last value, since QMap::insert replaces.
    for (const auto &[name, value] : recorded.headers)
        fields.insert(name.toLower(), value);
    // Drops the fields the request builder sets itself, leaving only what the client adds to every
    // request.
    for (const HeaderFields::Field &own : request.headers.fields())
        fields.remove(own.first.toLower());
    // These two follow from the body, so they differ between an insert and an upload and are left
    // out of the comparison.
    fields.remove("content-type");
    fields.remove("content-length");
    return fields;
}

// The body an upload of bytes must have, built in memory.
QByteArray expectedBody(const QByteArray &boundary, const QString &fileName,
                        const QByteArray &bytes)
{
    // "3600" and "image/png" are the cache control and content type the upload helper passes, so
    // the body matches what the client builds: prefix, file bytes, suffix.
    const MultipartForm form = MultipartForm::forFile(boundary, "3600", fileName, "image/png");
    return form.prefix + bytes + form.suffix;
}

} // namespace

// QtTest runs each private slot as one test, with init before it and cleanup after it; the _data
// slots supply the rows of the slot of the same name.
class StorageUploadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void pngUploadSendsExactBytes();
    void upsertHeader_data();
    void upsertHeader();
    void objectPathIsNormalised_data();
    void objectPathIsNormalised();
    void uploadsNeverShareABoundary();
    void uploadReply_data();
    void uploadReply();
    void oversizedReplyIsRefused_data();
    void oversizedReplyIsRefused();
    void fileIsStreamedAsInMemoryBody_data();
    void fileIsStreamedAsInMemoryBody();
    void changedFileFailsTheUpload_data();
    void changedFileFailsTheUpload();
    void shrinkingFileFailsTheUpload();
    void uploadCarriesTheFieldsOfEveryRequest();
    void clientGoneMidUploadAbortsIt();
    void uploadTakesTheProxyOfOtherRequests_data();
    void uploadTakesTheProxyOfOtherRequests();
    void removeObject_data();
    void removeObject();

private:
    // Uploads to the "uploads" bucket with the fixed content type and cache control that
    // expectedBody also assumes.
    QCoro::Task<UploadedObject> upload(const QString &path, const UploadSource &data,
                                       bool upsert = false);
    QString writeFile(const QByteArray &bytes);
    void uploadInterrupted(const std::function<void(const QString &path)> &interrupt,
                           TestSupport::TaskOutcome<UploadedObject> &outcome);
    // ended: whether the upload was then ended on the server.
    bool bodyWasCutShort(bool ended);

    // Holds the files writeFile makes; a new one per test.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The scripted server and a client aimed at it; clientGoneMidUploadAbortsIt resets the client
    // in the middle of an upload.
    std::unique_ptr<TestSupport::LoopbackBackend> m_backend;
};

void StorageUploadTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_backend = std::make_unique<TestSupport::LoopbackBackend>();
}

void StorageUploadTest::cleanup()
{
    // The backend goes before the directory that holds the files its uploads read.
    m_backend.reset();
    m_dir.reset();
}

QCoro::Task<UploadedObject> StorageUploadTest::upload(const QString &path, const UploadSource &data,
                                                      bool upsert)
{
    // The last argument sets the "x-upsert" field, "false" unless a test asks otherwise.
    return m_backend->client->uploadObject("uploads", path, data, "image/png", "3600", upsert);
}

QString StorageUploadTest::writeFile(const QByteArray &bytes)
{
    // The file is named after its size, e.g. 1024 * 1024 + 7 bytes gives "1048583.bin"; two files
    // of one size in one test would share a path.
    const QString path = m_dir->filePath(QString::number(bytes.size()) + ".bin");
    QFile file(path);
    // An empty path means the file could not be written in full; callers check it with isEmpty or
    // through openFile failing.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Uploads a file far larger than the loopback connection holds in flight (as a resumable upload:
// it is larger than one request takes), so that most of its first piece is still unread when
// the server stops reading after its first 64 KiB; then interrupt runs and the server reads on.
void StorageUploadTest::uploadInterrupted(const std::function<void(const QString &path)> &interrupt,
                                          TestSupport::TaskOutcome<UploadedObject> &outcome)
{
    const QString path = writeFile(QByteArray(interruptedFileSize, 'x'));
    const auto source = UploadSource::openFile(path);
    QVERIFY(source);
    // Only body sizes are needed here, so bodies are not kept.
    m_backend->server.setRecordBodies(false);
    // The server stops reading after 64 KiB, leaving most of the first piece unsent when the
    // bodyPaused handler runs.
    m_backend->server.pauseBodiesAfter(64 * 1024);
    // interrupt runs while the body is paused, then the server reads on, so the client meets the
    // change in the middle of sending.
    connect(&m_backend->server, &ScriptedHttpServer::bodyPaused, this, [this, path, interrupt] {
        interrupt(path);
        m_backend->server.resume();
    });
    // The reply to the upload's creation: 201 with a Location for the resumable upload, the POST
    // with an empty body that bodyWasCutShort expects first.
    m_backend->server.enqueue(ScriptedReply::empty(201).withHeader(
        "Location", m_backend->server.url().toEncoded() + "/storage/v1/upload/resumable/1"));
    // A 204 whose Upload-Offset is one whole piece, resumableChunkBytes.
    m_backend->server.enqueue(ScriptedReply::empty(204).withHeader(
        "Upload-Offset", QByteArray::number(StorageRequests::resumableChunkBytes)));
    // A failed QVERIFY above returns from this helper only; outcome is then never set and the
    // caller's checks on it fail.
    outcome = awaitTask(upload("u/a.png", *source));
}

// Whether the interrupted piece's connection ended with part of its body, and nothing but the
// upload's creation (and, when ended, its end) was complete.
bool StorageUploadTest::bodyWasCutShort(bool ended)
{
    ScriptedHttpServer &server = m_backend->server;
    const QList<RecordedRequest> &complete = server.requests();
    // The wait comes first so the abandoned PATCH is recorded before counting; && stops at a wrong
    // count before at(1) is read. Complete requests: the POST creation, and, when ended, a DELETE.
    return server.waitForAbandonedRequests(1) && complete.size() == (ended ? 2 : 1)
        && complete.at(0).method == "POST" && complete.at(0).bodySize == 0
        && (!ended || complete.at(1).method == "DELETE")
        && server.abandonedRequests().at(0).method == "PATCH"
        && server.abandonedRequests().at(0).bodySize < StorageRequests::resumableChunkBytes;
}

void StorageUploadTest::pngUploadSendsExactBytes()
{
    m_backend->server.enqueue(uploaded());
    // Built with an explicit length of 3 so the byte count does not depend on the literal's
    // content.
    const QByteArray png("\x89PN", 3);

    auto outcome = awaitTask(upload(userId + "/" + pngObjectName, UploadSource::fromBytes(png)));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(outcome.value().key, "uploads/" + userId + "/" + pngObjectName);
    QCOMPARE(outcome.value().id, "a1b2c3d4-0000-4000-8000-000000000001");

    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.target,
             "/storage/v1/object/uploads/" + userId.toUtf8() + "/" + pngObjectName.toUtf8());
    const QByteArray boundary = boundaryOf(request);
    QVERIFY2(!boundary.isEmpty(), request.header("Content-Type").constData());
    // Exactly one "x-upsert" value, "false" by default.
    QCOMPARE(request.headerValues("x-upsert"), QList<QByteArray>{"false"});
    QCOMPARE(request.headerValues("Cache-Control"), QList<QByteArray>{"max-age=3600"});
    QCOMPARE(request.header("Apikey"), publishableKey.toUtf8());

    // The whole form spelled out: a cacheControl part, then the file part with an empty name and
    // the object's file name, CRLF line ends, and the boundary closed with a trailing "--".
    const QByteArray body = "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"cacheControl\"\r\n" + "\r\n" + "3600\r\n" + "--"
        + boundary + "\r\n" + "Content-Disposition: form-data; name=\"\"; filename=\""
        + pngObjectName.toUtf8() + "\"\r\n" + "Content-Type: image/png\r\n" + "\r\n" + png + "\r\n"
        + "--" + boundary + "--\r\n";
    QCOMPARE(request.body, body);
    // Content-Length is the size of the whole form, not of the file alone.
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
}

void StorageUploadTest::upsertHeader_data()
{
    QTest::addColumn<bool>("upsert");
    QTest::addColumn<QByteArray>("header");

    QTest::newRow("off") << false << QByteArray("false");
    QTest::newRow("on") << true << QByteArray("true");
}

void StorageUploadTest::upsertHeader()
{
    QFETCH(bool, upsert);
    QFETCH(QByteArray, header);
    m_backend->server.enqueue(uploaded());

    auto outcome = awaitTask(upload("u/a.png", UploadSource::fromBytes("abc"), upsert));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(m_backend->server.requests().at(0).headerValues("x-upsert"),
             QList<QByteArray>{header});
}

void StorageUploadTest::objectPathIsNormalised_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("fileName");

    QTest::newRow("plain") << "u1/a.png" << QByteArray("/storage/v1/object/uploads/u1/a.png")
                           << QByteArray("a.png");
    // Leading, trailing and repeated slashes collapse; the file name is the last segment.
    QTest::newRow("leading, trailing and repeated slashes")
        << "//u1///sub//a.png/" << QByteArray("/storage/v1/object/uploads/u1/sub/a.png")
        << QByteArray("a.png");
    // A path of only slashes and a name puts the object straight under the bucket.
    QTest::newRow("name only") << "///a.mov" << QByteArray("/storage/v1/object/uploads/a.mov")
                               << QByteArray("a.mov");
}

void StorageUploadTest::objectPathIsNormalised()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, fileName);
    m_backend->server.enqueue(uploaded());

    QVERIFY(awaitTask(upload(path, UploadSource::fromBytes("abc"))).succeeded());
    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.target, target);
    QVERIFY(request.body.contains("; filename=\"" + fileName + "\"\r\n"));
}

void StorageUploadTest::uploadsNeverShareABoundary()
{
    m_backend->server.enqueue(uploaded());
    m_backend->server.enqueue(uploaded());
    QVERIFY(awaitTask(upload("u/a.png", UploadSource::fromBytes("abc"))).succeeded());
    QVERIFY(awaitTask(upload("u/a.png", UploadSource::fromBytes("abc"))).succeeded());

    const QByteArray first = boundaryOf(m_backend->server.requests().at(0));
    const QByteArray second = boundaryOf(m_backend->server.requests().at(1));
    QVERIFY(!first.isEmpty());
    QVERIFY(!second.isEmpty());
    // Each upload gets a boundary of its own, even for the same bytes and path.
    QVERIFY(first != second);
}

void StorageUploadTest::uploadReply_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("failure");

    // The texts DecodingError gives: a missing field or empty body reads as "missing", a wrong
    // type, an array or non-JSON as "not in the correct format".
    const QString missing = "The data couldn't be read because it is missing.";
    const QString malformed = "The data couldn't be read because it isn't in the correct format.";
    QTest::newRow("Key and Id") << uploaded() << QString();
    // Fields beyond Key and Id do not fail the upload.
    QTest::newRow("further fields ignored")
        << ScriptedReply::json(200, QJsonObject{{"Key", "k"}, {"Id", "i"}, {"size", 3}})
        << QString();
    QTest::newRow("without Id") << ScriptedReply::json(200, QJsonObject{{"Key", "k"}}) << missing;
    QTest::newRow("without Key") << ScriptedReply::json(200, QJsonObject{{"Id", "i"}}) << missing;
    QTest::newRow("Key not text") << ScriptedReply::json(200, QJsonObject{{"Key", 1}, {"Id", "i"}})
                                  << malformed;
    QTest::newRow("array") << ScriptedReply::json(
        200, QJsonArray{QJsonObject{{"Key", "k"}, {"Id", "i"}}})
                           << malformed;
    QTest::newRow("not JSON") << ScriptedReply::text(200, "stored") << malformed;
    QTest::newRow("empty") << ScriptedReply::empty(200) << missing;
}

void StorageUploadTest::uploadReply()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, failure);
    m_backend->server.enqueue(reply);

    auto outcome = awaitTask(upload("u/a.png", UploadSource::fromBytes("abc")));
    if (failure.isEmpty()) {
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    } else {
        // errorAs gives nothing unless the failure is a DecodingError.
        QVERIFY(outcome.errorAs<DecodingError>());
        QCOMPARE(outcome.errorDescription(), failure);
    }
}

void StorageUploadTest::oversizedReplyIsRefused_data()
{
    QTest::addColumn<qint64>("size");
    // Exactly the limit still succeeds; one byte past it fails.
    QTest::newRow("the most") << BackendClient::maxReplyBodySize;
    QTest::newRow("one byte more") << BackendClient::maxReplyBodySize + 1;
}

// An upload's reply is held only up to the size any reply is: past it the transfer stops, and
// the upload fails as one with a reply too large to read.
void StorageUploadTest::oversizedReplyIsRefused()
{
    QFETCH(qint64, size);
    // These fields are 33 bytes; the padding is size - 33 - 1 spaces and the closing brace the
    // last byte, so the reply is valid JSON of exactly size bytes.
    const QByteArray fields = R"({"Key":"uploads/u/a.png","Id":"i")";
    QByteArray body = fields + QByteArray(size - fields.size() - 1, ' ') + '}';
    m_backend->server.enqueue(ScriptedReply::rawJson(200, body));
    // Drops this reference to the large buffer once it is queued.
    body.clear();

    TestSupport::StderrCapture capture;
    auto outcome = awaitTask(upload("u/a.png", UploadSource::fromBytes("abc")));
    const QByteArray log = capture.finish();
    if (size <= BackendClient::maxReplyBodySize) {
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
        QVERIFY2(!log.contains("refused"), log.constData());
    } else {
        QVERIFY2(outcome.errorAs<DecodingError>(), qPrintable(outcome.summary()));
        // This text assumes maxReplyBodySize is 33554432 bytes (32 MiB).
        QVERIFY2(log.contains("stowy: refused a reply of the backend larger than 33554432 bytes"),
                 log.constData());
    }
}

void StorageUploadTest::fileIsStreamedAsInMemoryBody_data()
{
    QTest::addColumn<qsizetype>("size");

    // Sizes from zero up to several MiB, including one that is not a whole number of MiB.
    QTest::newRow("empty file") << qsizetype(0);
    QTest::newRow("3 bytes") << qsizetype(3);
    QTest::newRow("1 MiB and 7 bytes") << qsizetype(1024 * 1024 + 7);
    QTest::newRow("6 MiB") << qsizetype(6 * 1024 * 1024);
}

void StorageUploadTest::fileIsStreamedAsInMemoryBody()
{
    QFETCH(qsizetype, size);
    const QByteArray bytes = randomBytes(size);
    const QString path = writeFile(bytes);
    QVERIFY(!path.isEmpty());
    const auto fromFile = UploadSource::openFile(path);
    QVERIFY(fromFile);
    // The source reports the size of the file as it was written.
    QCOMPARE(fromFile->size(), size);

    m_backend->server.enqueue(uploaded());
    m_backend->server.enqueue(uploaded());
    // The same bytes are uploaded once from the file and once from memory; both requests must
    // carry the same form.
    QVERIFY(awaitTask(upload("u/a.png", *fromFile)).succeeded());
    QVERIFY(awaitTask(upload("u/a.png", UploadSource::fromBytes(bytes))).succeeded());

    for (const RecordedRequest &request : m_backend->server.requests()) {
        // Each request is checked against a body built with its own boundary.
        const QByteArray expected = expectedBody(boundaryOf(request), "a.png", bytes);
        QCOMPARE(request.header("Content-Length"), QByteArray::number(expected.size()));
        // QVERIFY rather than QCOMPARE, so a mismatch of several MiB is not printed.
        QVERIFY(request.body == expected);
    }
}

void StorageUploadTest::changedFileFailsTheUpload_data()
{
    QTest::addColumn<std::function<void(QFile &)>>("change");
    // A recording still being written, or a file saved over in place: either way the bytes read
    // may not be one version of the file, nor all of it.
    QTest::newRow("grown") << std::function<void(QFile &)>([](QFile &file) {
        // Appending 50 KiB changes the size.
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(randomBytes(50 * 1024)), 50 * 1024);
    });
    QTest::newRow("rewritten, same size") << std::function<void(QFile &)>([](QFile &file) {
        // ReadWrite without truncation overwrites the first 1024 bytes, so the size stays the same
        // and only the content and the time change.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(QByteArray(1024, 'y')), 1024);
        // File times are coarser than this test is quick: the rewrite gets a time of its own.
        QVERIFY(file.flush());
        // Setting the time an hour back makes it differ from the time seen when the source was
        // opened.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    });
}

// A file sent in one request (it is no larger than one request takes) that changed after it
// was opened is not stored: its request never ends.
void StorageUploadTest::changedFileFailsTheUpload()
{
    QFETCH(std::function<void(QFile &)>, change);
    // 100 KiB, sent in one request.
    const QString path = writeFile(randomBytes(100 * 1024));
    const auto source = UploadSource::openFile(path);
    QVERIFY(source);
    {
        // The file is closed at the end of the block, before the upload starts.
        QFile file(path);
        change(file);
    }

    m_backend->server.enqueue(uploaded());
    auto outcome = awaitTask(upload("u/a.png", *source));
    const auto error = outcome.errorAs<UploadSourceError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->description(), UploadSource::changedText());
    ScriptedHttpServer &server = m_backend->server;
    // The request is abandoned with part of its body: nothing completes on the server.
    QVERIFY(server.waitForAbandonedRequests(1));
    QVERIFY(server.requests().isEmpty());
    QVERIFY(server.abandonedRequests().at(0).bodySize < 100 * 1024);
}

void StorageUploadTest::shrinkingFileFailsTheUpload()
{
    TestSupport::TaskOutcome<UploadedObject> outcome;
    uploadInterrupted(
        [](const QString &path) {
            // Cut to 1000 bytes while the first piece is still being sent.
            QFile::resize(path, 1000); // another program truncates the file
        },
        outcome);
    const auto error = outcome.errorAs<UploadSourceError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->description(), "The file got shorter while it was being uploaded.");
    // The upload cannot be finished with the bytes it has: it is ended.
    QVERIFY(bodyWasCutShort(true));
}

// Uploads go out through another HTTP stack than every other request; the server cannot tell
// them apart by the fields every request carries, and an upload adds no field of its own stack.
void StorageUploadTest::uploadCarriesTheFieldsOfEveryRequest()
{
    // The insert is answered with 201, the upload after it with a normal upload reply.
    m_backend->server.enqueue(ScriptedReply::empty(201));
    m_backend->server.enqueue(uploaded());
    const QJsonObject row{{"id", "1"}};
    QVERIFY(awaitTask(m_backend->client->insertRow("items", row)).succeeded());
    QVERIFY(awaitTask(upload("u/a.png", UploadSource::fromBytes("abc"))).succeeded());

    const RecordedRequest insert = m_backend->server.requests().at(0);
    const RecordedRequest stored = m_backend->server.requests().at(1);
    QCOMPARE(stored.method, insert.method);
    // The fields the insert got beyond those insertRow sets itself; they must include the key, the
    // authorization and the client info.
    const QMap<QByteArray, QByteArray> common
        = commonFields(insert, DatabaseRequests::insertRow("items", row));
    QVERIFY(common.contains("apikey"));
    QVERIFY(common.contains("authorization"));
    QVERIFY(common.contains("x-client-info"));
    // The upload carries exactly the same common fields, with nothing extra from its own stack.
    QCOMPARE(commonFields(stored,
                          StorageRequests::uploadObject("uploads", "u/a.png",
                                                        UploadSource::fromBytes("abc"), "image/png",
                                                        "3600", false)),
             common);
}

// The client going away cancels an upload under way: the connection is closed with the body
// half sent, nothing is stored, and the upload ends as cancelled.
void StorageUploadTest::clientGoneMidUploadAbortsIt()
{
    TestSupport::TaskOutcome<UploadedObject> outcome;
    // Resetting the client while the body is paused cancels the upload.
    uploadInterrupted([this](const QString &) { m_backend->client.reset(); }, outcome);
    const auto error = outcome.errorAs<TransportError>();
    QVERIFY2(error, qPrintable(outcome.summary()));
    QCOMPARE(error->failure(), TransportFailure::Cancelled);
    // false: a cancelled upload is not ended with a DELETE.
    QVERIFY(bodyWasCutShort(false));
}

void StorageUploadTest::uploadTakesTheProxyOfOtherRequests_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::newRow("http_proxy") << QByteArray("http_proxy");
    // Qt reads it too; libcurl alone would not.
    QTest::newRow("HTTP_PROXY") << QByteArray("HTTP_PROXY");
}

// The proxy is Qt's choice for both stacks: with a proxy variable naming the scripted server,
// an insert and an upload to a host that does not even resolve both reach it as proxy requests.
void StorageUploadTest::uploadTakesTheProxyOfOtherRequests()
{
    QFETCH(QByteArray, variable);
    // The proxy variable names the scripted server; the guard unsets it when the test ends.
    qputenv(variable.constData(), m_backend->server.url().toEncoded());
    const auto restore = qScopeGuard([&] { qunsetenv(variable.constData()); });
    // A ".invalid" host never resolves, so both requests can reach the server only through the
    // proxy.
    const auto client = m_backend->makeClient(QUrl(QStringLiteral("http://backend.invalid")));
    m_backend->server.enqueue(ScriptedReply::empty(201));
    m_backend->server.enqueue(uploaded());

    auto insert = awaitTask(client->insertRow("items", QJsonObject{{"id", "1"}}));
    QVERIFY2(insert.succeeded(), qPrintable(insert.summary()));
    auto stored = awaitTask(client->uploadObject(
        "uploads", "u/a.png", UploadSource::fromBytes("abc"), "image/png", "3600", false));
    QVERIFY2(stored.succeeded(), qPrintable(stored.summary()));
    const QList<RecordedRequest> requests = m_backend->server.requests();
    QCOMPARE(requests.size(), 2);
    // Proxy requests carry the full URL as their target, not just the path.
    QCOMPARE(requests.at(0).target, "http://backend.invalid/rest/v1/items");
    QCOMPARE(requests.at(1).target, "http://backend.invalid/storage/v1/object/uploads/u/a.png");
}

void StorageUploadTest::removeObject_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("fails");
    QTest::newRow("deleted") << ScriptedReply::json(
        200, QJsonObject{{"message", "Successfully deleted"}})
                             << true << false;
    // A 400 whose body says "404" is not a failure; it reports that nothing was removed.
    QTest::newRow("missing counts as gone") << ScriptedReply::json(
        400,
        QJsonObject{{"statusCode", "404"}, {"error", "not_found"}, {"message", "Object not found"}})
                                            << false << false;
    // A 400 whose body says "403" fails the removal.
    QTest::newRow("refused is an error")
        << ScriptedReply::json(400,
                               QJsonObject{{"statusCode", "403"},
                                           {"error", "Unauthorized"},
                                           {"message", "invalid signature"}})
        << false << true;
}

void StorageUploadTest::removeObject()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(bool, removed);
    QFETCH(bool, fails);
    m_backend->server.enqueue(reply);

    // The leading and doubled slashes are collapsed in the target, as for uploads.
    auto outcome = awaitTask(m_backend->client->removeObject("uploads", "/u1//a.png"));
    QCOMPARE(outcome.failed(), fails);
    // The value is read only when the removal did not fail.
    if (!fails)
        QCOMPARE(outcome.value(), removed);
    const RecordedRequest request = m_backend->server.requests().at(0);
    QCOMPARE(request.method, "DELETE");
    QCOMPARE(request.target, "/storage/v1/object/uploads/u1/a.png");
    // A removal sends no body.
    QVERIFY(request.body.isEmpty());
}

QTEST_GUILESS_MAIN(StorageUploadTest)
#include "tst_storageupload.moc"

/*
 * Tests StowyClient against a ScriptedHttpServer that stands in for the backend: backendAnswer
 * answers each path the way a working backend does, and single tests swap in their own responder
 * to refuse, delay or reshape one kind of request. makeClient builds an AuthManager aimed at that
 * server, waits for its startup and, if asked, signs in through /auth/v1/verify, then creates the
 * StowyClient and records how many requests came before. sent() slices the server's log from that
 * point, and purpose/purposes turn each request into a "METHOD purpose" string, so most tests
 * compare the exact order of requests a save made. Each test row gets a fresh server, network
 * manager and temporary folder from init, and cleanup destroys them in dependency order.
 */
#include "accounts/AuthManager.h"
#include "accounts/WebAuthSession.h"
#include "backend/BackendErrors.h"
#include "backend/SecureStorage.h"
#include "backend/StorageRequests.h"
#include "saving/FileExtension.h"
#include "saving/FileReadError.h"
#include "saving/StowyClient.h"
#include "saving/StowyError.h"
#include "support/AwaitTask.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace TestSupport;
using namespace std::chrono_literals;
using OptionalText = std::optional<QString>;

namespace {

// The server sends the id in capitals; the client writes it in lower case.
const QString sentUserId = QStringLiteral("8D0FD2B3-9CA7-4D9E-A95F-9E13DDED323E");
// Every path and row field the tests expect uses this lower-case form, so a client that kept the
// server's capitals would fail the comparisons of the user's folder and of user_id.
const QString userId = sentUserId.toLower();
const QString projectId = QStringLiteral("5f2c39a1-0a4e-4c55-9f0e-3b1d6c2e7a10");
const QByteArray accessToken = "access-1";
const QByteArray pngBytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");

// One path serves both steps of a large upload: the POST that creates it goes to this exact path,
// and each PATCH piece goes to it with "/1" added, as the Location header below tells the client.
const QByteArray resumablePath = "/storage/v1/upload/resumable";
// The item the save procedures answer they made.
const QString linkItemId = QStringLiteral("3a1f7c52-88d4-4b0e-9d6e-5c2b1a0f9e47");

// Answers the way a working backend does.
ScriptedReply backendAnswer(const RecordedRequest &request)
{
    // Answers depend on the path only, never on the method, which is why a resumable creation and
    // its pieces are told apart by exact match versus prefix.
    const QByteArray path = request.path();
    if (path == "/auth/v1/settings")
        return ScriptedReply::json(200, QJsonObject{{"external", QJsonObject{}}});
    if (path == "/auth/v1/verify")
        return ScriptedReply::json(200, tokenReply(sentUserId, QString::fromLatin1(accessToken)));
    if (path == "/auth/v1/logout")
        return ScriptedReply::empty(204);
    if (path.startsWith("/storage/v1/object/uploads/")) {
        // The Key keeps the bucket, because only "/storage/v1/object/" is cut: a target of
        // "/storage/v1/object/uploads/<folder>/<name>.png" answers Key
        // "uploads/<folder>/<name>.png".
        const QString key = QString::fromUtf8(path.mid(int(qstrlen("/storage/v1/object/"))));
        return ScriptedReply::json(
            200, QJsonObject{{"Key", key}, {"Id", "0b9c3a4e-7d15-4a51-9c8e-2f6d0e1b5a77"}});
    }
    // Large files: a resumable upload that keeps every piece it is sent.
    if (path == resumablePath)
        return ScriptedReply::empty(201).withHeader("Location",
                                                    "http://127.0.0.1" + resumablePath + "/1");
    // The new offset is whatever offset the client announced plus the bytes it sent: a piece sent
    // at offset 0 with 4 bytes gets "Upload-Offset: 4" back.
    if (path.startsWith(resumablePath + '/')) {
        const qint64 offset = request.header("Upload-Offset").toLongLong() + request.bodySize;
        return ScriptedReply::empty(204).withHeader("Upload-Offset", QByteArray::number(offset));
    }
    // Both row inserts succeed with 201 and no body.
    if (path == "/rest/v1/items" || path == "/rest/v1/project_items")
        return ScriptedReply::empty(201);
    // Every procedure answers the JSON string of linkItemId, which is why successful link saves
    // expect that id.
    if (path.startsWith("/rest/v1/rpc/"))
        return ScriptedReply::rawJson(200, '"' + linkItemId.toLatin1() + '"');
    // Any other path gets a 404 with a message, so a request the client should not make surfaces
    // as a failed save.
    return ScriptedReply::json(404, QJsonObject{{"message", "not found"}});
}

// What a request was for: "upload", "resumable", "items", "project_items" or
// "rpc/<procedure>".
QString purpose(const RecordedRequest &request)
{
    // Decoded to QString for the "upload" prefix test and for the cut at the end; the resumable
    // test uses the raw bytes.
    const QString path = QString::fromUtf8(request.path());
    if (path.startsWith(QLatin1String("/storage/v1/object/uploads/")))
        return QStringLiteral("upload");
    // Prefix match, so both the creating POST and every PATCH piece count as "resumable".
    if (request.path().startsWith(resumablePath))
        return QStringLiteral("resumable");
    // Everything else is named by the part after "/rest/v1/": "/rest/v1/rpc/save_item" gives
    // "rpc/save_item" and "/rest/v1/items" gives "items".
    return path.mid(int(qstrlen("/rest/v1/")));
}

// Gives, for example, {"POST upload", "POST items"} for a small picture saved without a project.
QStringList purposes(const QList<RecordedRequest> &requests)
{
    // An empty list means no request at all reached the server, which the refusal tests check.
    QStringList list;
    for (const RecordedRequest &request : requests)
        list.append(QString::fromLatin1(request.method) + u' ' + purpose(request));
    return list;
}

// Anchored at both ends and matched against the full request target, so a query string or an
// upper-case letter in the object's UUID makes it fail; capture 1 is the user's folder, 2 the
// object's UUID and 3 the extension.
const QRegularExpression objectTarget(QStringLiteral(
    "^/storage/v1/object/uploads/([0-9a-f-]{36})/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
    "[0-9a-f]{4}-[0-9a-f]{12})\\.(.+)$"));
// Used on the row id, which must be a whole UUID in lower case and nothing more.
const QRegularExpression
    lowerCaseUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// The multipart body of an upload of bytes as objectName, byte for byte.
QByteArray uploadBody(const QByteArray &boundary, const QString &objectName,
                      const QString &contentType, const QByteArray &bytes)
{
    // Two parts in this order: a "cacheControl" field holding 3600, then the file under an empty
    // field name with objectName as its filename and its own Content-Type. Tests compare bodies
    // byte for byte, so any change to part order, CRLFs or the closing boundary fails them.
    return "--" + boundary + "\r\n"
        + "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n" + "--" + boundary
        + "\r\n" + "Content-Disposition: form-data; name=\"\"; filename=\"" + objectName.toUtf8()
        + "\"\r\n" + "Content-Type: " + contentType.toUtf8() + "\r\n\r\n" + bytes + "\r\n--"
        + boundary + "--\r\n";
}

// A temporary file of size bytes that takes no room on disk.
void makeSparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    // QVERIFY returns from this helper only, not from the calling test, which then carries on with
    // a missing or short file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Growing an empty file with resize writes no data, so the file reads back as zeros of the
    // requested length.
    QVERIFY(file.resize(size));
}

// Opens the writing end of a named pipe if a reader still waits on it after a while, so that a
// save stuck on the pipe fails the test instead of hanging it.
class PipeWatchdog
{
public:
    // The thread starts while m_thread is being constructed; because m_thread is declared after
    // the mutex, the condition variable and both flags, those already exist when the lambda first
    // touches them.
    explicit PipeWatchdog(QByteArray path)
        : m_thread([this, path = std::move(path)] {
            // The path is moved into the lambda so the thread owns its copy for as long as it
            // runs.
            std::unique_lock lock(m_mutex);
            // Returns early when stop() set m_finished within five seconds; the predicate form
            // also copes with spurious wake-ups and with a stop() that came before the wait began.
            if (m_done.wait_for(lock, 5s, [this] { return m_finished; }))
                return;
            // On a FIFO, a non-blocking open for writing fails when nobody has the reading end
            // open, so this succeeds only while some reader, here the save, is blocked opening the
            // pipe.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            // Opening and closing a writer lets the blocked reader's open return and its read see
            // end of file, so the save can finish and the test can report the stall.
            if (fd >= 0) {
                // Written while the lock is still held, since wait_for reacquired it before
                // returning.
                m_fired = true;
                ::close(fd);
            }
        })
    {
    }
    // Stopping in the destructor joins the thread even when a QVERIFY leaves the test early.
    ~PipeWatchdog() { stop(); }

    // Whether the watchdog had to open the pipe.
    bool stop()
    {
        {
            // Setting the flag under the mutex means the waiting thread cannot check it between
            // its predicate test and going back to sleep and so miss it.
            std::lock_guard lock(m_mutex);
            // m_finished only ever goes from false to true, so repeated calls to stop() are
            // harmless.
            m_finished = true;
        }
        m_done.notify_all();
        // The thread is joined at most once; a second stop(), such as the one in the destructor,
        // finds it no longer joinable.
        if (m_thread.joinable())
            m_thread.join();
        // Read after the join, so the thread's write is complete and visible.
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace

// Each *_data slot fills the rows for the slot of the same name; QTest runs init before and
// cleanup after every row, so each row starts with a fresh server and client.
class StowyClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Creates the per-row server, network manager and temporary folder; the client itself is made
    // by makeClient inside each test.
    void init();
    // Tears down everything init and makeClient created, in the order the objects depend on each
    // other.
    void cleanup();

    void uploadSendsObjectThenRows_data();
    void uploadSendsObjectThenRows();
    void storedNameAndRow_data();
    void storedNameAndRow();
    void savesFileAsItIsRead_data();
    void savesFileAsItIsRead();
    void fileExtension_data();
    void fileExtension();
    void checksBeforeSending_data();
    void checksBeforeSending();
    void sizeLimitOfFiles_data();
    void sizeLimitOfFiles();
    void unreadableFiles_data();
    void unreadableFiles();
    void failedRequestStopsTheSave_data();
    void failedRequestStopsTheSave();
    void signOutBetweenItems();
    void clientGoneWhileUploading();
    void saveLink_data();
    void saveLink();
    void saveLinkWithoutLink_data();
    void saveLinkWithoutLink();
    void linkItemIsKnown_data();
    void linkItemIsKnown();
    void repeatedLinkSave_data();
    void repeatedLinkSave();

private:
    // A client whose auth manager is signed in (or not); false when that could not be done.
    bool makeClient(bool signedIn = true);
    // Requests after sign-in, in order of arrival.
    QList<RecordedRequest> sent() const { return m_server->requests().mid(m_baseline); }
    // The body of the first "items" request among requests (empty when there is none).
    QJsonObject itemsRow(const QList<RecordedRequest> &requests) const;

    // Owned here and torn down last but one in cleanup, after the network manager and everything
    // that talks to it.
    std::unique_ptr<ScriptedHttpServer> m_server;
    // Shared by every request the auth manager makes, so it has to outlive the manager.
    std::unique_ptr<QNetworkAccessManager> m_network;
    // The client is built on a raw pointer to this manager, so the manager has to outlive the
    // client.
    std::unique_ptr<AuthManager> m_auth;
    // Reset early by clientGoneWhileUploading, so a test can find it null.
    std::unique_ptr<StowyClient> m_client;
    // A new temporary folder for each row; it and everything the row wrote into it go in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Count of requests logged before the part a test checks; set after sign-in and moved again by
    // signOutBetweenItems after its logout.
    qsizetype m_baseline = 0;
};

void StowyClientTest::init()
{
    // A fresh server per row, so request logs and responders never carry over from one row to the
    // next.
    m_server = std::make_unique<ScriptedHttpServer>();
    // The default responder; tests that need refusals or other shapes replace it after makeClient.
    m_server->setResponder(backendAnswer);
    m_network = std::make_unique<QNetworkAccessManager>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void StowyClientTest::cleanup()
{
    // The client holds a raw pointer to the auth manager and the manager uses the network manager,
    // so each is destroyed before what it points to.
    m_client.reset();
    m_auth.reset();
    m_network.reset();
    m_server.reset();
    m_dir.reset();
}

bool StowyClientTest::makeClient(bool signedIn)
{
    // The auth manager talks only to the scripted server, with a publishable key and a callback
    // URL of the app's own scheme.
    AuthManager::Settings settings{m_server->url(), QStringLiteral("sb_publishable_test"),
                                   QUrl(QStringLiteral("stowy://login-callback"))};
    // The web session is given a callback that reports success for any URL it is asked to open.
    m_auth = std::make_unique<AuthManager>(
        m_network.get(), settings, nullptr,
        std::make_unique<WebAuthSession>([](const QUrl &) { return true; }));
    // Startup has to finish before a sign-in is attempted; when it fails, makeClient gives false
    // and the caller's QVERIFY stops the test.
    if (!awaitTask(m_auth->startupFinished()).succeeded())
        return false;
    if (signedIn) {
        // The scripted /auth/v1/verify answers a token for sentUserId with access token "access-1"
        // whatever code is sent.
        const auto outcome = awaitTask(
            m_auth->verify(QStringLiteral("ann@example.com"), QStringLiteral("123456")));
        // Both the outcome and isSignedIn are checked, so a verify that succeeds without leaving a
        // session still counts as a failed sign-in.
        if (!outcome.succeeded() || !m_auth->isSignedIn()) {
            // The manager's own error text goes to the log to show why sign-in failed.
            qWarning("sign-in failed: %s", qPrintable(m_auth->lastErrorText()));
            return false;
        }
    }
    // Made only after sign-in, so the client starts with the session in place.
    m_client = std::make_unique<StowyClient>(m_auth.get());
    // Everything logged so far belongs to startup and sign-in, which sent() then leaves out.
    m_baseline = m_server->requests().size();
    return true;
}

QJsonObject StowyClientTest::itemsRow(const QList<RecordedRequest> &requests) const
{
    // Returns the first items request only, so a later GET items would not be mistaken for the
    // row.
    for (const RecordedRequest &request : requests) {
        if (purpose(request) == QLatin1String("items"))
            return request.jsonBody();
    }
    // An empty object makes the field comparisons that follow fail with empty strings rather than
    // crash.
    return QJsonObject();
}

void StowyClientTest::uploadSendsObjectThenRows_data()
{
    QTest::addColumn<OptionalText>("project");
    QTest::addColumn<QStringList>("expected");

    // Without a project the save ends after the row; with one it files the new item through a
    // third request.
    QTest::newRow("pasted image") << OptionalText() << QStringList{"POST upload", "POST items"};
    QTest::newRow("pasted image onto a project")
        << OptionalText(projectId)
        << QStringList{"POST upload", "POST items", "POST project_items"};
}

void StowyClientTest::uploadSendsObjectThenRows()
{
    QFETCH(OptionalText, project);
    QFETCH(QStringList, expected);
    QVERIFY(makeClient());

    // The media type is derived from the same name and MIME type that are passed to upload.
    const auto outcome = awaitTask(m_client->upload(
        pngBytes, QStringLiteral("image.png"),
        MediaType::of(QStringLiteral("image.png"), QStringLiteral("image/png")), project));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    const QList<RecordedRequest> requests = sent();
    QCOMPARE(purposes(requests), expected);

    // The object: the user's folder, a new lower-case UUID and the extension.
    const RecordedRequest &upload = requests.at(0);
    // The match runs on the full target, so any query string added to the object URL would fail
    // it.
    const QRegularExpressionMatch target = objectTarget.match(QString::fromUtf8(upload.target));
    QVERIFY2(target.hasMatch(), upload.target.constData());
    // The folder is the user's id in lower case, although the server sent it in capitals.
    QCOMPARE(target.captured(1), userId);
    QCOMPARE(target.captured(3), QStringLiteral("png"));
    // The row's storage path drops the "uploads/" bucket that the object URL carries.
    const QString objectPath = userId + u'/' + target.captured(2) + QStringLiteral(".png");
    // Every request carries the signed-in session's access token as a bearer.
    QCOMPARE(upload.header("Authorization"), "Bearer " + accessToken);
    // With x-upsert false the upload cannot overwrite an object that already has the name.
    QCOMPARE(upload.header("x-upsert"), QByteArray("false"));
    QCOMPARE(upload.header("Cache-Control"), QByteArray("max-age=3600"));
    const QByteArray contentType = upload.header("Content-Type");
    QVERIFY(contentType.startsWith("multipart/form-data; boundary="));
    // The boundary is read back from the header so the expected body can be rebuilt with it.
    const QByteArray boundary = contentType.mid(int(qstrlen("multipart/form-data; boundary=")));
    // Byte for byte, the object's name inside the body is its UUID and extension without the
    // folder.
    QCOMPARE(upload.body,
             uploadBody(boundary, target.captured(2) + QStringLiteral(".png"),
                        QStringLiteral("image/png"), pngBytes));

    // The row, with every field.
    const QJsonObject row = requests.at(1).jsonBody();
    // The row id is generated by the client and must be a full lower-case UUID.
    QVERIFY2(lowerCaseUuid.match(row.value("id").toString()).hasMatch(),
             qPrintable(row.value("id").toString()));
    // The id is copied from the row itself since it is random, so this checks that no other field
    // is missing or extra.
    QCOMPARE(row,
             (QJsonObject{{"id", row.value("id")},
                          {"user_id", userId},
                          {"kind", "image"},
                          {"storage_path", objectPath},
                          {"mime_type", "image/png"},
                          {"title", "image.png"},
                          {"status", "enriched"}}));
    // The row's id and the object's UUID are generated separately and must differ.
    QVERIFY(row.value("id").toString() != target.captured(2));

    if (project) {
        // The filing links the row just made, by its id, to the project, with the signed-in user
        // as the one who added it.
        QCOMPARE(requests.at(2).jsonBody(),
                 (QJsonObject{{"project_id", *project},
                              {"item_id", row.value("id")},
                              {"added_by", userId}}));
        // The filing request carries the same bearer token as the upload.
        QCOMPARE(requests.at(2).header("Authorization"), "Bearer " + accessToken);
    }
}

void StowyClientTest::storedNameAndRow_data()
{
    // Each row gives the input name and MIME type followed by the extension, kind and title the
    // stored object and its row should end with.
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");

    // The extension comes from the name when its last piece passes the rules, and from the MIME
    // type otherwise; the title keeps the name as given.
    QTest::newRow("six characters after the dot: from the MIME type") << "clip.abcdef"
                                                                      << "video/mp4"
                                                                      << "mp4"
                                                                      << "video"
                                                                      << "clip.abcdef";
    QTest::newRow("non-alphanumeric piece: from the MIME type") << "shot.p-g"
                                                                << "image/png"
                                                                << "png"
                                                                << "image"
                                                                << "shot.p-g";
    // A MIME type the client has no extension for gives its last piece, here "x-custom".
    QTest::newRow("unknown MIME type: its last piece") << "clip.abcdef"
                                                       << "video/x-custom"
                                                       << "x-custom"
                                                       << "video"
                                                       << "clip.abcdef";
    QTest::newRow("word and a dot: the word") << "photo."
                                              << "image/jpeg"
                                              << "photo"
                                              << "image"
                                              << "photo.";
    // An empty name gets the title "Image" or "Video" according to the kind.
    QTest::newRow("empty image name") << ""
                                      << "image/png"
                                      << "png"
                                      << "image"
                                      << "Image";
    QTest::newRow("empty video name") << ""
                                      << "video/quicktime"
                                      << "mov"
                                      << "video"
                                      << "Video";
    // Kind and extension come out in lower case, while the row's mime_type and the upload's
    // Content-Type keep the capitals as given, which the comparisons below check.
    QTest::newRow("MIME type in capitals kept") << "shot"
                                                << "IMAGE/PNG"
                                                << "png"
                                                << "image"
                                                << "shot";
}

void StowyClientTest::storedNameAndRow()
{
    QFETCH(QString, filename);
    QFETCH(QString, mimeType);
    QFETCH(QString, extension);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QVERIFY(makeClient());

    // No project, so only the upload and the row are expected.
    const auto outcome = awaitTask(
        m_client->upload(pngBytes, filename, MediaType::of(filename, mimeType), std::nullopt));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    const QList<RecordedRequest> requests = sent();
    QCOMPARE(purposes(requests), (QStringList{"POST upload", "POST items"}));

    const QRegularExpressionMatch target
        = objectTarget.match(QString::fromUtf8(requests.at(0).target));
    QVERIFY2(target.hasMatch(), requests.at(0).target.constData());
    QCOMPARE(target.captured(3), extension);
    // The file part's Content-Type carries the MIME type exactly as passed in.
    QVERIFY(requests.at(0).body.contains("\r\nContent-Type: " + mimeType.toUtf8() + "\r\n"));

    const QJsonObject row = itemsRow(requests);
    QCOMPARE(row.value("kind").toString(), kind);
    QCOMPARE(row.value("title").toString(), title);
    QCOMPARE(row.value("mime_type").toString(), mimeType);
    // Folder, object UUID and extension together make the row's storage path.
    QCOMPARE(row.value("storage_path").toString(),
             userId + u'/' + target.captured(2) + u'.' + extension);
}

void StowyClientTest::savesFileAsItIsRead_data()
{
    // Each row gives a file name and the extension, MIME type and kind saveFile should derive from
    // it alone.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("kind");

    QTest::newRow("Clip.MOV") << "Clip.MOV"
                              << "mov"
                              << "video/quicktime"
                              << "video";
    QTest::newRow("photo.jpeg") << "photo.jpeg"
                                << "jpeg"
                                << "image/jpeg"
                                << "image";
    // The longest name a file can have here: 255 bytes.
    QTest::newRow("name of 255 bytes") << QString(251, u'n') + QStringLiteral(".png") << "png"
                                       << "image/png"
                                       << "image";
}

void StowyClientTest::savesFileAsItIsRead()
{
    // Only a URL and a project reach saveFile; the MIME type and kind come from the file.
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QFETCH(QString, mimeType);
    QFETCH(QString, kind);
    QVERIFY(makeClient());

    // The file goes under its own name in the row's temporary folder.
    const QString path = m_dir->filePath(name);
    QByteArray contents;
    // The index is multiplied by 7 and kept as one byte, so the 100000 bytes vary and a dropped,
    // repeated or reordered block of them would change the body.
    for (int i = 0; i < 100000; ++i)
        contents.append(char(i * 7));
    {
        QFile file(path);
        // A failed open ends this row before anything is saved.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The whole buffer must be written before the file is closed and handed to saveFile.
        QCOMPARE(file.write(contents), contents.size());
    }

    const auto outcome
        = awaitTask(m_client->saveFile(QUrl::fromLocalFile(path), OptionalText(projectId)));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    const QList<RecordedRequest> requests = sent();
    // Saved with a project, so the filing follows the row.
    QCOMPARE(purposes(requests), (QStringList{"POST upload", "POST items", "POST project_items"}));

    const QRegularExpressionMatch target
        = objectTarget.match(QString::fromUtf8(requests.at(0).target));
    QVERIFY2(target.hasMatch(), requests.at(0).target.constData());
    QCOMPARE(target.captured(3), extension);
    // The boundary is the part of the Content-Type after its last '='.
    const QByteArray boundary = requests.at(0).header("Content-Type").split('=').last();
    // The upload body has to hold exactly the bytes written to disk, under the UUID and derived
    // extension.
    QCOMPARE(requests.at(0).body,
             uploadBody(boundary, target.captured(2) + u'.' + extension, mimeType, contents));

    const QJsonObject row = itemsRow(requests);
    QCOMPARE(row.value("kind").toString(), kind);
    QCOMPARE(row.value("mime_type").toString(), mimeType);
    // The title is the file's name as it is on disk, extension included, even for a name of 255
    // bytes.
    QCOMPARE(row.value("title").toString(), name);
}

void StowyClientTest::fileExtension_data()
{
    // Each row gives a name, a MIME type and the extension fileExtension should pick from them.
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<QString>("expected");

    // A name's extension is used in lower case when it is one to five letters or digits; otherwise
    // the MIME type decides, so the six-character, non-alphanumeric and blank rows get "png" or
    // "jpg".
    QTest::newRow("name's extension, lower-cased") << "Clip.MOV"
                                                   << "video/quicktime"
                                                   << "mov";
    QTest::newRow("five characters") << "a.abcde"
                                     << "image/png"
                                     << "abcde";
    QTest::newRow("six characters") << "a.abcdef"
                                    << "image/png"
                                    << "png";
    QTest::newRow("digits count") << "a.mp4"
                                  << "video/quicktime"
                                  << "mp4";
    QTest::newRow("non-alphanumeric") << "a.jp_g"
                                      << "image/jpeg"
                                      << "jpg";
    QTest::newRow("blank inside") << "a.p g"
                                  << "image/png"
                                  << "png";
    // Letters beyond ASCII count and are lower-cased too, giving "äöü".
    QTest::newRow("letters beyond ASCII") << "bild.ÄÖÜ"
                                          << "image/png"
                                          << "äöü";
    // The combining accent counts with the letter it follows, so the extension keeps five letters,
    // stays under the limit and is kept as it is.
    QTest::newRow("accent as a combining mark is one letter")
        << QStringLiteral("a.jpe\u0301g") << "image/jpeg" << QStringLiteral("jpe\u0301g");
    // The letter outside the basic plane takes two UTF-16 units yet counts as one letter, so the
    // extension "\U0001D400x" is kept.
    QTest::newRow("letter outside the basic plane")
        << QStringLiteral("a.\U0001D400x") << "image/png" << QStringLiteral("\U0001D400x");
    QTest::newRow("emoji is no letter") << QStringLiteral("a.\U0001F600") << "image/png"
                                        << "png";
    // A name that ends in a dot gives the word before the dot.
    QTest::newRow("word and a dot") << "photo."
                                    << "image/png"
                                    << "photo";
    // Dots alone leave no piece, so the MIME type decides.
    QTest::newRow("dots only") << "..."
                               << "image/gif"
                               << "gif";
    // A leading dot still marks an extension: ".png" keeps png although the MIME type says jpeg.
    QTest::newRow("leading dot") << ".png"
                                 << "image/jpeg"
                                 << "png";
    // A name without a dot has no extension, even when the whole name looks like one.
    QTest::newRow("no dot: from the MIME type") << "png"
                                                << "image/jpeg"
                                                << "jpg";
    QTest::newRow("empty name") << ""
                                << "video/quicktime"
                                << "mov";
    // Capitals in the MIME type are ignored when its extension is looked up.
    QTest::newRow("MIME type in capitals") << ""
                                           << "IMAGE/PNG"
                                           << "png";
    QTest::newRow("unknown MIME type") << ""
                                       << "video/x-custom"
                                       << "x-custom";
    QTest::newRow("unknown MIME type in capitals") << ""
                                                   << "Video/X-Custom"
                                                   << "x-custom";
    // A trailing slash is skipped and the last non-empty piece is taken.
    QTest::newRow("MIME type with trailing slash") << ""
                                                   << "video/x-custom/"
                                                   << "x-custom";
    // With neither an extension nor a MIME type piece left, the fallback is "bin".
    QTest::newRow("MIME type of slashes only") << ""
                                               << "//"
                                               << "bin";
    QTest::newRow("no MIME type") << ""
                                  << ""
                                  << "bin";
}

void StowyClientTest::fileExtension()
{
    QFETCH(QString, filename);
    QFETCH(QString, mimeType);
    QFETCH(QString, expected);

    // The leading :: reaches the free function, which this slot of the same name would otherwise
    // hide.
    QCOMPARE(::fileExtension(filename, mimeType), expected);
}

void StowyClientTest::checksBeforeSending_data()
{
    // Each row pairs whether the client is signed in, the size of the bytes and their MIME type
    // with the error the upload must give before any request.
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<StowyError::Code>("expected");

    // One byte above the limit, the smallest size that must be refused.
    const qint64 overLimit = StowyClient::uploadLimitBytes + 1;
    // The order of checks is session, then size, then type: each row fails more than one check and
    // expects the first of them.
    QTest::newRow("no session before size and type")
        << false << overLimit << "application/pdf" << StowyError::Code::notSignedIn;
    QTest::newRow("no session") << false << qint64(3) << "image/png"
                                << StowyError::Code::notSignedIn;
    QTest::newRow("size before type")
        << true << overLimit << "application/pdf" << StowyError::Code::tooLarge;
    QTest::newRow("one byte over the limit")
        << true << overLimit << "image/png" << StowyError::Code::tooLarge;
    QTest::newRow("document") << true << qint64(3) << "application/pdf"
                              << StowyError::Code::unsupported;
    QTest::newRow("text") << true << qint64(3) << "text/plain" << StowyError::Code::unsupported;
    // An empty MIME type and a bare "image" with no slash are both refused as unsupported.
    QTest::newRow("no MIME type") << true << qint64(3) << "" << StowyError::Code::unsupported;
    QTest::newRow("image without a slash")
        << true << qint64(3) << "image" << StowyError::Code::unsupported;
}

void StowyClientTest::checksBeforeSending()
{
    QFETCH(bool, signedIn);
    QFETCH(qint64, size);
    QFETCH(QString, mimeType);
    QFETCH(StowyError::Code, expected);
    QVERIFY(makeClient(signedIn));

    // Allocates the full number of bytes in memory, so the over-limit rows hold one byte more than
    // uploadLimitBytes.
    const auto outcome = awaitTask(m_client->upload(QByteArray(size, 'x'), QStringLiteral("x"),
                                                    MediaType::of(QStringLiteral("x"), mimeType),
                                                    OptionalText(projectId)));
    // Both the error code and its user-facing description must match.
    QCOMPARE(outcome.errorAs<StowyError>(), std::optional(StowyError(expected)));
    QCOMPARE(outcome.errorDescription(), StowyError(expected).description());
    // All of these checks come before the first request.
    QCOMPARE(purposes(sent()), QStringList());
}

void StowyClientTest::sizeLimitOfFiles_data()
{
    // Each row gives a file size on disk and whether saveFile should accept it.
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("saved");

    // 60 MiB, that is 62,914,560 bytes, which this row expects to be refused.
    QTest::newRow("60 MB image") << qint64(60) * 1024 * 1024 << false;
    QTest::newRow("one byte over the limit") << StowyClient::uploadLimitBytes + 1 << false;
    // A file of exactly uploadLimitBytes is still accepted.
    QTest::newRow("exactly the limit") << StowyClient::uploadLimitBytes << true;
}

void StowyClientTest::sizeLimitOfFiles()
{
    QFETCH(qint64, size);
    QFETCH(bool, saved);
    QVERIFY(makeClient());
    // Bodies are not kept to spare memory, but their sizes still are, as bodySize, which the byte
    // count below uses.
    m_server->setRecordBodies(false);
    const QString path = m_dir->filePath(QStringLiteral("big.png"));
    // A sparse file of the row's size, so even the limit-sized row takes no real disk space.
    makeSparseFile(path, size);

    // No project, so a successful save ends with the items row.
    const auto outcome = awaitTask(m_client->saveFile(QUrl::fromLocalFile(path), std::nullopt));
    if (!saved) {
        QCOMPARE(outcome.errorAs<StowyError>(),
                 std::optional(StowyError(StowyError::Code::tooLarge)));
        QCOMPARE(purposes(sent()), QStringList());
        return;
    }
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    // A file this large goes up in pieces of a resumable upload, every byte once.
    const QList<RecordedRequest> requests = sent();
    // Ceiling division: a size of 10 with pieces of 4 gives (10 + 3) / 4 = 3 pieces.
    const qint64 pieces
        = (size + StorageRequests::resumableChunkBytes - 1) / StorageRequests::resumableChunkBytes;
    // A resumable save has no "POST upload": one POST creates the upload, one PATCH goes per
    // piece, and the row follows.
    QStringList expected{"POST resumable"};
    for (qint64 piece = 0; piece < pieces; ++piece)
        expected.append(QStringLiteral("PATCH resumable"));
    expected.append(QStringLiteral("POST items"));
    QCOMPARE(purposes(requests), expected);
    qint64 sentBytes = 0;
    // The PATCH bodies together must add up to the file's size, so no byte is sent twice or left
    // out.
    for (const RecordedRequest &request : requests) {
        if (request.method == "PATCH")
            sentBytes += request.bodySize;
    }
    QCOMPARE(sentBytes, size);
}

void StowyClientTest::unreadableFiles_data()
{
    // Each setup is "<kind> <name>": the first word picks how unreadableFiles prepares the path
    // and the rest is the file's name.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("description");

    QTest::newRow("named pipe") << "fifo a.png" << true
                                << "Couldn't read \"a.png\": it is a named pipe, not a file.";
    QTest::newRow("symbolic link to /dev/zero")
        << "link-to-zero b.png" << true << "Couldn't read \"b.png\": it is a device, not a file.";
    QTest::newRow("folder") << "folder c.jpg" << true
                            << "Couldn't read \"c.jpg\": it is a folder, not a file.";
    // Signed out and given a folder, the save still reports the folder, so the file is checked
    // before the session.
    QTest::newRow("reading error wins over a missing session")
        << "folder c.jpg" << false << "Couldn't read \"c.jpg\": it is a folder, not a file.";
    QTest::newRow("socket") << "socket e.png" << true
                            << "Couldn't read \"e.png\": it is a socket, not a file.";
    QTest::newRow("file that vanished")
        << "vanished d.png" << true << "Couldn't read \"d.png\" (No such file or directory).";
    QTest::newRow("symbolic link to nothing")
        << "dangling f.png" << true << "Couldn't read \"f.png\" (No such file or directory).";
    // The invalid byte shows as U+FFFD in the description.
    QTest::newRow("name that is not UTF-8")
        << QStringLiteral("latin1 caf\u00e9.png") << true
        << QStringLiteral("Couldn't read \"caf\uFFFD.png\": its name is not valid UTF-8 text.");
    // 252 letters plus ".png" make 256 bytes, one over the 255 a name may have here.
    const QString tooLong = QString(252, u'n') + QStringLiteral(".png");
    QTest::newRow("name longer than 255 bytes")
        << "file " + tooLong << true << "Couldn't read \"" + tooLong + "\" (File name too long).";
    // For a web URL the name is the whole URL, and the description names its last path segment.
    QTest::newRow("web URL") << "web https://example.com/g.png" << true
                             << "Couldn't read \"g.png\": it is not a local file.";
}

void StowyClientTest::unreadableFiles()
{
    QFETCH(QString, setup);
    QFETCH(bool, signedIn);
    QFETCH(QString, description);
    QVERIFY(makeClient(signedIn));

    // Everything after the first blank is the name, so a URL with no blanks stays whole.
    const QString kind = setup.section(u' ', 0, 0);
    const QString name = setup.section(u' ', 1);
    const QString path = m_dir->filePath(name);
    const QByteArray nativePath = QFile::encodeName(path);
    // Replaced below for the Latin-1 and web rows, which need URLs fromLocalFile cannot make.
    QUrl url = QUrl::fromLocalFile(path);
    // Declared outside the branches so the socket keeps listening until the save has finished.
    QLocalServer socket;
    std::unique_ptr<PipeWatchdog> watchdog;
    // A name that is not UTF-8 is beyond QDir, so the temporary folder could not remove it.
    QByteArray rawPath;
    // Runs on every way out of the test, including a failing QVERIFY.
    const auto removeRaw = qScopeGuard([&rawPath] {
        if (!rawPath.isEmpty())
            ::unlink(rawPath.constData());
    });
    if (kind == QLatin1String("fifo")) {
        // The watchdog is started only once the pipe exists, so it can unblock a save that opens
        // it.
        QCOMPARE(::mkfifo(nativePath.constData(), 0600), 0);
        watchdog = std::make_unique<PipeWatchdog>(nativePath);
    } else if (kind == QLatin1String("link-to-zero")) {
        // /dev/zero never ends, so a save that read it as a file would not finish.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("folder")) {
        // The folder carries a picture-like name, so only its type can make it unreadable.
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    } else if (kind == QLatin1String("socket")) {
        // Listening creates a socket file at the path.
        QVERIFY(socket.listen(path));
    } else if (kind == QLatin1String("vanished")) {
        // Created and removed at once, leaving a path that no longer exists.
        makeSparseFile(path, 10);
        QVERIFY(QFile::remove(path));
    } else if (kind == QLatin1String("dangling")) {
        // The link points at a file that is never made, so it dangles.
        QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("nothing.png")), path));
    } else if (kind == QLatin1String("latin1")) {
        // A real file whose name is the Latin-1 bytes of name.
        rawPath = QFile::encodeName(m_dir->path()) + '/' + name.toLatin1();
        // Made with the raw bytes through open, since the name cannot pass through QFile's
        // encoding.
        const int fd = ::open(rawPath.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        // Percent-encoding everything but '/' keeps the invalid byte in the URL as it is, with the
        // path's structure intact.
        url = QUrl::fromEncoded("file://" + rawPath.toPercentEncoding("/"));
    } else if (kind == QLatin1String("web")) {
        // A web URL is not a local file and must be refused before any request.
        url = QUrl(name);
    }

    // Ten seconds to finish, longer than the watchdog's five, so a save blocked on the pipe is
    // freed by the watchdog before this wait gives up.
    const auto outcome = awaitTask(m_client->saveFile(url, OptionalText(projectId)), 10s);
    if (watchdog)
        QVERIFY2(!watchdog->stop(), "the save waited for a writer of the named pipe");
    // A reading error, not a StowyError, even for the signed-out row.
    QVERIFY2(outcome.errorAs<FileReadError>(), qPrintable(outcome.summary()));
    QCOMPARE(outcome.errorDescription(), description);
    // No request is made for an unreadable file.
    QCOMPARE(purposes(sent()), QStringList());
}

void StowyClientTest::failedRequestStopsTheSave_data()
{
    // Each row names the one purpose to refuse, the reply it gets, the description the client
    // should give, and the requests expected up to and including the refused one.
    QTest::addColumn<QString>("failing");
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("upload refused")
        << "upload"
        << ScriptedReply::json(
               400,
               QJsonObject{{"statusCode", "413"},
                           {"error", "Payload too large"},
                           {"message", "The object exceeded the maximum allowed size"}})
        << "The object exceeded the maximum allowed size" << QStringList{"POST upload"};
    QTest::newRow("items refused: object stays, no filing")
        << "items"
        << ScriptedReply::json(409,
                               QJsonObject{{"code", "23505"},
                                           {"message", "duplicate key value"},
                                           {"details", QJsonValue::Null},
                                           {"hint", QJsonValue::Null}})
        << "duplicate key value" << QStringList{"POST upload", "POST items"};
    // A plain-text refusal is described by its status and body.
    QTest::newRow("filing refused")
        << "project_items" << ScriptedReply::text(502, "Bad gateway")
        << "Status Code: 502 Body: Bad gateway"
        << QStringList{"POST upload", "POST items", "POST project_items"};
}

void StowyClientTest::failedRequestStopsTheSave()
{
    QFETCH(QString, failing);
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, description);
    QFETCH(QStringList, expected);
    QVERIFY(makeClient());
    // Captured by value, so the responder keeps working after the fetched row data goes out of
    // scope.
    m_server->setResponder([failing, reply](const RecordedRequest &request) {
        // Only the request of the chosen purpose is refused; all the others are answered as usual.
        return purpose(request) == failing ? reply : backendAnswer(request);
    });

    const auto outcome = awaitTask(
        m_client->upload(pngBytes, QStringLiteral("image.png"),
                         MediaType::of(QStringLiteral("image.png"), QStringLiteral("image/png")),
                         OptionalText(projectId)));
    // A refusal by the server is a BackendError, carrying the server's message where its JSON
    // gives one.
    QVERIFY2(outcome.errorAs<BackendError>(), qPrintable(outcome.summary()));
    QCOMPARE(outcome.errorAs<BackendError>()->description(), description);
    // Nothing is retried or undone.
    QCOMPARE(purposes(sent()), expected);
}

void StowyClientTest::signOutBetweenItems()
{
    // Signs in and saves once, so the second attempt runs on a client that has worked before.
    QVERIFY(makeClient());
    QVERIFY(awaitTask(m_client->upload(
                          pngBytes, QStringLiteral("image.png"),
                          MediaType::of(QStringLiteral("image.png"), QStringLiteral("image/png")),
                          std::nullopt))
                .succeeded());
    // The logout goes through the same auth manager the client was built on.
    QVERIFY(awaitTask(m_auth->logOut()).succeeded());
    QVERIFY(!m_auth->isSignedIn());
    // Moved past the first save and the logout request, so only what follows is checked.
    m_baseline = m_server->requests().size();

    const auto outcome = awaitTask(m_client->upload(
        pngBytes, QStringLiteral("image.png"),
        MediaType::of(QStringLiteral("image.png"), QStringLiteral("image/png")), std::nullopt));
    // The client notices the lost session before sending anything.
    QCOMPARE(outcome.errorAs<StowyError>(),
             std::optional(StowyError(StowyError::Code::notSignedIn)));
    QCOMPARE(purposes(sent()), QStringList());
}

void StowyClientTest::clientGoneWhileUploading()
{
    QVERIFY(makeClient());
    // The upload's answer is held back 300 ms so the client can be destroyed while the request is
    // still open.
    m_server->setResponder([](const RecordedRequest &request) {
        ScriptedReply reply = backendAnswer(request);
        if (purpose(request) == QLatin1String("upload"))
            reply.after(300ms);
        return reply;
    });
    // Runs on every request the server receives, and the first of them is the upload, so the
    // client is gone before the server answers.
    connect(m_server.get(), &ScriptedHttpServer::requestReceived, this,
            [this] { m_client.reset(); });

    // The task outlives the client, so its outcome can still be read after the client is
    // destroyed.
    const auto outcome = awaitTask(
        m_client->upload(pngBytes, QStringLiteral("image.png"),
                         MediaType::of(QStringLiteral("image.png"), QStringLiteral("image/png")),
                         OptionalText(projectId)));
    // Confirms the client really was destroyed during the save.
    QVERIFY(!m_client);
    QVERIFY2(outcome.errorAs<TransportError>(), qPrintable(outcome.summary()));
    // The outcome is a transport error of kind Cancelled rather than a server refusal.
    QCOMPARE(outcome.errorAs<TransportError>()->failure(), TransportFailure::Cancelled);
    // The row and the filing are never sent once the client is gone.
    QCOMPARE(purposes(sent()), QStringList{"POST upload"});
}

void StowyClientTest::saveLink_data()
{
    // Each row gives the pasted text, an optional project, the procedure expected and its exact
    // arguments.
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptionalText>("project");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QJsonObject>("arguments");

    // Surrounding blanks are trimmed; p_url keeps the link otherwise as given, while the canonical
    // URL drops tracking query items and the fragment.
    QTest::newRow("link with blanks around")
        << " https://www.instagram.com/p/abc/?utm_source=ig&igsh=1#top \n"
        << OptionalText() << "rpc/save_item"
        << QJsonObject{{"p_url", "https://www.instagram.com/p/abc/?utm_source=ig&igsh=1#top"},
                       {"p_canonical_url", "https://www.instagram.com/p/abc/"},
                       {"p_platform", "instagram"},
                       {"p_text", ""}};
    // Only the first link in the text is saved.
    QTest::newRow("two links: the first")
        << "look https://youtu.be/x1?si=aa and https://x.com/b/status/1" << OptionalText()
        << "rpc/save_item"
        << QJsonObject{{"p_url", "https://youtu.be/x1?si=aa"},
                       {"p_canonical_url", "https://youtu.be/x1"},
                       {"p_platform", "youtube"},
                       {"p_text", ""}};
    // With a project the other procedure is called and gets p_project; a plain query item such as
    // id=3 stays in the canonical URL.
    QTest::newRow("with a project")
        << "https://example.com/a?id=3&fbclid=z" << OptionalText(projectId)
        << "rpc/save_item_to_project"
        << QJsonObject{{"p_url", "https://example.com/a?id=3&fbclid=z"},
                       {"p_canonical_url", "https://example.com/a?id=3"},
                       {"p_platform", "web"},
                       {"p_text", ""},
                       {"p_project", projectId}};
}

void StowyClientTest::saveLink()
{
    QFETCH(QString, text);
    QFETCH(OptionalText, project);
    QFETCH(QString, procedure);
    QFETCH(QJsonObject, arguments);
    QVERIFY(makeClient());

    // No options are given, so the procedure is called once and its reply names the item.
    const auto outcome = awaitTask(m_client->saveLink(text, project));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    // The value is the id from the procedure's answer.
    QCOMPARE(outcome.value(), linkItemId);
    const QList<RecordedRequest> requests = sent();
    // A link save is a single procedure call, with no upload or row insert.
    QCOMPARE(purposes(requests), QStringList{"POST " + procedure});
    QCOMPARE(requests.at(0).jsonBody(), arguments);
    // The procedure call carries the session's bearer token like any other request.
    QCOMPARE(requests.at(0).header("Authorization"), "Bearer " + accessToken);
}

void StowyClientTest::saveLinkWithoutLink_data()
{
    QTest::addColumn<QString>("text");

    // Each row is text in which the client must find no link it accepts.
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << " \n\t";
    QTest::newRow("words only") << "nothing to see here";
    // A link in capitals inside a text is not recognised.
    QTest::newRow("upper-case scheme inside a text") << "see HTTPS://example.com/a";
    // Only http and https links count.
    QTest::newRow("other scheme") << "ftp://example.com/file";
}

void StowyClientTest::saveLinkWithoutLink()
{
    QFETCH(QString, text);
    QVERIFY(makeClient());

    const auto outcome = awaitTask(m_client->saveLink(text, OptionalText(projectId)));
    // Refused before any request, with the invalidURL error and its fixed description.
    QCOMPARE(outcome.errorAs<StowyError>(),
             std::optional(StowyError(StowyError::Code::invalidURL)));
    QCOMPARE(outcome.errorDescription(), QStringLiteral("That doesn't look like a valid link."));
    QCOMPARE(purposes(sent()), QStringList());
}

namespace {

// Items of one link as the database lists them, each made at a time on the server's clock.
QJsonArray linkItemRows(const QList<QPair<QString, QDateTime>> &made)
{
    // Each pair of id and creation time becomes one row with "id" and "created_at".
    QJsonArray rows;
    // Kept in the order given.
    for (const auto &[id, createdAt] : made) {
        // As PostgreSQL writes a timestamptz: microseconds and an offset.
        rows.append(QJsonObject{
            {"id", id},
            {"created_at", createdAt.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "417+00:00"}});
    }
    // An array as the items endpoint would return it.
    return rows;
}

QByteArray httpDate(const QDateTime &time)
{
    // The C locale keeps day and month names in English whatever the machine's locale, as the Date
    // header of HTTP needs.
    return QLocale::c().toString(time.toUTC(), "ddd, dd MMM yyyy HH:mm:ss 'GMT'").toLatin1();
}

// The item this save made, the one a look-up should find.
const QString ownItem = QStringLiteral("0c9d2e61-4b7a-4f3e-8a15-7e6d5c4b3a21");
// An item of the same link made 20 seconds before the first call.
const QString earlierItem = QStringLiteral("e1f0a9b8-c7d6-4e5f-9a4b-3c2d1e0f9a8b");
// An item made by another save, which a look-up must pass over.
const QString othersItem = QStringLiteral("9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");

} // namespace

// The item a link save made is the one its reply names; a reply that names none (or not as an
// id) is followed by a look at the link's items made since the call, by the server's clock: here
// an hour ahead of ours, so that an item made 20 seconds before the call (by another program)
// would pass for one made after it on ours.
void StowyClientTest::linkItemIsKnown_data()
{
    // Each row gives the procedure's raw reply, the item id the save should report and the
    // requests it should make.
    QTest::addColumn<QByteArray>("procedureReply");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("requests");

    const QStringList callOnly{"POST rpc/save_item"};
    const QStringList callAndLookUp{"POST rpc/save_item", "GET items"};
    const QByteArray id = linkItemId.toLatin1();
    QTest::newRow("a JSON string") << QByteArray('"' + id + '"') << linkItemId << callOnly;
    // An id in capitals is reported in lower case.
    QTest::newRow("in capitals") << QByteArray('"' + id.toUpper() + '"') << linkItemId << callOnly;
    QTest::newRow("an object") << QByteArray(R"({"id":")" + id + R"("})") << linkItemId << callOnly;
    QTest::newRow("an array of rows")
        << QByteArray(R"([{"id":")" + id + R"(","title":"x"}])") << linkItemId << callOnly;
    // An empty reply, answered as 204, leads to a look-up of the link's items.
    QTest::newRow("nothing") << QByteArray() << ownItem << callAndLookUp;
    QTest::newRow("null") << QByteArray("null") << ownItem << callAndLookUp;
    // A string that is not an id also leads to a look-up.
    QTest::newRow("not an id") << QByteArray(R"("1 or 1=1")") << ownItem << callAndLookUp;
}

void StowyClientTest::linkItemIsKnown()
{
    QFETCH(QByteArray, procedureReply);
    QFETCH(QString, item);
    QFETCH(QStringList, requests);
    QVERIFY(makeClient());

    // The server's clock, an hour ahead of ours, sent to the client only through the Date header
    // of the items reply.
    const QDateTime serverNow = QDateTime::currentDateTimeUtc().addSecs(3600);
    const ScriptedReply procedure = procedureReply.isEmpty()
        ? ScriptedReply::empty(204)
        : ScriptedReply::rawJson(200, procedureReply);
    // By the server's clock the own item is 150 ms after the call and the other 20 seconds before;
    // by ours both look more than 59 minutes later, so only the header tells them apart.
    ScriptedReply items = ScriptedReply::json(
        200,
        linkItemRows({{ownItem, serverNow.addMSecs(150)}, {othersItem, serverNow.addSecs(-20)}}));
    items.withHeader("Date", httpDate(serverNow));
    // Procedure calls get the row's reply and the items look-up gets the rows; everything else
    // goes to backendAnswer.
    m_server->setResponder([procedure, items](const RecordedRequest &request) {
        if (request.path().startsWith("/rest/v1/rpc/"))
            return procedure;
        return request.path() == "/rest/v1/items" ? items : backendAnswer(request);
    });

    // A first save with no project.
    const auto outcome = awaitTask(m_client->saveLink("https://example.com/article", {}));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    // The look-up rows pick ownItem.
    QCOMPARE(outcome.value(), item);
    // The look-up happens only when the reply names no id.
    QCOMPARE(purposes(sent()), requests);
}

// A repeated save takes the oldest item of the link made since its first attempt that no other
// save is known by, and files it where it was aimed (a filing there already counts); when there
// is none, it calls the procedure again.
void StowyClientTest::repeatedLinkSave_data()
{
    // Each row gives the rows a look-up finds, a project, the answer to filing, and the item and
    // requests the repeated save should end with.
    QTest::addColumn<QJsonArray>("items");
    QTest::addColumn<OptionalText>("project");
    QTest::addColumn<ScriptedReply>("filingReply");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QStringList>("requests");

    // Separate from the time the test itself takes, so each offset below is measured from a moment
    // slightly before the save's firstSentAt.
    const QDateTime firstCall = QDateTime::currentDateTimeUtc();
    const QJsonArray otherSaves
        = linkItemRows({{earlierItem, firstCall.addSecs(-20)}, {othersItem, firstCall.addSecs(5)}});
    // Only ownItem is both made after the first call and not known to another save.
    const QJsonArray withOwn = linkItemRows({{earlierItem, firstCall.addSecs(-20)},
                                             {ownItem, firstCall.addMSecs(200)},
                                             {othersItem, firstCall.addSecs(5)}});
    // Without a project the item found is returned right away.
    QTest::newRow("found, no project") << withOwn << OptionalText() << ScriptedReply::empty(201)
                                       << ownItem << QStringList{"GET items"};
    QTest::newRow("found, filed by this save")
        << withOwn << OptionalText(projectId) << ScriptedReply::empty(201) << ownItem
        << QStringList{"GET items", "POST project_items"};
    // A 409 duplicate answer to the filing still counts as filed, and the save succeeds with the
    // item found.
    QTest::newRow("found, filed already")
        << withOwn << OptionalText(projectId)
        << ScriptedReply::json(409,
                               QJsonObject{{"code", "23505"},
                                           {"message", "duplicate key"},
                                           {"details", QJsonValue()},
                                           {"hint", QJsonValue()}})
        << ownItem << QStringList{"GET items", "POST project_items"};
    // The earlier item predates the first call and the other belongs to a known save, so the
    // procedure is called again and its reply names the item.
    QTest::newRow("only other saves' items")
        << otherSaves << OptionalText(projectId) << ScriptedReply::empty(201) << linkItemId
        << QStringList{"GET items", "POST rpc/save_item_to_project"};
}

void StowyClientTest::repeatedLinkSave()
{
    QFETCH(QJsonArray, items);
    QFETCH(OptionalText, project);
    QFETCH(ScriptedReply, filingReply);
    QFETCH(QString, item);
    QFETCH(QStringList, requests);
    QVERIFY(makeClient());

    // Used both as the first attempt's time and as the server's clock in the Date header, so here
    // both clocks agree.
    const QDateTime firstCall = QDateTime::currentDateTimeUtc();
    ScriptedReply rows = ScriptedReply::json(200, items);
    rows.withHeader("Date", httpDate(firstCall));
    // Only the items look-up and the filing are scripted; everything else goes to backendAnswer.
    m_server->setResponder([rows, filingReply](const RecordedRequest &request) {
        if (request.path() == "/rest/v1/items")
            return rows;
        return request.path() == "/rest/v1/project_items" ? filingReply : backendAnswer(request);
    });

    // A repeated save knows when its first attempt went out and which ids other saves already own.
    const auto outcome = awaitTask(m_client->saveLink(
        "https://example.com/article", project,
        {.firstSentAt = firstCall, .repeated = true, .knownItemIds = {othersItem}}));
    QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
    QCOMPARE(outcome.value(), item);
    const QList<RecordedRequest> sentNow = sent();
    QCOMPARE(purposes(sentNow), requests);
    // A filing must link the item found, under the user's id.
    if (requests.last() == "POST project_items") {
        QCOMPARE(sentNow.last().jsonBody(),
                 (QJsonObject{{"project_id", projectId}, {"item_id", item}, {"added_by", userId}}));
    }
}

// Runs without a GUI, since only networking and the event loop are needed.
QTEST_GUILESS_MAIN(StowyClientTest)
#include "tst_stowyclient.moc"

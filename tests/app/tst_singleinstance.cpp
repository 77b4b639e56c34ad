/*
 * Tests the local-socket channel through which a second launch hands its URLs, or a reopen
 * request, to the instance already running. The first two tests start a probe executable twice on
 * the same folder and read what each process prints: "primary", "handed-over", and one "received
 * …" or "reopened …" line per message. The others make SingleInstance objects in process, call
 * claim, and talk to the socket with QLocalSocket. Folder checks require an open, linked or
 * foreign-owned folder to give Alone with no socket, and the cache to stand in when no runtime
 * folder is set. Message tests send one valid save request and several malformed ones, each of
 * which must be refused with a single log line.
 */
#include "handover/SingleInstance.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// saveRequested carries a SaveRequest, so the type is registered for QSignalSpy to record it.
Q_DECLARE_METATYPE(Handover::SaveRequest)

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondStartHandsItsURLsToTheFirst();
    void secondStartWithoutURLsReopensTheFirst_data();
    void secondStartWithoutURLsReopensTheFirst();
    void staleSocketIsReplaced();
    void unsafeFolderIsNotUsed_data();
    void unsafeFolderIsNotUsed();
    void withoutARuntimeFolderTheCacheIsUsed_data();
    void withoutARuntimeFolderTheCacheIsUsed();
    void saveRequestIsAnswered();
    void unreadableMessagesAreRefused_data();
    void unreadableMessagesAreRefused();

private:
    // The probe's path comes from a preprocessor definition.
    static QString probePath() { return QStringLiteral(STOWY_PROBE_PATH); }
    static QString privateDir(const QTemporaryDir &base);
};

// Makes base/run with owner-only permissions, a folder the instance accepts; unsafeFolderIsNotUsed
// builds its folders itself so that they are refused.
QString SingleInstanceTest::privateDir(const QTemporaryDir &base)
{
    const QString path = base.filePath(QStringLiteral("run"));
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void SingleInstanceTest::secondStartHandsItsURLsToTheFirst()
{
    QTemporaryDir base;
    const QString dir = privateDir(base);

    QProcess first;
    first.start(probePath(), {dir});
    QVERIFY(first.waitForStarted());
    // The first process prints "primary" once it has claimed the socket; waiting for that line
    // keeps the second from starting before the socket exists.
    QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine(), 10000);
    QCOMPARE(first.readLine().trimmed(), QByteArray("primary"));

    QProcess second;
    // An escaped space and a fragment check that each URL arrives unchanged and in order.
    second.start(probePath(),
                 {dir, QStringLiteral("stowy://login-callback?code=abc%20d#x"),
                  QStringLiteral("https://example.com/page")});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("handed-over"));

    // The first process is expected to exit by itself with code 0 after handling the handover.
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitCode(), 0);
    const QList<QByteArray> lines = first.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines,
             (QList<QByteArray>{"received stowy://login-callback?code=abc%20d#x",
                                "received https://example.com/page"}));
}

void SingleInstanceTest::secondStartWithoutURLsReopensTheFirst_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QByteArray>("token");

    QTest::newRow("startup notification (X11)")
        << "DESKTOP_STARTUP_ID" << QByteArray("launcher-1234-host-stowy-0_TIME42");
    QTest::newRow("activation token (Wayland)") << "XDG_ACTIVATION_TOKEN" << QByteArray("f00d");
    QTest::newRow("none") << QString() << QByteArray();
}

// Launched again from the app grid or a terminal: the running instance hears of it, with the
// token that lets it bring its window to the front.
void SingleInstanceTest::secondStartWithoutURLsReopensTheFirst()
{
    QFETCH(QString, variable);
    QFETCH(QByteArray, token);
    QTemporaryDir base;
    const QString dir = privateDir(base);
    // Both token variables are removed, so the first process starts with neither and the second
    // gets only the row's variable.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(probePath(), {dir});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(first.canReadLine(), 10000);
    QCOMPARE(first.readLine().trimmed(), QByteArray("primary"));

    QProcess second;
    if (!variable.isEmpty())
        environment.insert(variable, QString::fromLatin1(token));
    second.setProcessEnvironment(environment);
    second.start(probePath(), {dir});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.readAllStandardOutput().trimmed(), QByteArray("handed-over"));

    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitCode(), 0);
    // With no token the expected line is "reopened " trimmed to "reopened".
    QCOMPARE(first.readAllStandardOutput().trimmed(), ("reopened " + token).trimmed());
}

void SingleInstanceTest::staleSocketIsReplaced()
{
    QTemporaryDir base;
    const QString dir = privateDir(base);
    // This instance never claims; it only supplies the socket path, where a plain file stands for
    // a socket left behind.
    SingleInstance left(dir);
    QFile stale(left.socketPath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();

    SingleInstance instance(dir);
    // Claiming over the leftover file must still make this instance primary.
    QCOMPARE(instance.claim({}), SingleInstance::Role::Primary);
}

void SingleInstanceTest::unsafeFolderIsNotUsed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("open to others") << "open";
    QTest::newRow("a link to a private folder") << "link";
    // Changing a folder's owner needs root, so this row is added only when the test runs as root.
    if (::geteuid() == 0)
        QTest::newRow("owned by another user") << "foreign";
}

void SingleInstanceTest::unsafeFolderIsNotUsed()
{
    QFETCH(QString, kind);
    QTemporaryDir base;
    QString dir = base.filePath(QStringLiteral("run"));
    QVERIFY(QDir().mkpath(dir));
    if (kind == QLatin1String("open")) {
        QFile::setPermissions(dir,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                  | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    } else if (kind == QLatin1String("link")) {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString link = base.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(dir, link));
        dir = link;
    } else {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The test fails unless the owner change succeeds.
        QCOMPARE(::chown(QFile::encodeName(dir).constData(), 65534, 65534), 0);
    }

    SingleInstance instance(dir);
    // Each unsafe folder gives Alone, and no socket file may appear in it.
    QCOMPARE(instance.claim({QUrl(QStringLiteral("stowy://login-callback?code=1"))}),
             SingleInstance::Role::Alone);
    QVERIFY(!QFile::exists(instance.socketPath()));
}

void SingleInstanceTest::withoutARuntimeFolderTheCacheIsUsed_data()
{
    QTest::addColumn<bool>("cacheHomeSet");
    QTest::newRow("XDG_CACHE_HOME") << true;
    QTest::newRow("~/.cache") << false;
}

// Without a runtime folder the socket goes into the user's own cache, made owner-only; never
// into a folder that other users can write to, where one of them could take its name first.
void SingleInstanceTest::withoutARuntimeFolderTheCacheIsUsed()
{
    QFETCH(bool, cacheHomeSet);
    QTemporaryDir base;
    // The scope guard puts the three variables back when the test returns, also after a failed
    // check.
    const QByteArray saved[]
        = {qgetenv("XDG_RUNTIME_DIR"), qgetenv("XDG_CACHE_HOME"), qgetenv("HOME")};
    const auto restore = qScopeGuard([&saved] {
        qputenv("XDG_RUNTIME_DIR", saved[0]);
        qputenv("XDG_CACHE_HOME", saved[1]);
        qputenv("HOME", saved[2]);
    });
    qunsetenv("XDG_RUNTIME_DIR");
    // HOME points into the temporary folder, so a default cache resolves to base/home/.cache.
    qputenv("HOME", QFile::encodeName(base.filePath(QStringLiteral("home"))));
    QString cache = base.filePath(QStringLiteral("home/.cache"));
    if (cacheHomeSet) {
        cache = base.filePath(QStringLiteral("cache"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    } else {
        qunsetenv("XDG_CACHE_HOME");
    }

    // The socket folder is expected directly under the cache folder chosen above.
    const QString dir = SingleInstance::defaultSocketDir();
    QCOMPARE(dir, cache + QStringLiteral("/stowy"));
    SingleInstance instance(dir);
    QCOMPARE(instance.claim({}), SingleInstance::Role::Primary);
    QVERIFY(QFile::exists(instance.socketPath()));
    // Qt reports the User bits for the current user on top of the Owner bits, so they are masked
    // out; what remains must be exactly owner read, write and execute, with nothing for group or
    // others.
    QCOMPARE(QFile::permissions(dir) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A save request keeps its connection open for the answer, which comes back as one line.
void SingleInstanceTest::saveRequestIsAnswered()
{
    QTemporaryDir base;
    SingleInstance instance(privateDir(base));
    QCOMPARE(instance.claim({}), SingleInstance::Role::Primary);
    const Handover::SaveRequest request{
        {DroppedWebURL{QStringLiteral("https://example.com")}}, QStringLiteral("Trips"), true};
    std::optional<Handover::SaveRequest> received;
    // The handler answers through the reply callback with one Waiting item, which the client then
    // reads as a single line.
    connect(&instance, &SingleInstance::saveRequested, this,
            [&received](const Handover::SaveRequest &sent, const Handover::Reply &reply) {
                received = sent;
                reply({{{QStringLiteral("https://example.com"),
                         Handover::ItemOutcome::Result::Waiting,
                         {}}},
                       {},
                       false});
            });

    QLocalSocket sender;
    sender.connectToServer(instance.socketPath());
    QVERIFY(sender.waitForConnected(5000));
    sender.write(Handover::encode(request));
    QTRY_VERIFY(sender.canReadLine());
    QVERIFY(received == std::optional(request));
    const auto reply = Handover::decodeReply(sender.readLine());
    QVERIFY(reply);
    QCOMPARE(reply->items.size(), 1);
    QCOMPARE(reply->items.constFirst().result, Handover::ItemOutcome::Result::Waiting);
    // The instance closes the connection once it has answered.
    QTRY_COMPARE(sender.state(), QLocalSocket::UnconnectedState);
}

void SingleInstanceTest::unreadableMessagesAreRefused_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("why");

    QTest::newRow("URL lines") << QByteArray("stowy://login-callback?code=1\n") << "not JSON";
    QTest::newRow("an unknown type") << QByteArray(R"({"type":"run","command":"rm -rf ~"})"
                                                   "\n")
                                     << "no request type";
    QTest::newRow("a relative path to save")
        << QByteArray(R"({"type":"save","items":["../.ssh/id_rsa"]})"
                      "\n")
        << "\"items\" holds something that is no URL";
    QTest::newRow("no end of line")
        << QByteArray(R"({"type":"open","urls":[]})") << "it ended before its line break";
    // Bigger than maxMessageSize and with no newline, so it has to be refused by its size, since
    // no line end ever comes.
    QTest::newRow("oversized, no end of line")
        << QByteArray(Handover::maxMessageSize + 1024, 'a') << "larger than 8388608 bytes";
}

// A message that does not read is refused with one log line, nothing comes of it, and the
// channel goes on taking messages.
void SingleInstanceTest::unreadableMessagesAreRefused()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, why);
    QTemporaryDir base;
    SingleInstance instance(privateDir(base));
    QCOMPARE(instance.claim({}), SingleInstance::Role::Primary);
    QSignalSpy opened(&instance, &SingleInstance::urlsReceived);
    QSignalSpy reopened(&instance, &SingleInstance::reopened);
    QSignalSpy saves(&instance, &SingleInstance::saveRequested);

    TestSupport::StderrCapture capture;
    {
        QLocalSocket sender;
        sender.connectToServer(instance.socketPath());
        QVERIFY(sender.waitForConnected(5000));
        sender.write(message);
        // For the rows with no line break the client closes its end so the message ends; for the
        // others the instance is expected to close the connection.
        if (why.contains(QLatin1String("line break"))) {
            QTRY_COMPARE(sender.bytesToWrite(), 0);
            sender.disconnectFromServer();
        }
        // The long timeout leaves room for the oversized row.
        QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, 20000);
    }
    // A short wait lets the log line reach the capture before it is read.
    QTest::qWait(50);
    const QStringList logged = QString::fromUtf8(capture.finish()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.constFirst().startsWith(
                 "stowy: refused a message on the single-instance channel: " + why),
             qPrintable(logged.constFirst()));
    QCOMPARE(opened.size() + reopened.size() + saves.size(), 0);

    // The folder is the socket path minus its last segment; a new instance there hands over a URL,
    // which shows the channel still takes messages after a refusal.
    SingleInstance later(instance.socketPath().section(u'/', 0, -2));
    QVERIFY(later.claim({QUrl(QStringLiteral("stowy://login-callback?code=2"))})
            == SingleInstance::Role::HandedOver);
    QTRY_COMPARE(opened.size(), 1);
}

// The channel and its sockets need only a core event loop, so no GUI application is created.
QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"

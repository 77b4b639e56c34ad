/*
 * Runs the dev server as a child process and checks it from outside: its command-line options, the
 * URL it prints, the port file, the signing secret it keeps in its data folder and what its
 * console shows. Each test gets a fresh temporary folder from init. start launches the program and
 * polls its merged output for the "listening on" line. stop terminates the program and demands a
 * clean exit, and cleanup calls stop so a process still running after a test is ended. Requests go
 * through DevServerClient, with signInByCode and readDevSecret from the shared fixture header.
 */
#include "devserver/DevServerFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace DevServerTest;

// The stowy-devserver program itself: its command line, what it prints and what it keeps.
class DevServerProcessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void startsOnAFreePortWithTheBuildsKey();
    void sessionsAndSecretOutliveARestart();
    void badOptionsAreRefused_data();
    void badOptionsAreRefused();
    void existingDataFolderIsMadeOwnerOnly();
    void jwtSecretSources_data();
    void jwtSecretSources();

private:
    // Starts the program with arguments (and environment, when given) and waits for its
    // "listening on" line: its URL.
    QUrl start(const QStringList &arguments, const QProcessEnvironment &environment = {});
    void stop();

    // A new temporary folder for each test, made in init; it and whatever the server wrote there
    // are removed when the next init replaces it or the test object is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    // Everything the current run has printed, stdout and stderr together; cleared by init and by
    // each start, and filled by start's polling and by stop.
    QByteArray m_output;
};

void DevServerProcessTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_output.clear();
}

void DevServerProcessTest::cleanup()
{
    stop();
}

QUrl DevServerProcessTest::start(const QStringList &arguments,
                                 const QProcessEnvironment &environment)
{
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    // Merged so a message on either channel reaches m_output and the listening pattern.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // With no environment given, the child inherits this process's environment; jwtSecretSources
    // passes one so it can control a single variable.
    if (!environment.isEmpty())
        m_process->setProcessEnvironment(environment);
    m_process->start(QStringLiteral(STOWY_DEVSERVER_PATH), arguments);
    // Static, so the pattern is compiled once; \S+ ends the captured URL at the first whitespace,
    // such as the line break.
    static const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
    // qWaitFor polls for up to 10 seconds and its result is dropped: a timeout or an early exit
    // both leave match empty, so captured(1) is empty and the returned QUrl is invalid, which each
    // caller checks.
    QRegularExpressionMatch match;
    (void)QTest::qWaitFor(
        [&] {
            // Output is appended on every poll and the whole log is matched again, so a line split
            // across two reads still matches.
            m_output += m_process->readAll();
            match = listening.match(QString::fromUtf8(m_output));
            // Stopping once the process has exited avoids waiting the full 10 seconds when the
            // program refuses to start.
            return match.hasMatch() || m_process->state() == QProcess::NotRunning;
        },
        10000);
    return QUrl(match.captured(1));
}

void DevServerProcessTest::stop()
{
    // Nothing to do if start was never called or the program already exited, so cleanup may call
    // this after a test that stopped it itself.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // The checks below require the program to handle the termination request and exit normally
    // with code 0; a failed QVERIFY here returns only from stop but still fails the running test.
    m_process->terminate();
    QVERIFY(m_process->waitForFinished(10000));
    QCOMPARE(m_process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process->exitCode(), 0);
    // Collects what was printed during shutdown, so checks made after stop see the complete log.
    m_output += m_process->readAll();
}

void DevServerProcessTest::startsOnAFreePortWithTheBuildsKey()
{
    const QString portFile = m_dir->filePath(QStringLiteral("port"));
    // Port 0 lets the program pick a free port; the chosen port is learned from both the printed
    // URL and the file named by --port-file.
    const QUrl url = start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                            m_dir->filePath(QStringLiteral("data")), QStringLiteral("--seed"),
                            QStringLiteral("--port-file"), portFile});
    QVERIFY2(url.isValid() && url.port() > 0, m_output.constData());
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    QFile written(portFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Trimmed because the file may end in a newline; toInt yields 0 for unreadable text, which
    // never equals the positive port.
    QCOMPARE(written.readAll().trimmed().toInt(), url.port());

    // With no --publishable-key, the build's key is the one expected.
    DevServerClient client(url, QStringLiteral(STOWY_BUILD_PUBLISHABLE_KEY));
    QCOMPARE(client.get(QStringLiteral("/auth/v1/settings")).status, 200);
    DevServerClient stranger(url, QStringLiteral("sb_publishable_another"));
    QCOMPARE(stranger.get(QStringLiteral("/auth/v1/settings")).status, 401);

    // The signing secret is made once, for its owner's eyes only, and never printed.
    QFile secret(m_dir->filePath(QStringLiteral("data/jwt-secret")));
    QVERIFY(secret.open(QIODevice::ReadOnly));
    // ReadUser and WriteUser describe the running user and are masked off, so the comparison holds
    // for whoever runs the test; any group or other bit left set fails it.
    QCOMPARE(secret.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray secretText = secret.readAll().trimmed();
    QVERIFY(secretText.size() >= 32);

    QVERIFY(client
                .post(QStringLiteral("/auth/v1/otp"),
                      {{QStringLiteral("email"), QStringLiteral("demo@example.com")}})
                .status
            == 200);
    // Stopped before the output is checked, so lines written late are in m_output.
    stop();
    // The console shows the sign-in e-mail: that is its job. The secret never appears.
    QVERIFY(m_output.contains("sign-in e-mail to demo@example.com"));
    QVERIFY(m_output.contains("code: "));
    QVERIFY(!m_output.contains(secretText));
}

void DevServerProcessTest::sessionsAndSecretOutliveARestart()
{
    // The same data folder serves both runs, so whatever the second run accepts must come from
    // what the first left there.
    const QStringList arguments {QStringLiteral("--port"), QStringLiteral("0"),
                                QStringLiteral("--data"), m_dir->path()};
    QUrl url = start(arguments);
    DevServerClient client(url, QStringLiteral(STOWY_BUILD_PUBLISHABLE_KEY),
                           readDevSecret(m_dir->path()));
    // The token is made by the first run and checked by the second, so this only passes if the
    // signing secret and the user are read back from the folder.
    const auto user = signInByCode(client, QStringLiteral("restart@example.com"));
    QVERIFY(user);
    stop();

    url = start(arguments);
    QVERIFY2(url.isValid(), m_output.constData());
    // No dev secret here: this client carries only the earlier access token as its bearer.
    DevServerClient again(url, QStringLiteral(STOWY_BUILD_PUBLISHABLE_KEY));
    again.setBearer(user->accessToken);
    const HttpReply reply = again.get(QStringLiteral("/auth/v1/user"));
    QCOMPARE(reply.status, 200);
    // The matching id shows that the user record survived the restart as well as the secret.
    QCOMPARE(reply.object().value(QStringLiteral("id")).toString(), user->id);
}

void DevServerProcessTest::badOptionsAreRefused_data()
{
    // Each row is a command line the program must refuse; the test appends --data itself.
    QTest::addColumn<QStringList>("arguments");

    // 70000 is beyond 65535, the largest TCP port.
    QTest::newRow("port out of range")
        << QStringList {QStringLiteral("--port"), QStringLiteral("70000")};
    QTest::newRow("short secret") << QStringList {QStringLiteral("--jwt-secret"),
                                                 QStringLiteral("short")};
    QTest::newRow("zero token lifetime")
        << QStringList {QStringLiteral("--token-lifetime"), QStringLiteral("0")};
    QTest::newRow("relative redirect URL")
        << QStringList {QStringLiteral("--redirect-url"), QStringLiteral("login-callback")};
    // Both ways of giving the secret at once are refused, although a 40-character secret given
    // alone is accepted, as jwtSecretSources shows.
    QTest::newRow("both secret options")
        << QStringList {QStringLiteral("--jwt-secret"), QString(40, u'x'),
                       QStringLiteral("--jwt-secret-file"), QStringLiteral("/dev/null")};
    QTest::newRow("missing secret file")
        << QStringList {QStringLiteral("--jwt-secret-file"), QStringLiteral("/nonexistent/secret")};
    // Reading /dev/null yields no bytes: the file exists but holds no secret.
    QTest::newRow("empty secret file")
        << QStringList {QStringLiteral("--jwt-secret-file"), QStringLiteral("/dev/null")};
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--frobnicate")};
    QTest::newRow("stray argument") << QStringList {QStringLiteral("serve")};
}

void DevServerProcessTest::badOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(QStringLiteral(STOWY_DEVSERVER_PATH),
                  arguments + QStringList {QStringLiteral("--data"), m_dir->path()});
    // False when the program still runs after 10 seconds or never starts.
    QVERIFY(process.waitForFinished(10000));
    // Exit code 2 marks a refused command line, and the reason must appear on stderr, which this
    // QProcess keeps apart from stdout.
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(!process.readAllStandardError().isEmpty());
    // Nothing was set up.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("jwt-secret"))));
}

void DevServerProcessTest::existingDataFolderIsMadeOwnerOnly()
{
    // As a plain mkdir leaves it: others may list and read it.
    const QString data = m_dir->filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    // Owner read, write and search; group and others read and search.
    QVERIFY(QFile::setPermissions(data,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther));
    QVERIFY2(start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data})
                 .isValid(),
             m_output.constData());
    // The user bits are masked off; only owner read, write and search may remain, so group and
    // other access must have been removed.
    QCOMPARE(QFileInfo(data).permissions()
                 & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The program also creates its dev-secret file inside the folder it restricted.
    QVERIFY(QFile::exists(data + QStringLiteral("/dev-secret")));
}

void DevServerProcessTest::jwtSecretSources_data()
{
    QTest::addColumn<QString>("source"); // "file", "environment" or "option"
    // Whether the console must show the --jwt-secret warning; true only for the option row.
    QTest::addColumn<bool>("warns");

    QTest::newRow("--jwt-secret-file") << "file" << false;
    QTest::newRow("STOWY_DEVSERVER_JWT_SECRET") << "environment" << false;
    QTest::newRow("--jwt-secret") << "option" << true;
}

void DevServerProcessTest::jwtSecretSources()
{
    QFETCH(QString, source);
    QFETCH(bool, warns);

    const QByteArray secret = "a-signing-secret-of-forty-characters-xyz";
    const QString data = m_dir->filePath(QStringLiteral("data"));
    QStringList arguments {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                          data};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed for every row so a value in the test runner's environment cannot take part; only the
    // environment row inserts it again.
    environment.remove(QStringLiteral("STOWY_DEVSERVER_JWT_SECRET"));
    if (source == QLatin1String("file")) {
        QFile file(m_dir->filePath(QStringLiteral("secret")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written with a trailing newline; the signature check below uses the secret without it,
        // so it passes only if the program leaves the newline out of the key.
        file.write(secret + '\n');
        file.close();
        arguments << QStringLiteral("--jwt-secret-file") << file.fileName();
    } else if (source == QLatin1String("environment")) {
        environment.insert(QStringLiteral("STOWY_DEVSERVER_JWT_SECRET"), QString::fromUtf8(secret));
    } else {
        arguments << QStringLiteral("--jwt-secret") << QString::fromUtf8(secret);
    }
    const QUrl url = start(arguments, environment);
    QVERIFY2(url.isValid(), m_output.constData());

    // Access tokens are signed with that secret, and none is made in the data folder.
    DevServerClient client(url, QStringLiteral(STOWY_BUILD_PUBLISHABLE_KEY), readDevSecret(data));
    const auto user = signInByCode(client, QStringLiteral("secret@example.com"));
    QVERIFY(user);
    // A JWT is three base64url parts joined by dots: header, payload and signature.
    const QList<QByteArray> parts = user->accessToken.split('.');
    QCOMPARE(parts.size(), 3);
    // HMAC-SHA256 over "header.payload", keyed with the secret and encoded as unpadded base64url,
    // must equal the signature part, so the supplied secret signs the tokens.
    QCOMPARE(QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], secret,
                                              QCryptographicHash::Sha256)
                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
             parts[2]);
    QVERIFY(!QFile::exists(data + QStringLiteral("/jwt-secret")));

    stop();
    // Exactly one warning for the option row and none for the others, counted in the full log that
    // stop completed.
    QCOMPARE(m_output.count("warning: other users of this machine can read --jwt-secret"),
             warns ? 1 : 0);
    // The secret must not be echoed, whatever source supplied it.
    QVERIFY(!m_output.contains(secret));
}

QTEST_GUILESS_MAIN(DevServerProcessTest)
#include "tst_devserverprocess.moc"

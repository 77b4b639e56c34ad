#include "devserver/DevServerFixture.h"

#include <QFile>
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

private:
    // Starts the program with arguments and waits for its "listening on" line: its URL.
    QUrl start(const QStringList &arguments);
    void stop();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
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

QUrl DevServerProcessTest::start(const QStringList &arguments)
{
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(QStringLiteral(STOWY_DEVSERVER_PATH), arguments);
    static const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
    QRegularExpressionMatch match;
    (void)QTest::qWaitFor(
        [&] {
            m_output += m_process->readAll();
            match = listening.match(QString::fromUtf8(m_output));
            return match.hasMatch() || m_process->state() == QProcess::NotRunning;
        },
        10000);
    return QUrl(match.captured(1));
}

void DevServerProcessTest::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    m_process->terminate();
    QVERIFY(m_process->waitForFinished(10000));
    QCOMPARE(m_process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_process->exitCode(), 0);
    m_output += m_process->readAll();
}

void DevServerProcessTest::startsOnAFreePortWithTheBuildsKey()
{
    const QString portFile = m_dir->filePath(QStringLiteral("port"));
    const QUrl url = start({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                            m_dir->filePath(QStringLiteral("data")), QStringLiteral("--seed"),
                            QStringLiteral("--port-file"), portFile});
    QVERIFY2(url.isValid() && url.port() > 0, m_output.constData());
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    QFile written(portFile);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll().trimmed().toInt(), url.port());

    // With no --publishable-key, the build's key is the one expected.
    DevServerClient client(url, QStringLiteral(STOWY_BUILD_PUBLISHABLE_KEY));
    QCOMPARE(client.get(QStringLiteral("/auth/v1/settings")).status, 200);
    DevServerClient stranger(url, QStringLiteral("sb_publishable_another"));
    QCOMPARE(stranger.get(QStringLiteral("/auth/v1/settings")).status, 401);

    // The signing secret is made once, for its owner's eyes only, and never printed.
    QFile secret(m_dir->filePath(QStringLiteral("data/jwt-secret")));
    QVERIFY(secret.open(QIODevice::ReadOnly));
    QCOMPARE(secret.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray secretText = secret.readAll().trimmed();
    QVERIFY(secretText.size() >= 32);

    QVERIFY(client
                .post(QStringLiteral("/auth/v1/otp"),
                      {{QStringLiteral("email"), QStringLiteral("demo@example.com")}})
                .status
            == 200);
    stop();
    // The console shows the sign-in e-mail: that is its job. The secret never appears.
    QVERIFY(m_output.contains("sign-in e-mail to demo@example.com"));
    QVERIFY(m_output.contains("code: "));
    QVERIFY(!m_output.contains(secretText));
}

void DevServerProcessTest::sessionsAndSecretOutliveARestart()
{
    const QStringList arguments {QStringLiteral("--port"), QStringLiteral("0"),
                                 QStringLiteral("--data"), m_dir->path()};
    QUrl url = start(arguments);
    DevServerClient client(url, QStringLiteral(STOWY_BUILD_PUBLISHABLE_KEY));
    const auto user = signInByCode(client, QStringLiteral("restart@example.com"));
    QVERIFY(user);
    stop();

    url = start(arguments);
    QVERIFY2(url.isValid(), m_output.constData());
    DevServerClient again(url, QStringLiteral(STOWY_BUILD_PUBLISHABLE_KEY));
    again.setBearer(user->accessToken);
    const HttpReply reply = again.get(QStringLiteral("/auth/v1/user"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.object().value(QStringLiteral("id")).toString(), user->id);
}

void DevServerProcessTest::badOptionsAreRefused_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("port out of range")
        << QStringList {QStringLiteral("--port"), QStringLiteral("70000")};
    QTest::newRow("short secret") << QStringList {QStringLiteral("--jwt-secret"),
                                                  QStringLiteral("short")};
    QTest::newRow("zero token lifetime")
        << QStringList {QStringLiteral("--token-lifetime"), QStringLiteral("0")};
    QTest::newRow("relative redirect URL")
        << QStringList {QStringLiteral("--redirect-url"), QStringLiteral("login-callback")};
    QTest::newRow("unknown option") << QStringList {QStringLiteral("--frobnicate")};
    QTest::newRow("stray argument") << QStringList {QStringLiteral("serve")};
}

void DevServerProcessTest::badOptionsAreRefused()
{
    QFETCH(QStringList, arguments);
    QProcess process;
    process.start(QStringLiteral(STOWY_DEVSERVER_PATH),
                  arguments + QStringList {QStringLiteral("--data"), m_dir->path()});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(!process.readAllStandardError().isEmpty());
    // Nothing was set up.
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("jwt-secret"))));
}

QTEST_GUILESS_MAIN(DevServerProcessTest)
#include "tst_devserverprocess.moc"

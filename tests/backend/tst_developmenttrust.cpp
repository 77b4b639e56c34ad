// The development authority is trusted only for a backend on this computer: named for any other
// host, it would vouch for whatever answers there.
#include "backend/DevelopmentTrust.h"
#include "support/TestSupport.h"

#include <QTest>

class DevelopmentTrustTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A host counts as loopback only if it is localhost (in any letter case), an address anywhere
    // in 127/8, or ::1.
    void loopbackHosts_data();
    void loopbackHosts();
    void honouredOnlyForThisComputer_data();
    void honouredOnlyForThisComputer();
};

void DevelopmentTrustTest::loopbackHosts_data()
{
    QTest::addColumn<QUrl>("baseURL");
    QTest::addColumn<bool>("loopback");

    QTest::newRow("hosted project") << QUrl("https://abcdefgh.supabase.co") << false;
    QTest::newRow("own domain") << QUrl("https://api.example.org/base/") << false;
    QTest::newRow("address on the network") << QUrl("https://192.168.1.20:54321") << false;
    // A name that merely begins with a loopback address or with localhost is an ordinary name that
    // can point anywhere.
    QTest::newRow("name starting like loopback") << QUrl("https://127.0.0.1.example.org") << false;
    QTest::newRow("name starting like localhost") << QUrl("https://localhost.example.org") << false;
    // A relative URL has no host at all, so it is not treated as loopback.
    QTest::newRow("no host") << QUrl("/rest/v1") << false;
    QTest::newRow("127.0.0.1") << QUrl("https://127.0.0.1:8443") << true;
    QTest::newRow("elsewhere in 127/8") << QUrl("https://127.3.2.1") << true;
    QTest::newRow("::1") << QUrl("https://[::1]:8443") << true;
    QTest::newRow("localhost") << QUrl("https://LocalHost:8443") << true;
}

void DevelopmentTrustTest::loopbackHosts()
{
    QFETCH(QUrl, baseURL);
    QFETCH(bool, loopback);
    QCOMPARE(DevelopmentTrust::isLoopbackHost(baseURL), loopback);
}

void DevelopmentTrustTest::honouredOnlyForThisComputer_data()
{
    QTest::addColumn<QUrl>("baseURL");
    QTest::addColumn<bool>("honoured");

    QTest::newRow("hosted project") << QUrl("https://abcdefgh.supabase.co") << false;
    QTest::newRow("this computer") << QUrl("https://127.0.0.1:8443") << true;
}

void DevelopmentTrustTest::honouredOnlyForThisComputer()
{
    QFETCH(QUrl, baseURL);
    QFETCH(bool, honoured);
    qputenv(DevelopmentTrust::variableName,
            QByteArray(STOWY_TEST_DATA_DIR) + "/tls/development-ca.pem");
    // The count is taken before the call, so authorities added by earlier rows do not affect the
    // comparison.
    const qsizetype before = DevelopmentTrust::addedAuthorities().size();

    // The capture wraps only applyFromEnvironment, so the log holds nothing but its output.
    TestSupport::StderrCapture capture;
    DevelopmentTrust::applyFromEnvironment(baseURL);
    const QByteArray log = capture.finish();

    QCOMPARE(DevelopmentTrust::addedAuthorities().size(), before + (honoured ? 1 : 0));
    const QByteArray ignored
        = "stowy: STOWY_DEVELOPMENT_CA_FILE is ignored: the backend is not on this computer\n";
    // An honoured authority prints nothing. A refused one prints exactly this single line.
    QCOMPARE(log, honoured ? QByteArray() : ignored);
}

QTEST_GUILESS_MAIN(DevelopmentTrustTest)
#include "tst_developmenttrust.moc"

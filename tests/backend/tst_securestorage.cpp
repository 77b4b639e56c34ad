#include "backend/Pkce.h"
#include "backend/SecureStorage.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QRegularExpression>
#include <QTest>

// Runs twice: with a real Secret Service (gnome-keyring in a private D-Bus session), the
// functions "secretServiceRoundTrip" and "pkcePair"; with no session bus at all,
// "memoryWhenNoSecretService".
class SecureStorageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretServiceRoundTrip();
    void memoryWhenNoSecretService();
    void pkcePair();
};

void SecureStorageTest::secretServiceRoundTrip()
{
    const QString key = QStringLiteral("session-%1").arg(QCoreApplication::applicationPid());
    const QByteArray secret("{\"access_token\":\"a\0b\",\"n\":1}", 27);
    TestSupport::StderrCapture log;
    {
        SecureStorage writer;
        QVERIFY(QCoro::waitFor(writer.write(key, secret)));
        QVERIFY(!writer.isInMemoryOnly());
    }
    // A new object, as after a restart, finds what the first stored.
    SecureStorage reader;
    const SecureStorage::ReadResult found = QCoro::waitFor(reader.read(key));
    QCOMPARE(found.status, SecureStorage::ReadStatus::Found);
    QCOMPARE(found.value, secret);

    QVERIFY(QCoro::waitFor(reader.remove(key)));
    QCOMPARE(QCoro::waitFor(reader.read(key)).status, SecureStorage::ReadStatus::NotFound);
    QVERIFY(QCoro::waitFor(reader.remove(key))); // removing what is gone is fine
    QCOMPARE(log.finish(), QByteArray());
}

void SecureStorageTest::memoryWhenNoSecretService()
{
    TestSupport::StderrCapture log;
    SecureStorage storage;
    // The first read cannot tell whether anything is stored: it fails rather than say "none".
    QCOMPARE(QCoro::waitFor(storage.read(QStringLiteral("k"))).status,
             SecureStorage::ReadStatus::Failed);
    QVERIFY(storage.isInMemoryOnly());
    QCOMPARE(QCoro::waitFor(storage.read(QStringLiteral("k"))).status,
             SecureStorage::ReadStatus::NotFound);
    QVERIFY(QCoro::waitFor(storage.write(QStringLiteral("k"), "token-value")));
    const SecureStorage::ReadResult found = QCoro::waitFor(storage.read(QStringLiteral("k")));
    QCOMPARE(found.status, SecureStorage::ReadStatus::Found);
    QCOMPARE(found.value, QByteArray("token-value"));
    QVERIFY(QCoro::waitFor(storage.remove(QStringLiteral("k"))));

    const QByteArray written = log.finish();
    QCOMPARE(written.count('\n'), 1);
    QVERIFY2(written.startsWith("stowy: secure storage is unavailable"), written.constData());
    QVERIFY(!written.contains("token-value"));
}

void SecureStorageTest::pkcePair()
{
    static const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const PkcePair first = PkcePair::generate();
    const PkcePair second = PkcePair::generate();
    QCOMPARE(first.verifier.size(), 86);
    QCOMPARE(first.challenge.size(), 43);
    QVERIFY(base64Url.match(first.verifier).hasMatch());
    QVERIFY(base64Url.match(first.challenge).hasMatch());
    QCOMPARE(first.method, QStringLiteral("s256"));
    QVERIFY(first.verifier != second.verifier);
    // The challenge of the example verifier of RFC 7636, appendix B.
    QCOMPARE(PkcePair::challengeFor(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

QTEST_GUILESS_MAIN(SecureStorageTest)
#include "tst_securestorage.moc"

#include "backend/Pkce.h"
#include "backend/SecureStorage.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

// Runs twice: with a real Secret Service (gnome-keyring in a private D-Bus session), the
// functions "secretServiceRoundTrip", "changesAfterAFailedWriteReachTheSecretService" and
// "pkcePair"; with no session bus at all,
// "memoryWhenNoSecretService".
class SecureStorageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretServiceRoundTrip();
    void memoryWhenNoSecretService();
    void changesAfterAFailedWriteReachTheSecretService_data();
    void changesAfterAFailedWriteReachTheSecretService();
    void pkcePair();
};

namespace {

const QString secretService = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// Locks the keyring of tests/support/with-keyring.sh: until it is unlocked, every read asks for a
// password prompt, which fails without a display.
bool lockKeyring()
{
    QDBusMessage lock = QDBusMessage::createMethodCall(
        secretService, servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(loginCollection)});
    return QDBusConnection::sessionBus().call(lock).type() == QDBusMessage::ReplyMessage;
}

// Unlocks it again with its password, as gnome-keyring's own unlock dialog would.
bool unlockKeyring()
{
    QDBusMessage open = QDBusMessage::createMethodCall(
        secretService, servicePath, QStringLiteral("org.freedesktop.Secret.Service"),
        QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
        return false;
    QDBusArgument password;
    password.beginStructure();
    password << opened.arguments().at(1).value<QDBusObjectPath>() << QByteArray()
             << qgetenv("STOWY_TEST_KEYRING_PASSWORD") << QStringLiteral("text/plain");
    password.endStructure();
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        secretService, servicePath,
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(loginCollection))
           << QVariant::fromValue(password);
    return QDBusConnection::sessionBus().call(unlock).type() == QDBusMessage::ReplyMessage;
}

} // namespace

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

void SecureStorageTest::changesAfterAFailedWriteReachTheSecretService_data()
{
    QTest::addColumn<bool>("signOut");
    QTest::newRow("a sign-out") << true;
    QTest::newRow("another sign-in") << false;
}

// A keyring locked while the app runs (its unlock prompt dismissed) and unlocked later: the
// session of an earlier run, which this run replaced or signed out of, must not come back at
// the next start.
void SecureStorageTest::changesAfterAFailedWriteReachTheSecretService()
{
    QFETCH(bool, signOut);
    const QString key = QStringLiteral("session-%1").arg(QCoreApplication::applicationPid());
    QVERIFY(QCoro::waitFor(SecureStorage().write(key, "earlier-run")));

    QVERIFY(lockKeyring());
    auto unlockAtExit = qScopeGuard([] { unlockKeyring(); });
    SecureStorage storage;
    QVERIFY(QCoro::waitFor(storage.write(key, "this-run")));
    QVERIFY(storage.isInMemoryOnly());
    QVERIFY(unlockKeyring());
    unlockAtExit.dismiss();

    if (signOut)
        QVERIFY(QCoro::waitFor(storage.remove(key)));
    else
        QVERIFY(QCoro::waitFor(storage.write(key, "this-run-again")));
    // The next start finds nothing (this run's secrets stayed in memory).
    QTRY_COMPARE(QCoro::waitFor(SecureStorage().read(key)).status,
                 SecureStorage::ReadStatus::NotFound);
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

#include "backend/Pkce.h"
#include "backend/SecureStorage.h"
#include "support/Keyring.h"
#include "support/TestSupport.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

// Runs with a real Secret Service (gnome-keyring in a private D-Bus session), and once with no
// session bus at all ("memoryWhenNoSecretService"). The functions that stop the keyring daemon
// run each in a process of their own: the secret service library keeps its session with the
// daemon it first spoke to, and a process that has spoken to one never speaks to the next.
class SecureStorageTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretServiceRoundTrip();
    void memoryWhenNoSecretService();
    void dismissedUnlockKeepsTheRunInMemory();
    void changesAfterAFailedWriteReachTheSecretService_data();
    void changesAfterAFailedWriteReachTheSecretService();
    void keyringThatAnswersLate_data();
    void keyringThatAnswersLate();
    void liveSessionIsCarriedIntoMemory();
    void failedRemovalIsDoneAtTheNextChance();
    void writeEntryOfAnotherProcess();
    void pkcePair();
};

namespace {

// Retry waits that return at once, running then() first when given.
RetryWait waitsThatRun(std::function<void()> then = {})
{
    return [then](std::chrono::milliseconds) -> QCoro::Task<bool> {
        if (then)
            then();
        co_return true;
    };
}

QString testKey()
{
    return QStringLiteral("session-%1").arg(QCoreApplication::applicationPid());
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

// At start-up the keyring is locked and the user dismisses its unlock prompt: the stored entry
// is unknown, not absent, and the run goes on from memory without showing the prompt again.
void SecureStorageTest::dismissedUnlockKeepsTheRunInMemory()
{
    const QString key = testKey();
    const QString verifierKey = key + QLatin1String("-verifier");
    QVERIFY(QCoro::waitFor(SecureStorage().write(key, "earlier-run")));
    TestSupport::DismissingPrompter prompter;
    QVERIFY(prompter.isServing());
    QVERIFY(TestSupport::lockKeyring());
    auto unlockAtExit = qScopeGuard([] { TestSupport::unlockKeyring(); });
    TestSupport::StderrCapture log;
    SecureStorage storage;
    storage.setRetryWait(waitsThatRun());

    QCOMPARE(QCoro::waitFor(storage.read(key)).status, SecureStorage::ReadStatus::Failed);
    QCOMPARE(prompter.prompts(), 1);
    QVERIFY(storage.isInMemoryOnly());
    // A sign-in: a verifier written, then the session, both read back, the verifier removed.
    QVERIFY(QCoro::waitFor(storage.write(verifierKey, "verifier")));
    QVERIFY(QCoro::waitFor(storage.write(key, "this-run")));
    QCOMPARE(QCoro::waitFor(storage.read(verifierKey)).value, QByteArray("verifier"));
    QCOMPARE(QCoro::waitFor(storage.read(key)).value, QByteArray("this-run"));
    QVERIFY(QCoro::waitFor(storage.remove(verifierKey)));
    QCOMPARE(prompter.prompts(), 1);
    QVERIFY(storage.isInMemoryOnly());

    const QByteArray written = log.finish();
    QCOMPARE(written,
             QByteArray("stowy: secure storage is unavailable (the keyring stayed "
                        "locked); the session is kept in memory until the keyring is "
                        "unlocked\n"));
    QVERIFY(TestSupport::unlockKeyring());
    unlockAtExit.dismiss();
    QCoro::waitFor(SecureStorage().remove(key));
}

void SecureStorageTest::changesAfterAFailedWriteReachTheSecretService_data()
{
    QTest::addColumn<bool>("signOut");
    QTest::addColumn<QByteArray>("nextStart"); // empty: nothing stored
    QTest::newRow("a sign-out") << true << QByteArray();
    QTest::newRow("another sign-in") << false << QByteArray("this-run-again");
}

// A keyring locked while the app runs (its unlock prompt dismissed) and unlocked later by the
// user: the session of an earlier run, which this run replaced or signed out of, must not come
// back at the next start; the next write reaches the secret service again, with no prompt.
void SecureStorageTest::changesAfterAFailedWriteReachTheSecretService()
{
    QFETCH(bool, signOut);
    QFETCH(QByteArray, nextStart);
    const QString key = testKey();
    QVERIFY(QCoro::waitFor(SecureStorage().write(key, "earlier-run")));

    TestSupport::DismissingPrompter prompter;
    QVERIFY(prompter.isServing());
    QVERIFY(TestSupport::lockKeyring());
    auto unlockAtExit = qScopeGuard([] { TestSupport::unlockKeyring(); });
    SecureStorage storage;
    storage.setRetryWait(waitsThatRun());
    QVERIFY(QCoro::waitFor(storage.write(key, "this-run")));
    QVERIFY(storage.isInMemoryOnly());
    QCOMPARE(prompter.prompts(), 1);
    QVERIFY(TestSupport::unlockKeyring());
    unlockAtExit.dismiss();

    if (signOut) {
        QCoro::waitFor(storage.remove(key));
        QVERIFY(QCoro::waitFor(storage.write(QStringLiteral("other"), "x")));
    } else {
        QVERIFY(QCoro::waitFor(storage.write(key, "this-run-again")));
    }
    QVERIFY(!storage.isInMemoryOnly());
    QCOMPARE(prompter.prompts(), 1);
    const SecureStorage::ReadResult next = QCoro::waitFor(SecureStorage().read(key));
    QCOMPARE(next.status,
             nextStart.isEmpty() ? SecureStorage::ReadStatus::NotFound
                                 : SecureStorage::ReadStatus::Found);
    QCOMPARE(next.value, nextStart);
    QCoro::waitFor(SecureStorage().remove(key));
}

void SecureStorageTest::keyringThatAnswersLate_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("read") << "read";
    QTest::newRow("write") << "write";
    QTest::newRow("remove") << "remove";
}

// At login the keyring may not answer yet: it comes while the first step waits to be tried
// again, and the run does not go to memory.
void SecureStorageTest::keyringThatAnswersLate()
{
    QFETCH(QString, step);
    const QString key = testKey();
    QVERIFY(TestSupport::stopKeyring());
    auto startAtExit = qScopeGuard([] { TestSupport::startKeyring(); });
    int waits = 0;
    SecureStorage storage;
    storage.setRetryWait(waitsThatRun([&waits] {
        if (++waits == 2)
            TestSupport::startKeyring();
    }));

    if (step == QLatin1String("read"))
        QCOMPARE(QCoro::waitFor(storage.read(key)).status, SecureStorage::ReadStatus::NotFound);
    else if (step == QLatin1String("write"))
        QVERIFY(QCoro::waitFor(storage.write(key, "written")));
    else
        QVERIFY(QCoro::waitFor(storage.remove(key)));
    startAtExit.dismiss();
    QCOMPARE(waits, 2);
    QVERIFY(!storage.isInMemoryOnly());
    QCOMPARE(QCoro::waitFor(SecureStorage().read(key)).value,
             step == QLatin1String("write") ? QByteArray("written") : QByteArray());
    QCoro::waitFor(SecureStorage().remove(key));
}

// The keyring goes away for good in the middle of a run: the session this run read is still
// there, from memory.
void SecureStorageTest::liveSessionIsCarriedIntoMemory()
{
    const QString key = testKey();
    QVERIFY(QCoro::waitFor(SecureStorage().write(key, "live")));
    SecureStorage storage;
    storage.setRetryWait(waitsThatRun());
    QCOMPARE(QCoro::waitFor(storage.read(key)).value, QByteArray("live"));

    QVERIFY(TestSupport::stopKeyring());
    auto startAtExit = qScopeGuard([] { TestSupport::startKeyring(); });
    const SecureStorage::ReadResult read = QCoro::waitFor(storage.read(key));
    QVERIFY(storage.isInMemoryOnly());
    QCOMPARE(read.status, SecureStorage::ReadStatus::Found);
    QCOMPARE(read.value, QByteArray("live"));
    // An entry this run never saw stays unknown.
    QCOMPARE(QCoro::waitFor(storage.read(key + QLatin1String("-other"))).status,
             SecureStorage::ReadStatus::Failed);
    QVERIFY(TestSupport::startKeyring());
    startAtExit.dismiss();
    QCoro::waitFor(SecureStorage().remove(key));
}

namespace {

const QString removedKey = QStringLiteral("session-removed-while-the-keyring-was-away");

} // namespace

// A removal the keyring cannot do even when tried again is remembered, said in one line, and
// done once the keyring answers again.
void SecureStorageTest::failedRemovalIsDoneAtTheNextChance()
{
    // Stored by another process: this one speaks to the keyring only once it is stopped.
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("writeEntryOfAnotherProcess")});
    QVERIFY(writer.waitForFinished(30000));
    QCOMPARE(writer.exitCode(), 0);

    SecureStorage storage;
    storage.setRetryWait(waitsThatRun());
    TestSupport::StderrCapture log;
    QVERIFY(TestSupport::stopKeyring());
    auto startAtExit = qScopeGuard([] { TestSupport::startKeyring(); });
    QVERIFY(!QCoro::waitFor(storage.remove(removedKey)));
    QVERIFY(!QCoro::waitFor(storage.remove(removedKey)));
    QVERIFY(storage.isInMemoryOnly());
    QVERIFY(TestSupport::startKeyring());
    startAtExit.dismiss();

    // The next write finds the keyring back, and the removal is done.
    const QString other = removedKey + QLatin1String("-verifier");
    QVERIFY(QCoro::waitFor(storage.write(other, "v")));
    QVERIFY(!storage.isInMemoryOnly());
    QCOMPARE(QCoro::waitFor(SecureStorage().read(removedKey)).status,
             SecureStorage::ReadStatus::NotFound);
    QCOMPARE(QCoro::waitFor(SecureStorage().read(other)).value, QByteArray("v"));
    const QByteArray written = log.finish();
    QCOMPARE(written.count("could not remove"), 1);
    QCoro::waitFor(SecureStorage().remove(other));
}

// The other process of failedRemovalIsDoneAtTheNextChance.
void SecureStorageTest::writeEntryOfAnotherProcess()
{
    if (!QCoreApplication::arguments().contains(QStringLiteral("writeEntryOfAnotherProcess")))
        QSKIP("run by failedRemovalIsDoneAtTheNextChance");
    QVERIFY(QCoro::waitFor(SecureStorage().write(removedKey, "signed-out")));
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

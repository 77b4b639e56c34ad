#include "backend/AsyncLock.h"
#include "backend/RetryPolicy.h"
#include "backend/SharedResult.h"
#include "support/AwaitTask.h"

#include <QTest>
#include <stdexcept>

using namespace std::chrono_literals;
using TestSupport::awaitTask;

namespace {

// Holds the lock for a while and writes down when it got it and when it let go.
QCoro::Task<> holdFor(AsyncLock &lock, QString name, std::chrono::milliseconds time,
                      QStringList *trace)
{
    const AsyncLock::Guard turn = co_await lock.lock();
    trace->append(name + " in");
    co_await waitOnTimer(time);
    trace->append(name + " out");
}

QCoro::Task<int> awaitValue(SharedResult<int> result)
{
    co_return co_await result;
}

} // namespace

// The two small helpers that the auth component builds its serialised storage and its shared
// token refresh on.
class CoroutineSyncTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lockTakesTurnsInOrder();
    void lockQueueDrainsAfterItsOwnerIsGone();
    void sharedResultReachesEveryWaiter();
    void sharedErrorReachesEveryWaiter();
};

void CoroutineSyncTest::lockTakesTurnsInOrder()
{
    AsyncLock lock;
    QStringList trace;
    // The first holder is the slowest: the others wait for it, then go in the order they came.
    QCoro::Task<> first = holdFor(lock, "a", 40ms, &trace);
    QCoro::Task<> second = holdFor(lock, "b", 0ms, &trace);
    QCoro::Task<> third = holdFor(lock, "c", 10ms, &trace);
    QVERIFY(awaitTask(std::move(third)).succeeded());
    QVERIFY(awaitTask(std::move(first)).succeeded());
    QVERIFY(awaitTask(std::move(second)).succeeded());
    QCOMPARE(trace, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));

    // Free again: the next turn begins at once.
    QCoro::Task<> fourth = holdFor(lock, "d", 0ms, &trace);
    QCOMPARE(trace.last(), "d in");
    QVERIFY(awaitTask(std::move(fourth)).succeeded());
}

void CoroutineSyncTest::lockQueueDrainsAfterItsOwnerIsGone()
{
    QStringList trace;
    auto lock = std::make_unique<AsyncLock>();
    QCoro::Task<> holder = holdFor(*lock, "a", 20ms, &trace);
    QCoro::Task<> waiter = holdFor(*lock, "b", 0ms, &trace);
    lock.reset();
    QVERIFY(awaitTask(std::move(holder)).succeeded());
    QVERIFY(awaitTask(std::move(waiter)).succeeded());
    QCOMPARE(trace, (QStringList{"a in", "a out", "b in", "b out"}));
}

void CoroutineSyncTest::sharedResultReachesEveryWaiter()
{
    SharedResult<int> result;
    QCoro::Task<int> first = awaitValue(result);
    QCoro::Task<int> second = awaitValue(result);
    result.setValue(7);
    QCOMPARE(awaitTask(std::move(first)).value(), 7);
    QCOMPARE(awaitTask(std::move(second)).value(), 7);
    // A waiter that comes after the value gets it at once.
    QCOMPARE(awaitTask(awaitValue(result)).value(), 7);
}

void CoroutineSyncTest::sharedErrorReachesEveryWaiter()
{
    SharedResult<int> result;
    QCoro::Task<int> first = awaitValue(result);
    QCoro::Task<int> second = awaitValue(result);
    result.setError(std::make_exception_ptr(std::runtime_error("refused")));
    QCOMPARE(awaitTask(std::move(first)).errorDescription(), "refused");
    QCOMPARE(awaitTask(std::move(second)).errorDescription(), "refused");
}

QTEST_GUILESS_MAIN(CoroutineSyncTest)
#include "tst_coroutinesync.moc"

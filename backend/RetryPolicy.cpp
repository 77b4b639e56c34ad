/*
 * Defines the retry presets and the loop that runs them. sendWithRetries calls an attempt and asks
 * the policy whether its reply status or transport failure is retried. It then waits through the
 * given wait function for the policy's delay and tries again until the retries run out. A
 * cancelled wait either throws a cancellation or hands back the last outcome, as the policy
 * chooses.
 */
#include "backend/RetryPolicy.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <cmath>
#include <optional>

using namespace std::chrono_literals;

QCoro::Task<bool> waitOnTimer(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5% early; retry waits are minimums.
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(delay);
    co_await timer;
    // This wait is never cancelled; it ends only when the timer fires.
    co_return true;
}

RetryPolicy RetryPolicy::none()
{
    return RetryPolicy {};
}

RetryPolicy RetryPolicy::databaseRead()
{
    RetryPolicy policy;
    policy.maxRetries = 3;
    policy.delayBeforeRetry = [](int retry) {
        // Retry 1 waits 1 s, retry 2 waits 2 s and retry 3 waits 4 s. The shift is capped at 5 and
        // the result at 30 s.
        const std::chrono::seconds delay(qMin(1 << qMin(retry - 1, 5), 30));
        return std::chrono::duration_cast<std::chrono::milliseconds>(delay);
    };
    policy.retriedStatuses = {503, 520};
    policy.retriesAllFailuresButCancellation = true;
    policy.onCancelledWait = OnCancelledWait::Fail;
    policy.retryCountHeader = "X-Retry-Count";
    return policy;
}

RetryPolicy RetryPolicy::authRequest(const QByteArray &method)
{
    static const QList<QByteArray> retriedMethods
        = {"DELETE", "GET", "HEAD", "OPTIONS", "PUT", "TRACE", "POST"};
    if (!retriedMethods.contains(method.toUpper()))
        return none();

    // An attempt limit of 2 with a back-off of base^k * scale seconds after attempt k.
    constexpr int attemptLimit = 2;
    constexpr double backoffBase = 2.0;
    constexpr double backoffScale = 0.5;
    RetryPolicy policy;
    policy.maxRetries = attemptLimit - 1;
    policy.delayBeforeRetry = [](int retry) {
        // With one retry allowed, the only delay is 2^1 × 0.5 = 1 s, that is 1000 ms.
        const double seconds = std::pow(backoffBase, retry) * backoffScale;
        return std::chrono::milliseconds(qRound64(seconds * 1000));
    };
    policy.retriedStatuses = {408, 500, 502, 503, 504, 520, 521, 522, 523, 524, 530};
    policy.retriedFailures = {TransportFailure::TimedOut,
                              TransportFailure::CannotFindHost,
                              TransportFailure::CannotConnectToHost,
                              TransportFailure::NetworkConnectionLost,
                              TransportFailure::NotConnectedToInternet,
                              TransportFailure::SecureConnectionFailed,
                              TransportFailure::BadServerResponse};
    policy.onCancelledWait = OnCancelledWait::KeepLastOutcome;
    return policy;
}

bool RetryPolicy::retries(const BackendReply &reply) const
{
    return retriedStatuses.contains(reply.status);
}

bool RetryPolicy::retries(const TransportError &error) const
{
    if (retriesAllFailuresButCancellation)
        return error.failure() != TransportFailure::Cancelled;
    return retriedFailures.contains(error.failure());
}

QCoro::Task<BackendReply> sendWithRetries(RetryPolicy policy, RetryWait wait,
                                          RequestAttempt attempt)
{
    for (int retry = 0;; ++retry) {
        std::optional<BackendReply> reply;
        std::exception_ptr failure;
        bool retryable = false;
        // Only TransportError is caught; any other exception from the attempt leaves the loop at
        // once without a retry.
        try {
            reply = co_await attempt(retry);
            retryable = policy.retries(*reply);
        } catch (const TransportError &error) {
            failure = std::current_exception();
            retryable = policy.retries(error);
        }

        bool again = retryable && retry < policy.maxRetries;
        // The delay is for the coming attempt, retry + 1, so the first retry of databaseRead waits
        // 1 s.
        if (again && !co_await wait(policy.delayBeforeRetry(retry + 1))) {
            if (policy.onCancelledWait == RetryPolicy::OnCancelledWait::Fail)
                throw TransportError::cancelled();
            again = false;
        }
        // The final outcome goes back as it came: a reply with a retried status after the last
        // attempt is still returned, not thrown.
        if (!again) {
            if (failure)
                std::rethrow_exception(failure);
            co_return std::move(*reply);
        }
    }
}

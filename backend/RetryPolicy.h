#pragma once

#include "backend/BackendErrors.h"
#include "backend/BackendReply.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <chrono>
#include <functional>

// Waits before a retry. Completes with true after the delay, or with false when the wait was
// cancelled. The client's default waits on a precise timer; tests pass one that returns at once
// and records the delays it was asked for.
using RetryWait = std::function<QCoro::Task<bool>(std::chrono::milliseconds delay)>;
QCoro::Task<bool> waitOnTimer(std::chrono::milliseconds delay);

// When a request is sent again, and after how long.
struct RetryPolicy
{
    // What ends a request whose retry wait was cancelled.
    enum class OnCancelledWait {
        Fail, // a TransportError of the Cancelled kind
        KeepLastOutcome, // the reply or failure of the last attempt
    };

    int maxRetries = 0;
    // The wait before retry n (n = 1 for the first retry).
    std::function<std::chrono::milliseconds(int retry)> delayBeforeRetry;
    QList<int> retriedStatuses;
    QList<TransportFailure> retriedFailures;
    bool retriesAllFailuresButCancellation = false;
    OnCancelledWait onCancelledWait = OnCancelledWait::Fail;
    // Set to the retry number on every repetition when not empty.
    QByteArray retryCountHeader;

    // Sent once.
    static RetryPolicy none();
    // Database GET and HEAD: up to three retries after 503, 520 or a transport failure other
    // than a cancellation, after 1, 2 and 4 seconds, each marked with "X-Retry-Count".
    static RetryPolicy databaseRead();
    // Auth service requests of the listed methods: at most one retry, one second later, after
    // 408, 500, 502, 503, 504, 520-524, 530 or the listed transport failures. A cancelled wait
    // hands back the first attempt's outcome. Other methods are sent once.
    static RetryPolicy authRequest(const QByteArray &method);

    bool retries(const BackendReply &reply) const;
    bool retries(const TransportError &error) const;
};

// One attempt of a request; retry is 0 for the first sending, n for the n-th repetition.
// It returns the reply whatever its status, or throws TransportError when none came.
using RequestAttempt = std::function<QCoro::Task<BackendReply>(int retry)>;

// Runs attempt under policy: its last reply is returned, its last TransportError thrown. Any
// other exception of an attempt ends the request at once.
QCoro::Task<BackendReply> sendWithRetries(RetryPolicy policy, RetryWait wait,
                                          RequestAttempt attempt);

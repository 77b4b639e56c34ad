#pragma once

#include <chrono>
#include <functional>

// How long an outbox entry waits before its next attempt: 5 s after the first failure, then
// 30 s, 2 min and 10 min, then an hour at most, each stretched or shortened by up to a fifth at
// random so that many waiting items (or many users after an outage) do not come back in step.
class RetrySchedule
{
public:
    // A number in [0, 1) for the jitter; the default draws from Qt's global generator.
    using Random = std::function<double()>;

    static constexpr std::chrono::milliseconds longestWait = std::chrono::hours(1);

    explicit RetrySchedule(Random random = {});

    // The wait after the given number of failed attempts (1 for the first failure).
    std::chrono::milliseconds waitAfter(int failedAttempts) const;

private:
    Random m_random;
};

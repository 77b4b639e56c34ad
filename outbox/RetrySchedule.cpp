/*
 * Picks a retry wait from a fixed ladder indexed by failed attempts, using the hour cap past its
 * end, then scales it by a random factor within a fifth either way and clamps it to the cap.
 */
#include "outbox/RetrySchedule.h"

#include <QRandomGenerator>
#include <array>

using namespace std::chrono_literals;

namespace {

constexpr std::array<std::chrono::milliseconds, 4> baseWaits{5s, 30s, 2min, 10min};
constexpr double jitterShare = 0.2;

} // namespace

RetrySchedule::RetrySchedule(Random random)
    : m_random(random ? std::move(random)
                      : Random([] { return QRandomGenerator::global()->generateDouble(); }))
{
}

std::chrono::milliseconds RetrySchedule::waitAfter(int failedAttempts) const
{
    // Zero or negative counts use the first step; five or more failures get the hour.
    const std::chrono::milliseconds base = failedAttempts <= 0 ? baseWaits.front()
        : failedAttempts <= int(baseWaits.size())              ? baseWaits[failedAttempts - 1]
                                                               : longestWait;
    // A draw in [0, 1) gives a factor in [0.8, 1.2); for example 0.75 gives 1.1, so 30 s becomes
    // 33 s.
    const double factor = 1.0 + jitterShare * (2.0 * m_random() - 1.0);
    const auto wait = std::chrono::milliseconds(qint64(double(base.count()) * factor));
    // Only the hour step can exceed the cap once stretched; 10 min at most becomes 12 min.
    return std::min(wait, longestWait);
}

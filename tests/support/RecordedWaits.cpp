/*
 * Records retry waits in one shared state. Every function() copy holds that state, so the state
 * outlives this object while a client keeps its wait.
 */
#include "support/RecordedWaits.h"

namespace TestSupport {

RecordedWaits::RecordedWaits()
    : m_state(std::make_shared<State>())
{
}

RetryWait RecordedWaits::function() const
{
    return [state = m_state](std::chrono::milliseconds delay) { return wait(state, delay); };
}

QCoro::Task<bool> RecordedWaits::wait(std::shared_ptr<State> state, std::chrono::milliseconds delay)
{
    state->delays.append(delay);
    if (state->duringWait)
        state->duringWait();
    // duringWait runs before cancel is read, so it can still cancel this wait.
    co_return !state->cancel;
}

} // namespace TestSupport

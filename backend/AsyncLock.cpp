#include "backend/AsyncLock.h"

void AsyncLock::Guard::release()
{
    const std::shared_ptr<State> state = std::move(m_state);
    if (!state)
        return;
    if (state->waiters.empty()) {
        state->held = false;
        return;
    }
    // The lock passes straight to the next waiter; it is never free in between.
    const std::coroutine_handle<> next = state->waiters.front();
    state->waiters.pop_front();
    next.resume();
}

bool AsyncLock::Awaiter::await_ready()
{
    if (m_state->held)
        return false;
    m_state->held = true;
    return true;
}

void AsyncLock::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    m_state->waiters.push_back(waiter);
}

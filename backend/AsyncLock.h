#pragma once

#include <deque>
#include <memory>
#include <qcoro/coroutine.h> // <coroutine> in a form that moc reads too

// Lets coroutines take turns with one resource: `auto turn = co_await lock.lock();` completes at
// once when nobody holds the lock, otherwise once every earlier holder has let go, in the order
// they asked. The turn ends when the guard is destroyed, and the next waiter resumes right
// there. Guards and waiters share the lock's state, so a queue whose owner is gone still drains.
class AsyncLock
{
    struct State
    {
        bool held = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    class Guard
    {
    public:
        explicit Guard(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        Guard(Guard &&other) noexcept = default;
        Guard &operator=(Guard &&other) = delete;
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        ~Guard() { release(); }

        void release();

    private:
        std::shared_ptr<State> m_state;
    };

    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter);
        Guard await_resume() { return Guard(m_state); }

    private:
        std::shared_ptr<State> m_state;
    };

    Awaiter lock() { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <qcoro/coroutine.h> // <coroutine> in a form that moc reads too
#include <utility>
#include <vector>

// One outcome that any number of coroutines await: `co_await result` yields the value, or
// rethrows the exception, once the producer has set it (at once when it is set already).
// Waiters share the state, so they resume even when the producer's owner is gone.
template<typename T> class SharedResult
{
    struct State
    {
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;

        bool isSet() const { return value.has_value() || error != nullptr; }
    };

public:
    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state)
            : m_state(std::move(state))
        {
        }
        bool await_ready() const { return m_state->isSet(); }
        void await_suspend(std::coroutine_handle<> waiter) { m_state->waiters.push_back(waiter); }
        T await_resume() const
        {
            if (m_state->error)
                std::rethrow_exception(m_state->error);
            return *m_state->value;
        }

    private:
        std::shared_ptr<State> m_state;
    };

    void setValue(T value)
    {
        m_state->value = std::move(value);
        wakeWaiters();
    }
    void setError(std::exception_ptr error)
    {
        m_state->error = std::move(error);
        wakeWaiters();
    }

    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    void wakeWaiters()
    {
        const std::shared_ptr<State> state = m_state;
        const std::vector<std::coroutine_handle<>> waiters = std::exchange(state->waiters, {});
        for (const std::coroutine_handle<> waiter : waiters)
            waiter.resume();
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

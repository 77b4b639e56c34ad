#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace TestSupport {

// How an awaited task ended: with a value, with an exception, or not within the time-out.
template<typename T> class TaskOutcome
{
public:
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool finished() const { return m_value.has_value() || m_error != nullptr; }
    bool succeeded() const { return m_value.has_value(); }
    bool failed() const { return m_error != nullptr; }

    // The value of a task that succeeded.
    Value &value() { return *m_value; }
    const Value &value() const { return *m_value; }
    std::exception_ptr error() const { return m_error; }

    // A copy of the thrown exception if it is an E (or derived from it), else nothing.
    template<typename E> std::optional<E> errorAs() const
    {
        if (!m_error)
            return std::nullopt;
        try {
            std::rethrow_exception(m_error);
        } catch (const E &error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    // what() of the thrown exception (error types give their description there).
    QString errorDescription() const
    {
        if (!m_error)
            return QString();
        try {
            std::rethrow_exception(m_error);
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        } catch (...) {
        }
        return QStringLiteral("(not a std::exception)");
    }

    // One line for a failing QVERIFY2: "succeeded", "threw: ..." or "did not finish".
    QString summary() const
    {
        if (succeeded())
            return QStringLiteral("succeeded");
        if (failed())
            return QStringLiteral("threw: ") + errorDescription();
        return QStringLiteral("did not finish in time");
    }

    std::optional<Value> m_value;
    std::exception_ptr m_error;
};

namespace detail {

template<typename T> struct AwaitState
{
    TaskOutcome<T> outcome;
    QEventLoop *loop = nullptr;
};

template<typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->outcome.m_value.emplace();
        } else {
            state->outcome.m_value.emplace(co_await task);
        }
    } catch (...) {
        state->outcome.m_error = std::current_exception();
    }
    if (state->loop)
        state->loop->quit();
}

} // namespace detail

// Runs the event loop until task has finished or timeout has passed, and says how it ended.
// For every coroutine test:
//   auto outcome = TestSupport::awaitTask(client.readRows("projects", {}));
//   QVERIFY2(outcome.succeeded(), qPrintable(outcome.summary()));
//   QCOMPARE(outcome.value().size(), 2);
// A task that does not finish in time is left running; its outcome is dropped.
template<typename T>
TaskOutcome<T> awaitTask(QCoro::Task<T> &&task,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    auto state = std::make_shared<detail::AwaitState<T>>();
    // The wrapper runs on by itself once its handle is dropped here.
    detail::runInto(std::move(task), state);
    if (!state->outcome.finished()) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    return state->outcome;
}

} // namespace TestSupport

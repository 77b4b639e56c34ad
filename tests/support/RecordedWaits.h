#pragma once

#include "backend/RetryPolicy.h"

#include <QList>
#include <chrono>
#include <functional>
#include <memory>

namespace TestSupport {

// Stands in for the backend client's retry waits so that tests do not sleep: every wait
// returns at once and its delay is recorded. Pass function() as BackendClient::Options'
// retryWait; copies of it share this object's record.
class RecordedWaits
{
public:
    RecordedWaits();

    RetryWait function() const;

    // The delays asked for, in order.
    QList<std::chrono::milliseconds> delays() const { return m_state->delays; }
    // From now on waits report a cancellation (they return false).
    void cancelWaits(bool cancel = true) { m_state->cancel = cancel; }
    // Runs before a wait returns (for example to destroy the client mid-wait).
    void setDuringWait(std::function<void()> action) { m_state->duringWait = std::move(action); }

private:
    struct State
    {
        QList<std::chrono::milliseconds> delays;
        bool cancel = false;
        std::function<void()> duringWait;
    };
    static QCoro::Task<bool> wait(std::shared_ptr<State> state, std::chrono::milliseconds delay);

    std::shared_ptr<State> m_state;
};

} // namespace TestSupport

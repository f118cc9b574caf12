#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace tindrel {

// A suspended step that someone else completes, exactly once: resume() or fail() the first
// time wins, later calls return false and change nothing. The waiter is resumed from the
// event loop, never inside the call that completes it, so the completer's own state is
// settled first. Copies share one state. Main thread only.
template<typename T>
class OneShotContinuation {
private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
    };

public:
    OneShotContinuation() : m_state(std::make_shared<State>()) {}

    bool resume(T value) const
    {
        if (m_state->done)
            return false;
        m_state->value = std::move(value);
        settle();
        return true;
    }

    bool fail(std::exception_ptr error) const
    {
        if (m_state->done)
            return false;
        m_state->error = std::move(error);
        settle();
        return true;
    }

    bool isDone() const { return m_state->done; }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
        T await_resume()
        {
            if (state->error)
                std::rethrow_exception(state->error);
            return std::move(*state->value);
        }
    };
    Awaiter operator co_await() const { return Awaiter{m_state}; }

private:
    void settle() const
    {
        m_state->done = true;
        if (const std::coroutine_handle<> waiter = std::exchange(m_state->waiter, {}))
            QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter.resume(); });
    }

    std::shared_ptr<State> m_state;
};

} // namespace tindrel

#pragma once

#include "core/CancellationToken.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace tindrel {

// How a task ended: its value, or the failure it threw.
template<typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr failure;
};
template<>
struct Outcome<void> {
    std::exception_ptr failure;
};

// The coroutines an object runs, ended with it. QCoro cannot stop a suspended coroutine, so a
// scope does the two things that make a dead owner safe:
//  - its token is cancelled when the scope ends, so the requests and waits its coroutines
//    started are aborted rather than left running;
//  - `co_await scope.guard(task)` throws CancelledError instead of resuming when the scope
//    ended while it waited, so the code after it never runs on a destroyed owner.
// An owner keeps one as a member (declared last, so it ends first) and awaits through it:
//
//     const auto page = co_await m_scope.guard(m_history.fetchHistory(...));
//     m_items = page.data;            // only reached while the owner lives
//
// or, to handle a failure without a try block around the owner's code:
//
//     const Outcome<HistoryResponse> page = co_await m_scope.outcome(m_history.fetchHistory(...));
//
// Main thread, like the owners.
class TaskScope {
public:
    // `component` names the owner in the log lines of started tasks that fail.
    explicit TaskScope(QString component);
    ~TaskScope();
    TaskScope(const TaskScope &) = delete;
    TaskScope &operator=(const TaskScope &) = delete;

    // Cancelled when the scope ends; pass it to what the coroutines wait on.
    CancellationToken token() const { return m_state->token; }
    bool isActive() const { return !m_state->ended; }

    // The task's result, or CancelledError when the scope ended before it came (whatever the
    // task did meanwhile: its failure belongs to an owner that is gone).
    template<typename T>
    QCoro::Task<T> guard(QCoro::Task<T> task) const
    {
        return guarded(m_state, std::move(task));
    }

    // The task's value or failure; CancelledError (thrown) only when the scope ended.
    template<typename T>
    QCoro::Task<Outcome<T>> outcome(QCoro::Task<T> task) const
    {
        return settled(m_state, std::move(task));
    }

    // Runs a task to its end without a waiter. A CancelledError ends it quietly; any other
    // failure is logged under the scope's component.
    template<typename T>
    void start(QCoro::Task<T> task) const
    {
        launch(m_state, std::move(task));
    }

    // A function that calls `function` while the scope is active and does nothing after, for
    // callbacks that may come after the owner is gone (queued notices, stream readers).
    template<typename Function>
    auto bind(Function function) const
    {
        return [state = m_state, function = std::move(function)](auto &&...arguments) {
            if (!state->ended)
                function(std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    struct State {
        CancellationToken token;
        QString component;
        bool ended = false;
    };

    template<typename T>
    static QCoro::Task<Outcome<T>> settled(std::shared_ptr<const State> state, QCoro::Task<T> task)
    {
        Outcome<T> result;
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result.value.emplace(co_await std::move(task));
        } catch (...) {
            result.failure = std::current_exception();
        }
        if (state->ended)
            throw CancelledError();
        co_return result;
    }

    template<typename T>
    static QCoro::Task<T> guarded(std::shared_ptr<const State> state, QCoro::Task<T> task)
    {
        Outcome<T> result = co_await settled(std::move(state), std::move(task));
        if constexpr (std::is_void_v<T>) {
            if (result.failure)
                std::rethrow_exception(result.failure);
        } else {
            if (!result.value)
                std::rethrow_exception(result.failure);
            T value = std::move(*result.value);
            co_return value;
        }
    }

    template<typename T>
    static void launch(std::shared_ptr<const State> state, QCoro::Task<T> task)
    {
        [](std::shared_ptr<const State> owner, QCoro::Task<T> inner) -> QCoro::Task<void> {
            try {
                co_await std::move(inner);
            } catch (const CancelledError &) { // NOLINT(bugprone-empty-catch): an ended task ends quietly
            } catch (...) {
                logFailure(owner->component, std::current_exception());
            }
        }(std::move(state), std::move(task));
    }

    static void logFailure(const QString &component, const std::exception_ptr &failure);

    std::shared_ptr<State> m_state;
};

} // namespace tindrel

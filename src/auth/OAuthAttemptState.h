#pragma once

#include "core/AsyncSupport.h"
#include "core/CancellationToken.h"

#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace tindrel {

enum class OAuthAttemptTerminalOutcome { succeeded, cancelled, failed, timedOut };

// Which browser sign-in the sign-in screen is running, and how the last one ended. A result
// that arrives for an attempt that is no longer current is dropped by finish().
struct OAuthAttemptState {
    std::optional<QUuid> attemptID;
    std::optional<OAuthAttemptTerminalOutcome> lastTerminalOutcome;

    bool isInProgress() const { return attemptID.has_value(); }

    // Starts `id` when nothing runs; nothing (and no change) otherwise.
    std::optional<QUuid> begin(const QUuid &id)
    {
        if (isInProgress())
            return std::nullopt;
        attemptID = id;
        lastTerminalOutcome.reset();
        return id;
    }

    // Ends `id` with `outcome`; false (and no change) when `id` is not the running attempt.
    bool finish(const QUuid &id, OAuthAttemptTerminalOutcome outcome)
    {
        if (!attemptID || *attemptID != id)
            return false;
        attemptID.reset();
        lastTerminalOutcome = outcome;
        return true;
    }

    friend bool operator==(const OAuthAttemptState &, const OAuthAttemptState &) = default;
};

// Calls `action(argument)` after `delay` on the calling (main) thread, unless `token` is
// cancelled before: the sign-in screen's watchdog.
template<typename Argument>
QCoro::Task<void> runAfterDelay(std::chrono::nanoseconds delay, std::function<void(Argument)> action, Argument argument,
                                CancellationToken token)
{
    co_await sleepFor(std::chrono::duration_cast<std::chrono::milliseconds>(delay), token);
    if (token.isCancelled())
        co_return;
    action(std::move(argument));
}

} // namespace tindrel

#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace tindrel {

// Watches the backend's transcriptions table for rows inserted for one user.
class RealtimeServiceProtocol {
public:
    // Receives the new row's transcript (none when the row has no text string). Called one
    // event at a time: the next event waits until the returned task finishes. A capturing
    // lambda must not itself be the coroutine (its captures die first): let it call one.
    using InsertHandler = std::function<QCoro::Task<void>(std::optional<QString> text)>;

    virtual ~RealtimeServiceProtocol() = default;

    // Replaces any earlier watch. Never throws: a failed subscription is logged and leaves
    // the watcher idle.
    virtual QCoro::Task<void> startWatching(QString userId, InsertHandler onInsert) = 0;
    // Nothing reaches the handler once this has been called. Never throws.
    virtual QCoro::Task<void> stopWatching() = 0;
};

} // namespace tindrel

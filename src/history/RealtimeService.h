#pragma once

#include "core/TaskScope.h"
#include "history/RealtimeServiceProtocol.h"
#include "supabase/RealtimeChannel.h"
#include "supabase/RealtimeClient.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace tindrel {

// The new-transcription watcher on the backend client's realtime socket: one channel
// "transcriptions:user:<id>" with an INSERT listener on public.transcriptions filtered by
// user_id, and a task that hands each inserted row's text to the owner's handler (rows of
// any other owner are dropped, whatever the server sends). Reconnects,
// rejoins and token refreshes are the realtime client's. Main thread only.
class RealtimeService : public QObject, public RealtimeServiceProtocol {
    Q_OBJECT
public:
    // Watches through the process-wide backend client (built when first needed).
    explicit RealtimeService(QObject *parent = nullptr);
    explicit RealtimeService(supabase::RealtimeClient *client, QObject *parent = nullptr);
    // Ends the watch without waiting for the server (the channel is removed in the background).
    ~RealtimeService() override;

    QCoro::Task<void> startWatching(QString userId, InsertHandler onInsert) override;
    QCoro::Task<void> stopWatching() override;

    // The channel in use; none while idle.
    supabase::RealtimeChannel *channel() const { return m_channel; }
    static QString topicFor(const QString &userId);

private:
    struct StreamTask;

    supabase::RealtimeClient *realtimeClient() const;
    void cancelStreamTask();

    QPointer<supabase::RealtimeClient> m_client;
    bool m_clientGiven = false;
    QPointer<supabase::RealtimeChannel> m_channel;
    std::shared_ptr<StreamTask> m_streamTask;
    // Moves on with every start and stop, so a start that resumes after being replaced or
    // stopped leaves the newer state alone.
    quint64 m_generation = 0;
    TaskScope m_scope{QStringLiteral("RealtimeService")};
};

} // namespace tindrel

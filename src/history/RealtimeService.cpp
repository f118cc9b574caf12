/*
 * Watches one user's new transcriptions. startWatching first awaits stopWatching, takes a new
 * generation, resolves the realtime client, opens the user's channel with a filtered INSERT
 * stream, detaches a StreamTask that reads that stream, and only then subscribes. StreamTask drops
 * rows of other owners and awaits the handler for each row, so events are handled one after
 * another. The generation counter lets a subscribe that resumes after a stop or a newer start
 * cancel only its own task. stopWatching and the destructor both cancel the task before the
 * channel is removed.
 */
#include "history/RealtimeService.h"

#include "backend/ErrorReport.h"
#include "backend/SupabaseProvider.h"
#include "core/AsyncSupport.h"
#include "core/Log.h"
#include "supabase/EventStream.h"
#include "supabase/RealtimeChannel.h"
#include "supabase/RealtimeClient.h"

#include <QJsonObject>

namespace tindrel {

namespace {
// Log tag, also the name given to detached tasks.
constexpr QStringView component = u"RealtimeService";

// The server filters by owner; a row it sends for someone else (a faulty or hostile server)
// must not reach this user's clipboard. UUIDs compare without regard to letter case.
bool isOwnedBy(const QJsonObject &row, const QString &userId)
{
    // A missing or non-string owner fails the check, and so does an empty userId; a watch for an
    // empty id drops every row.
    const QJsonValue owner = row.value(QLatin1String("user_id"));
    return owner.isString() && !userId.isEmpty() && owner.toString().compare(userId, Qt::CaseInsensitive) == 0;
}

// A missing, null or non-string text gives nullopt, and the handler still runs for that owned row.
std::optional<QString> rowText(const QJsonObject &row)
{
    const QJsonValue text = row.value(QLatin1String("text"));
    if (text.isString())
        return text.toString();
    return std::nullopt;
}
} // namespace

// The consumer of one watch's events. Cancelling ends the stream, which wakes a reader
// waiting for the next event; events already queued are dropped.
struct RealtimeService::StreamTask {
    supabase::EventStream<QJsonObject> stream;
    bool cancelled = false;
    bool droppedForeignRow = false; // logged once per watch

    // The flag is set before the stream ends, so a reader woken with a last row still sees the
    // cancel and stops.
    void cancel()
    {
        cancelled = true;
        stream.finish();
    }

    // Holds the task by shared_ptr, so it stays alive after cancelStreamTask drops the service's
    // reference.
    static QCoro::Task<void> run(std::shared_ptr<StreamTask> task, QString userId, InsertHandler onInsert)
    {
        while (!task->cancelled) {
            const std::optional<QJsonObject> row = co_await task->stream.next();
            // A nullopt row means the stream has finished.
            if (!row || task->cancelled)
                break;
            if (!isOwnedBy(*row, userId)) {
                // std::exchange returns the old flag, so only the first foreign row of a watch is
                // logged.
                if (!std::exchange(task->droppedForeignRow, true))
                    logLine(component, QStringLiteral("Dropped an INSERT of a row that is not the watched user's."));
                continue;
            }
            const std::optional<QString> text = rowText(*row);
            logLine(component, QStringLiteral("New transcription INSERT detected."));
            // Only std::exception failures are caught; they are logged and the loop waits for the
            // next row.
            try {
                co_await onInsert(text);
            } catch (const std::exception &error) {
                logLine(component, QStringLiteral("Insert handler failed: ") + QString::fromUtf8(error.what()));
            }
        }
    }
};

RealtimeService::RealtimeService(QObject *parent) : QObject(parent) {}

// A null client is not replaced by the shared one; startWatching then logs and stays idle.
RealtimeService::RealtimeService(supabase::RealtimeClient *client, QObject *parent)
    : QObject(parent), m_client(client), m_clientGiven(true)
{}

RealtimeService::~RealtimeService()
{
    // The destructor cannot await, so the channel removal is detached; the cancel comes first so
    // nothing reaches the handler during teardown.
    cancelStreamTask();
    if (m_channel && m_client)
        detachTask(component, m_client->removeChannel(m_channel));
}

QString RealtimeService::topicFor(const QString &userId) { return QStringLiteral("transcriptions:user:") + userId; }

supabase::RealtimeClient *RealtimeService::realtimeClient() const
{
    if (m_clientGiven)
        return m_client;
    return &SupabaseProvider::shared().client().realtime();
}

void RealtimeService::cancelStreamTask()
{
    if (m_streamTask)
        std::exchange(m_streamTask, nullptr)->cancel();
}

QCoro::Task<void> RealtimeService::startWatching(QString userId, InsertHandler onInsert)
{
    // Any earlier watch is ended before this one takes a generation.
    co_await m_scope.guard(stopWatching());
    const quint64 generation = ++m_generation;
    QPointer<supabase::RealtimeClient> client;
    // The call is guarded so that a failure to build the client is logged and the watcher stays
    // idle instead of throwing.
    try {
        client = realtimeClient();
    } catch (const std::exception &error) {
        logLine(component, QStringLiteral("❌ Failed to subscribe: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!client) {
        logLine(component, QStringLiteral("❌ Failed to subscribe: the realtime client is gone"));
        co_return;
    }
    // Kept so that stopWatching and the destructor remove the channel through the client that made
    // it.
    m_client = client;

    QPointer<supabase::RealtimeChannel> channel = client->channel(topicFor(userId));
    m_channel = channel;
    auto task = std::make_shared<StreamTask>();
    task->stream = channel->onPostgresInsert(QStringLiteral("public"), QStringLiteral("transcriptions"),
                                             supabase::PostgresFilter{QStringLiteral("user_id"), userId});
    m_streamTask = task;
    detachTask(component, StreamTask::run(task, userId, std::move(onInsert)));

    // Taken as an outcome rather than awaited directly, so a failed subscribe is reported here and
    // never thrown.
    const Outcome<void> subscribed = co_await m_scope.outcome(channel->subscribe());
    // Stopped or replaced while subscribing: whoever did it owns the state now.
    if (generation != m_generation) {
        task->cancel();
        co_return;
    }
    if (!subscribed.failure) {
        logLine(component, QStringLiteral("Successfully subscribed to transcriptions channel"));
        co_return;
    }
    logLine(component, QStringLiteral("❌ Failed to subscribe: ") + ErrorReport::of(subscribed.failure).description);
    cancelStreamTask();
    m_channel = nullptr;
    // The failed channel would otherwise stay with the client for good.
    if (channel && client)
        co_await client->removeChannel(channel);
}

QCoro::Task<void> RealtimeService::stopWatching()
{
    // Moving the generation on makes any start still waiting on subscribe cancel its own task and
    // leave the state alone.
    ++m_generation;
    cancelStreamTask();
    // The member is cleared before the await, so a second stop arriving meanwhile finds nothing to
    // remove.
    QPointer<supabase::RealtimeChannel> channel = std::exchange(m_channel, nullptr);
    if (!channel)
        co_return;
    // When the client is already gone, the channel is not removed, but the unsubscribe is still
    // logged.
    if (QPointer<supabase::RealtimeClient> client = m_client)
        co_await client->removeChannel(channel);
    logLine(component, QStringLiteral("Unsubscribed from channel"));
}

} // namespace tindrel

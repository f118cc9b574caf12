/*
 * Drives one realtime channel through join, rejoin and leave on its client's socket. subscribe()
 * marks the channel as wanted, has the client connect, sends phx_join listing every binding, then
 * waits on m_progress. It stops waiting once the join is confirmed and, with bindings, the server
 * reports the database subscription, or once m_failure is set. handleMessage turns server frames
 * into state changes and row deliveries. Failures split two ways: a waiting subscribe gets the
 * error, while a background rejoin retries on m_rejoinTimer up to the client's attempt limit and
 * then closes.
 */
#include "supabase/RealtimeChannel.h"

#include "supabase/RealtimeClient.h"
#include "supabase/SupabaseLog.h"

#include <QJsonArray>

namespace supabase {
namespace {
constexpr QStringView component = u"Realtime";
// Compared verbatim with the system message's text; any other wording does not mark the database
// side ready.
const QString subscribedMessage = QStringLiteral("Subscribed to PostgreSQL");
} // namespace

// The timer intervals are read from the client's options only here, so later option changes do not
// affect an existing channel.
RealtimeChannel::RealtimeChannel(RealtimeClient *client, const QString &topic)
    : QObject(client), m_client(client), m_topic(topic), m_joinTimer(this), m_rejoinTimer(this), m_progress(this)
{
    m_joinTimer.setSingleShot(true);
    m_joinTimer.setInterval(client->options().timeout);
    m_rejoinTimer.setSingleShot(true);
    m_rejoinTimer.setInterval(client->options().reconnectDelay);
    connect(&m_joinTimer, &QTimer::timeout, this, &RealtimeChannel::onJoinTimeout);
    // When the socket is down at firing time, nothing is sent; the client's reconnect calls rejoin
    // instead.
    connect(&m_rejoinTimer, &QTimer::timeout, this, [this] {
        if (m_wantJoined && m_client && m_client->isConnected())
            sendJoin();
    });
}

// Deleted directly, not through its client: readers must still learn that nothing more comes.
RealtimeChannel::~RealtimeChannel() { finishStreams(); }

// A filter becomes "<column>=eq.<value>", so column "room" with value "5" gives "room=eq.5". A
// binding added after joining is sent only with the next join.
EventStream<QJsonObject> RealtimeChannel::onPostgresInsert(const QString &schema, const QString &table,
                                                           const std::optional<PostgresFilter> &filter)
{
    Binding binding;
    binding.event = QStringLiteral("INSERT");
    binding.schema = schema;
    binding.table = table;
    if (filter)
        binding.filter = filter->column + QStringLiteral("=eq.") + filter->value;
    m_bindings.push_back(binding);
    return binding.stream;
}

void RealtimeChannel::setState(State state)
{
    // Repeating a state emits nothing and does not wake the waiting loops.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
    // Wakes the loops in subscribe and unsubscribe so they re-test their conditions.
    m_progress.notify();
}

void RealtimeChannel::sendJoin()
{
    if (!m_client)
        return;
    QJsonArray changes;
    // Bindings go out in registration order; handleMessage matches the server's echo against them
    // by position.
    for (const Binding &binding : m_bindings) {
        QJsonObject entry{{QStringLiteral("event"), binding.event},
                          {QStringLiteral("schema"), binding.schema},
                          {QStringLiteral("table"), binding.table}};
        if (!binding.filter.isEmpty())
            entry.insert(QStringLiteral("filter"), binding.filter);
        changes.append(entry);
    }
    const QJsonObject config{
        {QStringLiteral("broadcast"), QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
        {QStringLiteral("presence"),
         QJsonObject{{QStringLiteral("key"), QString()}, {QStringLiteral("enabled"), false}}},
        {QStringLiteral("postgres_changes"), changes},
        {QStringLiteral("private"), false}};
    QJsonObject payload{{QStringLiteral("config"), config}};
    const QString token = m_client->currentToken();
    if (!token.isEmpty())
        payload.insert(QStringLiteral("access_token"), token);

    // The same ref serves as the message ref and the join ref, and later frames are tested against
    // it.
    m_joinRef = m_client->makeRef();
    // With no bindings, no "Subscribed" system message is expected, so the join reply alone
    // completes the subscription.
    m_postgresReady = m_bindings.empty();
    setState(State::Joining);
    m_joinTimer.start();
    m_client->push(m_topic, QStringLiteral("phx_join"), payload, m_joinRef, m_joinRef);
}

QCoro::Task<void> RealtimeChannel::subscribe()
{
    if (!m_client)
        throw RealtimeError(RealtimeError::Kind::Closed, QStringLiteral("The realtime client was closed"));
    // A second subscribe on a fully joined channel returns at once without rejoining.
    if (m_state == State::Joined && m_postgresReady)
        co_return;
    if (!m_client->options().connectOnSubscribe && !m_client->isConnected())
        throw RealtimeError(RealtimeError::Kind::Connection, QStringLiteral("The realtime socket is not connected"));
    // The channel may be deleted while suspended, so members are touched only while self is still
    // set.
    QPointer<RealtimeChannel> self(this);
    m_wantJoined = true;
    m_subscribing = true;
    m_failure.reset();
    m_rejoinAttempts = 0;
    const auto closed = [] {
        return RealtimeError(RealtimeError::Kind::Closed, QStringLiteral("The channel was closed"));
    };
    try {
        co_await m_client->connectSocket();
    } catch (const RealtimeError &) {
        if (self) {
            m_wantJoined = false;
            m_subscribing = false;
            setState(State::Errored);
        }
        throw;
    }
    if (!self)
        throw closed();
    // Closed or unsubscribed while the socket was opening: joining now would leave a channel
    // on the server that the caller has already been told is gone.
    if (m_failure) {
        m_subscribing = false;
        throw *m_failure;
    }
    // Connecting rejoins every channel that wants to be joined; join only if that did not.
    if (m_state != State::Joining && m_state != State::Joined)
        sendJoin();
    // Every wake-up re-tests all three conditions, since m_progress is notified on any state
    // change.
    while (self && !m_failure && !(m_state == State::Joined && m_postgresReady))
        co_await m_progress.wait();
    if (!self)
        throw closed();
    m_subscribing = false;
    if (m_failure)
        throw *m_failure;
}

void RealtimeChannel::onJoinTimeout()
{
    // A confirmed join still waiting for the database subscription counts as unfinished.
    const bool waitingForJoin = m_state == State::Joining || (m_state == State::Joined && !m_postgresReady);
    if (m_subscribing) {
        fail(RealtimeError(RealtimeError::Kind::TimedOut, QStringLiteral("Subscribing to %1 timed out").arg(m_topic)));
    } else if (waitingForJoin) {
        if (m_client)
            m_client->push(m_topic, QStringLiteral("phx_leave"), {}, m_client->makeRef(), m_joinRef);
        setState(State::Errored);
        scheduleRejoin();
    }
}

void RealtimeChannel::fail(const RealtimeError &error)
{
    m_joinTimer.stop();
    // A waiting subscribe gets the error and stops wanting the channel. Otherwise the failure only
    // logs and retries.
    if (m_subscribing) {
        // The caller learns of it; the server is told we are gone.
        m_wantJoined = false;
        m_failure = error;
        if (m_client && m_state != State::Closed)
            m_client->push(m_topic, QStringLiteral("phx_leave"), {}, m_client->makeRef(), m_joinRef);
        setState(State::Errored);
        m_progress.notify();
        return;
    }
    log(component, QStringLiteral("Rejoining %1 failed: %2").arg(m_topic, error.message()));
    setState(State::Errored);
    scheduleRejoin();
}

void RealtimeChannel::scheduleRejoin()
{
    // Skips when a retry is already pending, so failures arriving together consume one attempt.
    if (!m_wantJoined || !m_client || !m_client->isConnected() || m_rejoinTimer.isActive())
        return; // without a socket the reconnect rejoins
    // With maxRetryAttempts 3, three rejoins are scheduled and the fourth failure closes the
    // channel. A successful join reply resets the count.
    if (m_rejoinAttempts >= m_client->options().maxRetryAttempts) {
        log(component, QStringLiteral("Giving up on %1 after %2 rejoin attempts").arg(m_topic).arg(m_rejoinAttempts));
        close();
        return;
    }
    ++m_rejoinAttempts;
    m_rejoinTimer.start();
}

void RealtimeChannel::rejoin()
{
    if (m_wantJoined)
        sendJoin();
}

void RealtimeChannel::socketLost(const RealtimeError &error)
{
    m_rejoinTimer.stop();
    if (m_state == State::Closed)
        return;
    // A subscribe that has already failed keeps its first error.
    if (m_subscribing && !m_failure) {
        // The caller is waiting for this join: it learns of the loss now, with its reason. Left
        // to the reconnects, every rejoin would start the time-out again.
        fail(error);
        return;
    }
    // The state becomes Errored rather than Closed only when the channel is still wanted, so the
    // client knows to rejoin it.
    setState(m_wantJoined ? State::Errored : State::Closed);
}

void RealtimeChannel::pushAccessToken(const QString &token)
{
    // Sent only to a joined channel; a later join picks the token up from currentToken.
    if (m_client && m_state == State::Joined)
        m_client->push(m_topic, QStringLiteral("access_token"), {{QStringLiteral("access_token"), token}},
                       m_client->makeRef(), m_joinRef);
}

void RealtimeChannel::handleMessage(const QString &event, const QJsonObject &payload, const QString &ref,
                                    const QString &joinRef)
{
    // Pushes for an earlier join of this topic (protocol 1.0.0 servers send no join_ref).
    if (!joinRef.isEmpty() && joinRef != m_joinRef)
        return;

    if (event == QLatin1String("phx_reply")) {
        // A reply to our leave finishes unsubscribe's wait.
        if (ref == m_leaveRef && m_state == State::Leaving) {
            setState(State::Closed);
            return;
        }
        // Replies to other refs, or arriving outside Joining, are stale and dropped.
        if (ref != m_joinRef || m_state != State::Joining)
            return;
        const QJsonObject response = payload.value(QLatin1String("response")).toObject();
        if (payload.value(QLatin1String("status")).toString() != QLatin1String("ok")) {
            const QString reason = response.value(QLatin1String("reason")).toString();
            fail(RealtimeError(RealtimeError::Kind::JoinRefused,
                               reason.isEmpty() ? QStringLiteral("The server refused to join %1").arg(m_topic)
                                                : reason));
            return;
        }
        // The server echoes the listeners in the order sent, each with the id its events carry.
        const QJsonArray changes = response.value(QLatin1String("postgres_changes")).toArray();
        // Each echoed entry must equal its binding in event, schema, table and filter. A filter
        // missing on both sides compares as two empty strings.
        bool matches = changes.size() == static_cast<qsizetype>(m_bindings.size());
        for (qsizetype i = 0; matches && i < changes.size(); ++i) {
            const QJsonObject entry = changes.at(i).toObject();
            Binding &binding = m_bindings[static_cast<std::size_t>(i)];
            matches = entry.value(QLatin1String("event")).toString() == binding.event
                      && entry.value(QLatin1String("schema")).toString() == binding.schema
                      && entry.value(QLatin1String("table")).toString() == binding.table
                      && entry.value(QLatin1String("filter")).toString() == binding.filter;
            if (matches)
                binding.serverId = entry.value(QLatin1String("id")).toInteger();
        }
        if (!matches) {
            fail(RealtimeError(RealtimeError::Kind::JoinRefused,
                               QStringLiteral("mismatch between server and client bindings for postgres changes")));
            return;
        }
        m_rejoinAttempts = 0;
        // Without the database confirmation the join timer keeps running, so the "Subscribed"
        // message is still bounded by the time-out.
        if (m_postgresReady)
            m_joinTimer.stop();
        setState(State::Joined);
        return;
    }

    if (event == QLatin1String("system")) {
        const QString status = payload.value(QLatin1String("status")).toString();
        const QString message = payload.value(QLatin1String("message")).toString();
        if (payload.value(QLatin1String("extension")).toString() != QLatin1String("postgres_changes")) {
            if (status == QLatin1String("error"))
                log(component, QStringLiteral("%1: %2").arg(m_topic, message));
            return;
        }
        if (status == QLatin1String("ok") && message == subscribedMessage) {
            m_postgresReady = true;
            if (m_state == State::Joined)
                m_joinTimer.stop();
            m_progress.notify();
        } else if (status == QLatin1String("error") && !m_postgresReady && m_subscribing) {
            fail(RealtimeError(RealtimeError::Kind::JoinRefused, message));
        }
        return;
    }

    if (event == QLatin1String("postgres_changes")) {
        if (m_state != State::Joined)
            return;
        const QJsonObject data = payload.value(QLatin1String("data")).toObject();
        if (data.value(QLatin1String("type")).toString() != QLatin1String("INSERT"))
            return;
        const QJsonObject record = data.value(QLatin1String("record")).toObject();
        const QJsonArray ids = payload.value(QLatin1String("ids")).toArray();
        // A record goes to every binding whose server id is listed. For example, with ids [12,
        // 15], the binding with id 15 gets it and the one with id 7 does not.
        for (const Binding &binding : m_bindings) {
            if (binding.serverId && ids.contains(QJsonValue(*binding.serverId)))
                binding.stream.push(record);
        }
        return;
    }

    if (event == QLatin1String("phx_close") || event == QLatin1String("phx_error")) {
        // Without join_ref (protocol 1.0.0) these carry the join's ref in "ref": the close of
        // an earlier join of this topic (a leave, a replaced duplicate) is not ours.
        if (joinRef.isEmpty() && !ref.isEmpty() && ref != m_joinRef)
            return;
        if (m_state == State::Leaving) {
            setState(State::Closed);
            return;
        }
        if (m_subscribing && m_state == State::Joining) {
            fail(RealtimeError(RealtimeError::Kind::JoinRefused, QStringLiteral("The server closed %1").arg(m_topic)));
            return;
        }
        // Unexpected closes of a wanted channel count against the rejoin limit like any other
        // failure.
        if (m_wantJoined) {
            log(component, QStringLiteral("The server closed %1; rejoining").arg(m_topic));
            setState(State::Errored);
            scheduleRejoin();
        } else {
            setState(State::Closed);
        }
    }
}

QCoro::Task<void> RealtimeChannel::unsubscribe()
{
    m_wantJoined = false;
    m_rejoinTimer.stop();
    m_joinTimer.stop();
    QPointer<RealtimeChannel> self(this);
    // A leave is pushed only if the server may hold the join; otherwise the channel just closes
    // locally.
    if (m_client && m_client->isConnected() && (m_state == State::Joined || m_state == State::Joining)) {
        m_leaveRef = m_client->makeRef();
        setState(State::Leaving);
        m_client->push(m_topic, QStringLiteral("phx_leave"), {}, m_leaveRef, m_joinRef);
        QTimer deadline;
        deadline.setSingleShot(true);
        // The deadline closes the channel when no reply comes, which ends the wait below through
        // setState's notify. The timer lives in the coroutine frame for the length of the wait.
        connect(&deadline, &QTimer::timeout, this, [this] { setState(State::Closed); });
        deadline.start(m_client->options().timeout);
        while (self && m_state == State::Leaving)
            co_await m_progress.wait();
    }
    if (self)
        close();
}

void RealtimeChannel::close()
{
    m_wantJoined = false;
    m_joinTimer.stop();
    m_rejoinTimer.stop();
    setState(State::Closed);
    finishStreams();
    // A pending subscribe is woken with a Closed error instead of waiting out its time-out.
    if (m_subscribing && !m_failure) {
        m_failure = RealtimeError(RealtimeError::Kind::Closed, QStringLiteral("The channel was closed"));
        m_progress.notify();
    }
}

void RealtimeChannel::finishStreams()
{
    // Ending the streams tells readers that no more rows will arrive.
    for (const Binding &binding : m_bindings)
        binding.stream.finish();
}

} // namespace supabase

/*
 * Keeps one WebSocket to the realtime service, routes its frames to the child channels by topic,
 * and reopens it after a loss while any channel still wants to be joined. connectSocket calls
 * openSocket and then waits on m_socketSignal, which onConnected, onDisconnected and the error
 * handler wake. m_opening and m_socketUp record the socket's phase, so each close is handled once
 * however many signals report it. onConnected starts the heartbeat and rejoins every channel.
 * onDisconnected tells the channels the socket is lost and asks scheduleReconnect for a delayed
 * retry. m_closing, set by disconnect and the destructor, turns that reconnect path off.
 */
#include "supabase/RealtimeClient.h"

#include "supabase/RealtimeChannel.h"
#include "supabase/RealtimeError.h"
#include "supabase/SupabaseLog.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace supabase {
namespace {
// Tag passed to log() for every message written here.
constexpr QStringView component = u"Realtime";
// Heartbeats go out on this topic, and frames on it are consumed here and never passed to a
// channel.
const QString phoenixTopic = QStringLiteral("phoenix");
} // namespace

RealtimeClient::RealtimeClient(std::shared_ptr<const ClientContext> context, RealtimeOptions options,
                               TokenSource tokens, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_options(std::move(options)), m_tokens(std::move(tokens)),
      m_socket(QString(), QWebSocketProtocol::VersionLatest, this), m_heartbeatTimer(this), m_reconnectTimer(this),
      m_connectDeadline(this), m_socketSignal(this)
{
    // Frames are refused from their header on once they pass the limit (Qt closes the socket),
    // so a broken or hostile server cannot make the app take in a huge message.
    m_socket.setMaxAllowedIncomingFrameSize(maximumMessageBytes);
    m_socket.setMaxAllowedIncomingMessageSize(maximumMessageBytes);
    // A server that accepts the connection but never answers the upgrade would hold the
    // socket in "connecting" forever.
    m_connectDeadline.setSingleShot(true);
    // openSocket starts this deadline, and onConnected, onDisconnected and disconnect stop it, so
    // it only measures one connect attempt.
    m_connectDeadline.setInterval(m_options.timeout);
    connect(&m_connectDeadline, &QTimer::timeout, this, [this] {
        // A socket that finished its upgrade is left alone; only a connect that is still pending
        // is aborted.
        if (m_socket.state() == QAbstractSocket::ConnectedState)
            return;
        // Set before abort() so that onDisconnected, reached from the abort or from the call
        // below, reports a TimedOut error with this reason; onDisconnected only fills
        // m_connectFailure when it is still empty.
        m_connectTimedOut = true;
        m_connectFailure = QStringLiteral("Connecting timed out");
        m_socket.abort();
        // When abort() already emitted disconnected, m_opening is false by now, so this call only
        // runs when no signal arrived.
        if (m_opening)
            onDisconnected();
    });
    // Each beat needs a reply before the next beat, so a link that dies is noticed within about
    // two intervals.
    m_heartbeatTimer.setInterval(m_options.heartbeatInterval);
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(m_options.reconnectDelay);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::heartbeat);
    // The channels and the socket are checked again when the delay ends: the last channel may have
    // been removed, or connectSocket may already have opened the socket.
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (m_socket.state() == QAbstractSocket::UnconnectedState && anyChannelWantsJoined())
            openSocket();
    });
    connect(&m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
    connect(&m_socket, &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onTextMessage);
    // qOverload picks the signal, because QWebSocket also has an error() accessor.
    connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                // Recorded first, so the reason reaches both onDisconnected and the message that
                // connectSocket throws.
                m_connectFailure = m_socket.errorString();
                // A refused upgrade (an error page, a 5xx) leaves the connection open, yet it
                // will never become a WebSocket.
                if (m_opening && m_socket.state() != QAbstractSocket::ConnectedState)
                    m_socket.abort();
                // A failed handshake may end without a disconnected signal.
                if (m_socket.state() == QAbstractSocket::UnconnectedState)
                    onDisconnected();
                // An extra wake-up only makes a waiting connectSocket check its loop condition
                // again.
                m_socketSignal.notify();
            });
}

RealtimeClient::~RealtimeClient()
{
    // Set first, so an onDisconnected reached during teardown neither reports a lost socket nor
    // schedules a reconnect.
    m_closing = true;
    // Cuts the socket's signals to this object before abort(), so no handler runs on a
    // half-destroyed client.
    m_socket.disconnect(this);
    for (RealtimeChannel *channel : channels())
        channel->close();
    m_socket.abort();
}

QUrl RealtimeClient::endpointUrl() const
{
    QUrl url = m_context->serviceUrl(QStringLiteral("/realtime/v1/websocket"));
    url.setScheme(url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), QString::fromLatin1(QUrl::toPercentEncoding(m_context->apiKey)));
    if (m_options.logLevel)
        query.addQueryItem(QStringLiteral("log_level"), *m_options.logLevel);
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    return url;
}

// Each call makes a new child object, even for a name already in use; two channels with the same
// topic both receive its frames in onTextMessage.
RealtimeChannel *RealtimeClient::channel(const QString &name)
{
    return new RealtimeChannel(this, QStringLiteral("realtime:") + name);
}

QList<RealtimeChannel *> RealtimeClient::channels() const
{
    // Channels are found through QObject parenthood, so a channel passed to deleteLater is still
    // listed until the event loop deletes it.
    return findChildren<RealtimeChannel *>(QString(), Qt::FindDirectChildrenOnly);
}

QCoro::Task<void> RealtimeClient::removeChannel(RealtimeChannel *channel)
{
    // unsubscribe() suspends, and the channel may be deleted meanwhile; a null channel does
    // nothing.
    QPointer<RealtimeChannel> guarded(channel);
    if (guarded && guarded->state() != RealtimeChannel::State::Closed)
        co_await guarded->unsubscribe();
    if (guarded) {
        // A channel that never joined (or is still connecting) has no leave to send, but its
        // readers must still learn the end, and a pending subscribe must not join it.
        guarded->close();
        guarded->deleteLater();
    }
}

bool RealtimeClient::isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

// Pre-increment, so refs run "1", "2", … for the client's lifetime; heartbeats and channel pushes
// share this counter.
QString RealtimeClient::makeRef() { return QString::number(++m_ref); }

// Once setAuth has been called, its value is returned even when empty; only before that is the
// TokenSource asked, and without one the result is empty.
QString RealtimeClient::currentToken() const
{
    if (m_accessToken)
        return *m_accessToken;
    return m_tokens ? m_tokens() : QString();
}

void RealtimeClient::setAuth(const QString &accessToken)
{
    const bool changed = !m_accessToken || *m_accessToken != accessToken;
    m_accessToken = accessToken;
    // An unchanged or empty token is still stored for later joins, but nothing is sent to the
    // channels.
    if (!changed || accessToken.isEmpty())
        return;
    for (RealtimeChannel *channel : channels())
        channel->pushAccessToken(accessToken);
}

void RealtimeClient::push(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref,
                          const QString &joinRef)
{
    // A push while the socket is down is dropped, and the caller is not told.
    if (!isConnected())
        return;
    // An empty ref or join_ref goes out as JSON null, e.g.
    // {"topic":"phoenix","event":"heartbeat","payload":{},"ref":"7","join_ref":null}.
    QJsonObject message{{QStringLiteral("topic"), topic},
                        {QStringLiteral("event"), event},
                        {QStringLiteral("payload"), payload},
                        {QStringLiteral("ref"), ref.isEmpty() ? QJsonValue() : QJsonValue(ref)},
                        {QStringLiteral("join_ref"), joinRef.isEmpty() ? QJsonValue() : QJsonValue(joinRef)}};
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> RealtimeClient::connectSocket()
{
    if (isConnected())
        co_return;
    QPointer<RealtimeClient> self(this);
    // Cleared so that a later loss of this connection is reconnected again after an earlier
    // disconnect().
    m_closing = false;
    m_reconnectTimer.stop();
    // A connect already under way is not restarted; this call waits for the same attempt.
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        openSocket();
    // Ends on success, when the attempt is over (m_opening is cleared by onConnected or
    // onDisconnected), or when the client is deleted during the wait.
    while (self && !isConnected() && m_opening)
        co_await m_socketSignal.wait();
    if (!self)
        throw RealtimeError(RealtimeError::Kind::Closed, QStringLiteral("The realtime client was closed"));
    if (isConnected())
        co_return;
    // A connect deadline or heartbeat time-out gives TimedOut; any other failure gives Connection,
    // with the recorded reason or a fixed text.
    throw RealtimeError(m_connectTimedOut ? RealtimeError::Kind::TimedOut : RealtimeError::Kind::Connection,
                        QStringLiteral("Could not connect to realtime: %1")
                            .arg(m_connectFailure.value_or(QStringLiteral("the connection closed"))));
}

void RealtimeClient::openSocket()
{
    // Resets the per-attempt state first, so an earlier attempt's time-out flag or reason cannot
    // leak into this one.
    m_opening = true;
    m_connectTimedOut = false;
    m_connectFailure.reset();
    m_connectDeadline.start();
    QNetworkRequest request(endpointUrl());
    // Extra headers from the options are copied onto the upgrade request as raw headers.
    for (const auto &[name, value] : m_options.headers)
        request.setRawHeader(name, value);
    m_socket.open(request);
}

void RealtimeClient::disconnect()
{
    // m_closing makes the coming onDisconnected skip socketLost and the reconnect.
    m_closing = true;
    m_reconnectTimer.stop();
    m_heartbeatTimer.stop();
    m_connectDeadline.stop();
    // Channels close before the socket so that their streams end even when the socket is already
    // down.
    for (RealtimeChannel *channel : channels())
        channel->close();
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        m_socket.close();
}

void RealtimeClient::onConnected()
{
    m_opening = false;
    m_socketUp = true;
    m_connectDeadline.stop();
    // Retries count consecutive failures only, so a good connect restores the full budget.
    m_reconnectAttempts = 0;
    // A heartbeat ref from the previous connection would otherwise make the first beat on this one
    // look unanswered.
    m_pendingHeartbeat.clear();
    m_heartbeatTimer.start();
    m_socketSignal.notify();
    emit connected();
    // Rejoins run after the waiter has been woken and connected() emitted, with each channel
    // joining again on the new socket.
    for (RealtimeChannel *channel : channels())
        channel->rejoin();
}

void RealtimeClient::onDisconnected()
{
    // The error handler, the disconnected signal and the connect deadline can all report one
    // close; only the first gets past here.
    if (!m_opening && !m_socketUp)
        return; // already handled
    m_opening = false;
    m_socketUp = false;
    m_connectDeadline.stop();
    m_heartbeatTimer.stop();
    m_pendingHeartbeat.clear();
    // The first recorded reason wins, such as a time-out or a socket error; the close reason is
    // only the fallback.
    if (!m_connectFailure) {
        // Qt closes the socket itself on a protocol fault (a frame over the limit): its
        // reason says which.
        const QString reason = m_socket.closeReason();
        m_connectFailure = reason.isEmpty() ? QStringLiteral("The connection closed") : reason;
    }
    m_socketSignal.notify();
    emit disconnected();
    // After disconnect() or during destruction only the signals are emitted; channels are already
    // closed and no retry is made.
    if (m_closing)
        return;
    for (RealtimeChannel *channel : channels())
        channel->socketLost(
            RealtimeError(m_connectTimedOut ? RealtimeError::Kind::TimedOut : RealtimeError::Kind::Connection,
                          QStringLiteral("The realtime connection was lost: %1").arg(*m_connectFailure)));
    scheduleReconnect();
}

// Example: with maxRetryAttempts 3, three consecutive losses schedule attempts 1 to 3, and a
// fourth closes every channel. A reconnect that fails comes back here through onDisconnected.
void RealtimeClient::scheduleReconnect()
{
    if (!anyChannelWantsJoined() || m_reconnectTimer.isActive())
        return;
    if (m_reconnectAttempts >= m_options.maxRetryAttempts) {
        log(component, QStringLiteral("Giving up after %1 reconnect attempts").arg(m_reconnectAttempts));
        for (RealtimeChannel *channel : channels())
            channel->close();
        return;
    }
    ++m_reconnectAttempts;
    log(component, QStringLiteral("Socket lost; reconnect attempt %1 in %2 ms")
                       .arg(m_reconnectAttempts)
                       .arg(m_options.reconnectDelay.count()));
    m_reconnectTimer.start();
}

bool RealtimeClient::anyChannelWantsJoined() const
{
    for (const RealtimeChannel *channel : channels()) {
        // m_wantJoined is read directly through the friend declaration.
        if (channel->m_wantJoined)
            return true;
    }
    return false;
}

void RealtimeClient::heartbeat()
{
    if (!isConnected())
        return;
    // Only one heartbeat is outstanding at a time; a ref still stored means the previous beat got
    // no reply.
    if (!m_pendingHeartbeat.isEmpty()) {
        // No reply since the last beat: the connection is dead even if TCP has not noticed.
        log(component, QStringLiteral("Heartbeat timed out; closing the socket"));
        m_pendingHeartbeat.clear();
        // Set before abort() so onDisconnected reports TimedOut with this reason.
        m_connectTimedOut = true;
        m_connectFailure = QStringLiteral("No heartbeat reply in time");
        m_socket.abort();
        return;
    }
    m_pendingHeartbeat = makeRef();
    push(phoenixTopic, QStringLiteral("heartbeat"), QJsonObject(), m_pendingHeartbeat, {});
}

void RealtimeClient::onTextMessage(const QString &message)
{
    // Text that is not a JSON object parses to an empty object, so every field reads empty; a ref
    // sent as a number also reads empty.
    const QJsonObject frame = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString topic = frame.value(QLatin1String("topic")).toString();
    const QString event = frame.value(QLatin1String("event")).toString();
    const QString ref = frame.value(QLatin1String("ref")).toString();
    const QString joinRef = frame.value(QLatin1String("join_ref")).toString();
    const QJsonObject payload = frame.value(QLatin1String("payload")).toObject();
    if (topic == phoenixTopic) {
        // Only the reply to the current heartbeat clears it; other events on this topic are
        // dropped.
        if (event == QLatin1String("phx_reply") && ref == m_pendingHeartbeat)
            m_pendingHeartbeat.clear();
        return;
    }
    // Every channel with a matching topic gets the frame, so duplicate topics each see it.
    for (RealtimeChannel *channel : channels()) {
        if (channel->topic() == topic)
            channel->handleMessage(event, payload, ref, joinRef);
    }
}

} // namespace supabase

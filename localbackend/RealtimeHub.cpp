/*
 * Accepts realtime WebSocket upgrades whose API key matches the anon or service key, and wraps
 * each one in a RealtimeConnection parented to the hub. The hub keeps guarded pointers to its live
 * connections in one list. Three things walk that list: the one-second expiry timer, publishChange
 * and the disconnect calls. A connection's closed signal removes it from the list and schedules
 * its deletion.
 */
#include "RealtimeHub.h"

#include "BackendContext.h"
#include "RealtimeConnection.h"
#include "Secrets.h"

#include "core/Log.h"

#include <QUrlQuery>
#include <QWebSocket>

namespace tindrel::localbackend {

RealtimeHub::RealtimeHub(BackendContext &context, AuthApi &auth, QObject *parent)
    : QObject(parent), m_context(context), m_auth(auth)
{
    // A one-second interval means a token expiry, including one caused by a moved test clock, ends
    // its channel within about a second.
    m_expiryCheck.setInterval(1000);
    connect(&m_expiryCheck, &QTimer::timeout, this, [this] {
        for (const auto &connection : std::as_const(m_connections)) {
            // QPointer entries become null once their connection is destroyed, so they are
            // skipped.
            if (connection)
                connection->checkExpiry();
        }
    });
    m_expiryCheck.start();
}

RealtimeHub::~RealtimeHub() = default;

void RealtimeHub::accept(std::unique_ptr<QWebSocket> socket)
{
    // Qt closes the socket with "message too big" (1009) when a client exceeds these.
    socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageBytes);
    socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageBytes);
    const QUrlQuery query(socket->requestUrl());
    // The key is looked up in this order: the apikey query item, then the apikey header, then
    // x-api-key; the first non-empty one wins.
    QByteArray key = query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded).toUtf8();
    if (key.isEmpty())
        key = socket->request().rawHeader("apikey");
    if (key.isEmpty())
        key = socket->request().rawHeader("x-api-key");
    if (key.isEmpty()
        || (!constantTimeEquals(key, m_context.anonKey) && !constantTimeEquals(key, m_context.serviceKey))) {
        // The upgrade already happened; the close reason carries the service's refusal text.
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                      key.isEmpty() ? QStringLiteral("API key is missing") : QStringLiteral("Invalid API key"));
        // The socket is released from the unique_ptr and deleted through the event loop rather
        // than destroyed inside this call.
        socket.release()->deleteLater();
        return;
    }
    // Any other vsn value, including none, selects serializer 1.0.0.
    const bool version2 = query.queryItemValue(QStringLiteral("vsn")) == QLatin1String("2.0.0");
    auto *connection =
        new RealtimeConnection(std::move(socket), version2, m_context, m_auth, key, m_idleTimeoutMs, this);
    connect(connection, &RealtimeConnection::closed, this, [this, connection] {
        m_connections.removeAll(connection);
        connection->deleteLater();
    });
    m_connections.append(connection);
}

void RealtimeHub::publishChange(TranscriptionStore::Change change, const TranscriptionRecord &row)
{
    // Only INSERT events are emulated so far; updates and deletions reach no channel.
    if (change != TranscriptionStore::Change::Insert)
        return;
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection)
            connection->publishInsert(QStringLiteral("transcriptions"), row);
    }
}

int RealtimeHub::disconnectAll()
{
    // Looping over a copy keeps iteration valid if closing a connection removes it from
    // m_connections.
    const auto connections = m_connections;
    for (const auto &connection : connections) {
        if (connection)
            connection->close();
    }
    return static_cast<int>(connections.size());
}

int RealtimeHub::disconnectUser(const QString &userId)
{
    const auto connections = m_connections;
    int closed = 0;
    for (const auto &connection : connections) {
        // Connections without a channel for this user stay open and are not counted.
        if (connection && connection->servesUser(userId)) {
            connection->close();
            ++closed;
        }
    }
    return closed;
}

} // namespace tindrel::localbackend

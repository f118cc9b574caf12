/*
 * Serves one realtime WebSocket client using Phoenix-style channels, in either the array-framed
 * version-2 protocol or the object-framed 1.0.0 one. Each text frame restarts the idle timer, is
 * decoded, triggers an expiry check of every joined channel, then is dispatched: heartbeats are
 * acknowledged, joins verify a token and record postgres_changes bindings, access_token refreshes
 * a channel's identity, and leave closes it. Channels, keyed by topic, hold the verified user,
 * session and expiry, and publishInsert uses them to push a row only to its own user's matching
 * bindings. Once closed, nothing more is sent.
 */
#include "RealtimeConnection.h"

#include "AuthApi.h"
#include "BackendContext.h"
#include "JsonFields.h"
#include "Jwt.h"
#include "Timestamp.h"
#include "TokenVerifier.h"
#include "db/Database.h"

#include "core/Log.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QWebSocket>
#include <QtEndian>

namespace tindrel::localbackend {
namespace {

const QString component = QStringLiteral("LocalBackend");

// A missing ref goes out as JSON null rather than as an empty string.
QJsonValue refValue(const QString &ref) { return ref.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(ref); }

// Refs may arrive as strings or numbers; a number 7 becomes "7", and anything else becomes an
// empty ref.
QString refText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger());
    return {};
}

// The same parameters always get the same id (the service hashes the parameter map).
int bindingId(const QJsonObject &params)
{
    const QByteArray digest =
        QCryptographicHash::hash(QJsonDocument(params).toJson(QJsonDocument::Compact), QCryptographicHash::Sha1);
    // The first four digest bytes, read big-endian and masked, give a non-negative int;
    // QJsonObject keeps its keys sorted, so the key order in the request does not change the id.
    return static_cast<int>(qFromBigEndian<quint32>(digest.constData()) & 0x7FFFFFF);
}

// "column=op.value" with op eq, neq or in ("in.(a,b)").
bool parseFilter(const QString &filter, QString *column, QString *op, QStringList *values)
{
    // Example: "user_id=eq.abc" gives column "user_id", operator "eq" and values ["abc"];
    // "id=in.(1, 2)" gives ["1", "2"]. The dot is searched only after the '=', so dots inside the
    // value stay put; a missing or leading '=' or a missing dot fails.
    const qsizetype equals = filter.indexOf(u'=');
    const qsizetype dot = filter.indexOf(u'.', equals + 1);
    if (equals <= 0 || dot < 0)
        return false;
    *column = filter.left(equals).trimmed();
    *op = filter.mid(equals + 1, dot - equals - 1);
    const QString value = filter.mid(dot + 1);
    if (*op == QLatin1String("eq") || *op == QLatin1String("neq")) {
        *values = QStringList{value};
        return true;
    }
    // "in" needs its list in parentheses; any other operator is a parse failure.
    if (*op == QLatin1String("in") && value.startsWith(u'(') && value.endsWith(u')')) {
        *values = value.mid(1, value.size() - 2).split(u',');
        for (QString &v : *values)
            v = v.trimmed();
        return true;
    }
    return false;
}

// Turns a row value into text for filter comparison; null, arrays and objects become empty and so
// match only an empty filter value.
QString columnText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace

RealtimeConnection::RealtimeConnection(std::unique_ptr<QWebSocket> socket, bool version2, BackendContext &context,
                                       AuthApi &auth, const QByteArray &apiKey, int idleTimeoutMs, QObject *parent)
    : QObject(parent), m_socket(std::move(socket)), m_version2(version2), m_context(context), m_auth(auth),
      m_apiKey(apiKey)
{
    // The timer is single-shot and is restarted by every text, binary or pong frame, so it only
    // fires after a full quiet interval, and then the connection closes itself.
    m_idle.setSingleShot(true);
    m_idle.setInterval(idleTimeoutMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        logLine(component, QStringLiteral("Realtime socket idle; closing"));
        close();
    });
    m_idle.start();
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &RealtimeConnection::onMessage);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, [this] { m_idle.start(); });
    connect(m_socket.get(), &QWebSocket::pong, this, [this] { m_idle.start(); });
    // m_closed keeps closed() from being emitted twice when close() already ran before the socket
    // reported its disconnect.
    connect(m_socket.get(), &QWebSocket::disconnected, this, [this] {
        if (m_closed)
            return;
        m_closed = true;
        m_idle.stop();
        emit closed();
    });
}

RealtimeConnection::~RealtimeConnection()
{
    // Detaches the socket's signals first, because the socket member is destroyed after this body
    // and must not reach handlers of a half-destroyed object.
    if (m_socket)
        m_socket->disconnect(this);
}

void RealtimeConnection::close()
{
    if (m_closed)
        return;
    // Marking closed before closing the socket makes the disconnected handler a no-op, so closed()
    // fires once, and stops push from writing anything further.
    m_closed = true;
    m_idle.stop();
    m_socket->close(QWebSocketProtocol::CloseCodeNormal);
    emit closed();
}

void RealtimeConnection::onMessage(const QString &text)
{
    m_idle.start();
    QString topic;
    QString event;
    QJsonObject payload;
    QString ref;
    QString joinRef;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Version-2 frames are [join_ref, ref, topic, event, payload]; a frame of the other version's
    // shape, or invalid JSON, is logged and ignored.
    if (m_version2 && doc.isArray() && doc.array().size() == 5) {
        const QJsonArray frame = doc.array();
        joinRef = refText(frame[0]);
        ref = refText(frame[1]);
        topic = frame[2].toString();
        event = frame[3].toString();
        payload = frame[4].toObject();
    } else if (!m_version2 && doc.isObject()) {
        const QJsonObject frame = doc.object();
        topic = frame.value(QStringLiteral("topic")).toString();
        event = frame.value(QStringLiteral("event")).toString();
        payload = frame.value(QStringLiteral("payload")).toObject();
        ref = refText(frame.value(QStringLiteral("ref")));
        joinRef = refText(frame.value(QStringLiteral("join_ref")));
    } else {
        logLine(component, QStringLiteral("Realtime frame ignored: not a message of this protocol version"));
        return;
    }
    if (topic.isEmpty() || event.isEmpty())
        return;
    // Expired channels are closed before dispatch, so a frame on a just-expired topic is answered
    // "unmatched topic" unless it is a new join.
    checkExpiry();

    if (topic == QLatin1String("phoenix") && event == QLatin1String("heartbeat")) {
        reply(topic, ref, {}, QStringLiteral("ok"), {});
        return;
    }
    if (event == QLatin1String("phx_join")) {
        // Without a join_ref the join's own ref becomes the channel's join ref.
        handleJoin(topic, payload, ref, joinRef.isEmpty() ? ref : joinRef);
        return;
    }
    if (!m_channels.contains(topic)) {
        reply(topic, ref, joinRef, QStringLiteral("error"), QJsonObject{{"reason", "unmatched topic"}});
        return;
    }
    // Events other than access_token and phx_leave on a joined topic only get an ok reply when
    // they carry a ref; they have no other effect.
    if (event == QLatin1String("access_token"))
        handleAccessToken(topic, payload);
    else if (event == QLatin1String("phx_leave"))
        handleLeave(topic, ref);
    else if (!ref.isEmpty())
        reply(topic, ref, m_channels.value(topic).joinRef, QStringLiteral("ok"), {});
}

// An empty user id never matches, so channels joined with a non-authenticated role are not
// counted.
bool RealtimeConnection::servesUser(const QString &userId) const
{
    for (const Channel &channel : m_channels) {
        if (!userId.isEmpty() && channel.userId == userId)
            return true;
    }
    return false;
}

bool RealtimeConnection::verifyToken(const QString &token, Channel *identity, QString *reason) const
{
    // Only userId, sessionId and expiresAt of the given channel are written. Each reason starts
    // with an error kind before ": ", which handleAccessToken strips.
    QString *userId = &identity->userId;
    qint64 *expiresAt = &identity->expiresAt;
    const TokenCheck check = TokenVerifier::verify(m_context, token.toUtf8());
    const auto &claims = check.claims;
    if (!claims) {
        *reason = check.rejection == TokenRejection::badSignature
                      ? QStringLiteral("JwtSignatureError: Failed to validate JWT signature")
                      : QStringLiteral("MalformedJWT: The token provided is not a valid JWT");
        return false;
    }
    // A correctly signed token is still refused unless role is a string and exp a number.
    if (!claims->value(QStringLiteral("role")).isString() || !claims->value(QStringLiteral("exp")).isDouble()) {
        *reason = QStringLiteral("InvalidJWTToken: Fields `role` and `exp` are required in JWT");
        return false;
    }
    *expiresAt = check.expiresAt();
    // Example: a token that expired at 1000 checked at 1100 is refused with "Token has expired 100
    // seconds ago".
    const qint64 now = m_context.nowSeconds();
    // An ended session is reported by the auth server's check below, in its words.
    if (check.rejection == TokenRejection::expired) {
        *reason = QStringLiteral("InvalidJWTToken: Token has expired %1 seconds ago").arg(now - *expiresAt);
        return false;
    }
    // Cleared first, so a token whose role is not "authenticated" leaves the channel without a
    // user, and such a channel receives no row inserts.
    userId->clear();
    identity->sessionId.clear();
    if (claims->value(QStringLiteral("role")).toString() == QLatin1String("authenticated")) {
        // Row access follows the auth server: a signed-out session sees nothing.
        const Authentication auth = m_auth.authenticate(token.toUtf8());
        if (!auth.ok()) {
            *reason = QStringLiteral("Unauthorized: ") + auth.message;
            return false;
        }
        *userId = auth.user->id;
        identity->sessionId = auth.sessionId;
    }
    return true;
}

void RealtimeConnection::handleJoin(const QString &topic, const QJsonObject &payload, const QString &ref,
                                    const QString &joinRef)
{
    // A topic of just the 9-character "realtime:" prefix has no name and is refused.
    if (!topic.startsWith(QLatin1String("realtime:")) || topic.size() == 9) {
        reply(topic, ref, joinRef, QStringLiteral("error"),
              QJsonObject{{"reason", "TopicNameRequired: You must provide a topic name"}});
        return;
    }
    // A second join on a topic replaces the first channel.
    if (m_channels.contains(topic))
        closeChannel(topic);

    QString token = payload.value(QStringLiteral("access_token")).toString();
    // An empty token, or one starting "sb_", is replaced by the server's API key, which then goes
    // through the same verification.
    if (token.isEmpty() || token.startsWith(QLatin1String("sb_")))
        token = QString::fromLatin1(m_apiKey);
    Channel channel;
    channel.topic = topic;
    channel.joinRef = joinRef;
    QString reason;
    // On failure nothing is stored; a previous channel on this topic was already closed above.
    if (!verifyToken(token, &channel, &reason)) {
        reply(topic, ref, joinRef, QStringLiteral("error"), QJsonObject{{"reason", reason}});
        return;
    }

    const QJsonValue changes =
        payload.value(QStringLiteral("config")).toObject().value(QStringLiteral("postgres_changes"));
    QJsonArray echoed;
    QString invalid;
    for (const QJsonValue &value : changes.toArray()) {
        const QJsonObject params = value.toObject();
        Binding binding;
        bool typesOk = value.isObject();
        binding.event = jsonString(params, "event", &typesOk);
        binding.schema = jsonString(params, "schema", &typesOk);
        binding.table = jsonString(params, "table", &typesOk);
        const QString filter = jsonString(params, "filter", &typesOk);
        // Entries whose types are wrong are skipped entirely, neither echoed nor bound, but they
        // still turn the subscription status into an error.
        if (!typesOk) {
            invalid = QStringLiteral("Invalid postgres_changes parameters");
            continue;
        }
        // The event compares without regard to case: "insert" becomes "INSERT".
        binding.event = binding.event.toUpper();
        static const QStringList events{QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                        QStringLiteral("*")};
        // An unknown event, empty schema or unparsable filter is still echoed with its id and
        // bound; only `invalid` records the failure, which later clears every binding.
        if (!events.contains(binding.event) || binding.schema.isEmpty())
            invalid = QStringLiteral("Invalid postgres_changes parameters");
        else if (!filter.isEmpty()
                 && !parseFilter(filter, &binding.filterColumn, &binding.filterOperator, &binding.filterValues))
            invalid = QStringLiteral("Unable to parse the filter ") + filter;
        // The id is hashed from the parameters as sent, before the event was uppercased.
        binding.id = bindingId(params);
        QJsonObject entry = params;
        entry.insert(QStringLiteral("id"), binding.id);
        echoed.append(entry);
        channel.bindings.append(binding);
    }
    m_channels.insert(topic, channel);
    reply(topic, ref, joinRef, QStringLiteral("ok"), QJsonObject{{"postgres_changes", echoed}});
    // When no postgres_changes were requested, no system message follows the join reply.
    if (echoed.isEmpty())
        return;
    const QString name = topic.mid(9);
    QJsonObject system{{"extension", "postgres_changes"}, {"channel", name}};
    if (invalid.isEmpty()) {
        system.insert(QStringLiteral("status"), QStringLiteral("ok"));
        system.insert(QStringLiteral("message"), QStringLiteral("Subscribed to PostgreSQL"));
    } else {
        system.insert(QStringLiteral("status"), QStringLiteral("error"));
        system.insert(QStringLiteral("message"), invalid);
        // One bad entry clears every binding of the channel: it stays joined but receives no
        // changes.
        m_channels[topic].bindings.clear();
    }
    // The subscription is confirmed after the join reply, as the service does.
    QTimer::singleShot(0, this, [this, topic, joinRef, system] {
        // The deferred push is skipped if the connection closed or the topic was left or rejoined
        // with another join ref in the meantime.
        if (!m_closed && m_channels.value(topic).joinRef == joinRef)
            push(topic, QStringLiteral("system"), system, {}, joinRef);
    });
}

void RealtimeConnection::handleAccessToken(const QString &topic, const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QStringLiteral("access_token"));
    const QString token = value.toString();
    // A missing, empty or "sb_" token is ignored and the channel keeps its current identity.
    if (!value.isString() || token.isEmpty() || token.startsWith(QLatin1String("sb_")))
        return;
    // onMessage has already checked that the topic is joined, so this does not create a channel.
    Channel &channel = m_channels[topic];
    Channel identity;
    QString reason;
    if (!verifyToken(token, &identity, &reason)) {
        // A refused refresh closes the channel, reporting the reason without its kind prefix, e.g.
        // "Token has expired 5 seconds ago".
        const qsizetype colon = reason.indexOf(QLatin1String(": "));
        closeChannel(topic, colon < 0 ? reason : reason.mid(colon + 2));
        return;
    }
    channel.userId = identity.userId;
    channel.sessionId = identity.sessionId;
    channel.expiresAt = identity.expiresAt;
}

void RealtimeConnection::handleLeave(const QString &topic, const QString &ref)
{
    reply(topic, ref, m_channels.value(topic).joinRef, QStringLiteral("ok"), {});
    closeChannel(topic);
}

void RealtimeConnection::closeChannel(const QString &topic, const QString &systemError)
{
    // The channel is removed first; the system error and phx_close still carry its old join ref,
    // and phx_close uses that join ref as its ref too.
    const Channel channel = m_channels.take(topic);
    if (!systemError.isEmpty()) {
        push(topic, QStringLiteral("system"),
             QJsonObject{
                 {"extension", "system"}, {"status", "error"}, {"message", systemError}, {"channel", topic.mid(9)}},
             {}, channel.joinRef);
    }
    push(topic, QStringLiteral("phx_close"), {}, channel.joinRef, channel.joinRef);
}

void RealtimeConnection::checkExpiry()
{
    const qint64 now = m_context.nowSeconds();
    const QStringList topics = m_channels.keys();
    for (const QString &topic : topics) {
        const qint64 expiresAt = m_channels.value(topic).expiresAt;
        // A channel whose expiry is not positive is never closed here; one expiring at 1000,
        // checked at 1000, closes with "0 seconds ago".
        if (expiresAt > 0 && expiresAt <= now)
            closeChannel(topic, QStringLiteral("Token has expired %1 seconds ago").arg(now - expiresAt));
    }
}

void RealtimeConnection::reply(const QString &topic, const QString &ref, const QString &joinRef, const QString &status,
                               const QJsonObject &response)
{
    push(topic, QStringLiteral("phx_reply"), QJsonObject{{"status", status}, {"response", response}}, ref, joinRef);
}

void RealtimeConnection::push(const QString &topic, const QString &event, const QJsonObject &payload,
                              const QString &ref, const QString &joinRef)
{
    if (m_closed)
        return;
    QJsonDocument frame;
    if (m_version2) {
        // The array order matches the order onMessage reads version-2 frames in.
        frame = QJsonDocument(QJsonArray{refValue(joinRef), refValue(ref), topic, event, payload});
    } else {
        // The 1.0.0 serializer has no join_ref.
        frame = QJsonDocument(
            QJsonObject{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", refValue(ref)}});
    }
    m_socket->sendTextMessage(QString::fromUtf8(frame.toJson(QJsonDocument::Compact)));
}

void RealtimeConnection::publishInsert(const QString &table, const TranscriptionRecord &row)
{
    const QJsonObject record = row.toJson();
    // The column list is built once and shared by every insert, describing the row's types in the
    // change payload.
    static const QJsonArray columns = [] {
        QJsonArray list;
        const QList<QPair<const char *, const char *>> types{{"id", "int8"},
                                                             {"user_id", "uuid"},
                                                             {"text", "text"},
                                                             {"duration", "int8"},
                                                             {"audio_url", "text"},
                                                             {"created_at", "timestamptz"},
                                                             {"audio_deleted_at", "timestamptz"},
                                                             {"text_deleted_at", "timestamptz"},
                                                             {"mode", "text"},
                                                             {"file_size", "int8"},
                                                             {"status", "text"}};
        for (const auto &[name, type] : types)
            list.append(QJsonObject{{"name", name}, {"type", type}});
        return list;
    }();
    for (auto it = m_channels.cbegin(); it != m_channels.cend(); ++it) {
        const Channel &channel = it.value();
        // Row-level security: a channel only ever sees its own user's rows.
        if (channel.userId.isEmpty() || channel.userId.compare(row.userId, Qt::CaseInsensitive) != 0)
            continue;
        // A signed-out session sees nothing more, though its token has not expired yet.
        if (!channel.sessionId.isEmpty() && !m_context.db->sessions().session(channel.sessionId))
            continue;
        // Collects the ids of every matching binding on this channel; one push carries them all,
        // and two bindings with equal parameters share one id, listed once.
        QJsonArray ids;
        for (const Binding &binding : channel.bindings) {
            if (binding.event != QLatin1String("INSERT") && binding.event != QLatin1String("*"))
                continue;
            if (binding.schema != QLatin1String("public") && binding.schema != QLatin1String("*"))
                continue;
            // An empty table or "*" matches any table.
            if (!binding.table.isEmpty() && binding.table != table && binding.table != QLatin1String("*"))
                continue;
            if (!binding.filterColumn.isEmpty()) {
                const QString actual = columnText(record.value(binding.filterColumn));
                // UUIDs compare without regard to case, as Postgres parses them.
                const bool listed =
                    std::any_of(binding.filterValues.cbegin(), binding.filterValues.cend(),
                                [&actual](const QString &v) { return v.compare(actual, Qt::CaseInsensitive) == 0; });
                // Example: filter "user_id=eq.ABC" matches a row whose user_id is "abc"; with neq
                // that row is skipped; with in it passes when any listed value matches.
                if (binding.filterOperator == QLatin1String("neq") ? listed : !listed)
                    continue;
            }
            if (!ids.contains(binding.id))
                ids.append(binding.id);
        }
        if (ids.isEmpty())
            continue;
        const QJsonObject data{{"schema", "public"},
                               {"table", table},
                               {"commit_timestamp", isoTimestamp(m_context.now())},
                               {"type", "INSERT"},
                               {"columns", columns},
                               {"record", record},
                               {"errors", QJsonValue(QJsonValue::Null)}};
        // Change pushes carry no ref or join ref, and each matching channel gets its own push.
        push(channel.topic, QStringLiteral("postgres_changes"), QJsonObject{{"ids", ids}, {"data", data}}, {}, {});
    }
}

} // namespace tindrel::localbackend

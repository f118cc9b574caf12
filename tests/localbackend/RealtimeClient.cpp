/*
 * Drives the local backend's realtime websocket for tests. open turns the HTTP base URL into the
 * websocket address, connects, and installs a handler that decodes each incoming text frame into a
 * Message appended to m_inbox. send encodes outgoing frames in the shape chosen by the version
 * given to open, and next pops queued messages. Nothing blocks in a thread: waitUntil spins short
 * nested event loops, and that is when socket signals, and so new inbox entries, arrive. open must
 * come first, since it sets the frame format and installs the decoder.
 */
#include "RealtimeClient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>

namespace tindrel::test {
namespace {

// Runs the event loop until `done` holds or the time is up.
template<typename Predicate>
bool waitUntil(Predicate done, int timeoutMs)
{
    // `done` may consume what it looks at, so it is asked exactly once per turn.
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        // A fresh local loop quits after 10 ms, so `done` and the deadline are checked again at
        // least that often while queued socket signals are still processed.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

bool RealtimeClient::open(const QString &baseUrl, const QByteArray &apiKey, const QString &vsn, int timeoutMs)
{
    m_version2 = vsn == QLatin1String("2.0.0");
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString &text) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        Message message;
        if (doc.isArray()) {
            const QJsonArray frame = doc.array();
            // Version 2 frames are arrays ordered join_ref, ref, topic, event, payload, and they
            // are put into the Message fields in that order.
            message = {frame[2].toString(), frame[3].toString(), frame[4].toObject(), frame[1], frame[0]};
        } else {
            const QJsonObject frame = doc.object();
            message = {frame.value("topic").toString(), frame.value("event").toString(),
                       frame.value("payload").toObject(), frame.value("ref"), frame.value("join_ref")};
        }
        m_inbox.append(message);
    });
    QString url = baseUrl;
    url.replace(QLatin1String("http://"), QLatin1String("ws://"));
    url += QStringLiteral("/realtime/v1/websocket?vsn=") + vsn;
    if (!apiKey.isEmpty())
        url += QStringLiteral("&apikey=") + QString::fromLatin1(apiKey);
    bool ended = false;
    QObject::connect(&m_socket, &QWebSocket::disconnected, &m_socket, [&ended] { ended = true; });
    m_socket.open(QUrl(url));
    // A disconnect during the handshake ends the wait early instead of running out the timeout;
    // the result comes from isConnected, not from waitUntil.
    waitUntil([this, &ended] { return ended || m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    // `ended` lives on this stack frame, so its connection is removed before returning; a later
    // disconnect would otherwise write to a dead variable.
    QObject::disconnect(&m_socket, &QWebSocket::disconnected, &m_socket, nullptr);
    return isConnected();
}

bool RealtimeClient::isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

bool RealtimeClient::waitForDisconnect(int timeoutMs)
{
    return waitUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void RealtimeClient::send(const QString &topic, const QString &event, const QJsonObject &payload, const QString &ref,
                          const QString &joinRef)
{
    // An empty ref or join ref goes out as JSON null.
    const QJsonValue ref_ = ref.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(ref);
    const QJsonValue join = joinRef.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(joinRef);
    const QJsonDocument doc =
        m_version2 ? QJsonDocument(QJsonArray{join, ref_, topic, event, payload})
                   : QJsonDocument(QJsonObject{
                         {"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref_}, {"join_ref", join}});
    m_socket.sendTextMessage(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
}

std::optional<RealtimeClient::Message> RealtimeClient::next(int timeoutMs, const QString &event)
{
    std::optional<Message> found;
    waitUntil(
        [&] {
            while (!m_inbox.isEmpty()) {
                // Messages with other events are taken off the queue and dropped, not kept for a
                // later call.
                Message message = m_inbox.takeFirst();
                if (event.isEmpty() || message.event == event) {
                    found = message;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

} // namespace tindrel::test

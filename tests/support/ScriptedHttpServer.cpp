/*
 * Serves scripted HTTP/1.1 replies over loopback TCP for tests. Each accepted socket gets a
 * Connection that buffers incoming bytes. processBuffer cuts whole requests out of that buffer and
 * hands them to dispatch, which picks a reply, records the request and answers either at once or
 * after the reply's delay. answer writes ordinary replies itself, passes the faulty ones to
 * writeSlowly, or upgrades the socket to WebSocket mode, after which processFrames parses client
 * frames and passes whole messages to the handler with a WebSocketPeer. The busy flag holds each
 * connection to one outstanding request and is cleared only after a normal answer or an upgrade.
 */
#include "support/ScriptedHttpServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tindrel::test {

ScriptedReply ScriptedReply::json(int status, const QByteArray &body, HttpHeaders headers)
{
    // Content-Type is appended after the caller's headers; Content-Length is added later by
    // responseHead from the body size.
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return {status, std::move(headers), body};
}

ScriptedReply ScriptedReply::text(int status, const QByteArray &body, HttpHeaders headers)
{
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return {status, std::move(headers), body};
}

ScriptedReply ScriptedReply::neverAnswer()
{
    // Status stays 200 and the body stays empty, but dispatch returns before writing anything, so
    // neither is ever sent.
    ScriptedReply reply;
    reply.action = Action::NeverAnswer;
    return reply;
}

ScriptedReply ScriptedReply::dropConnection()
{
    ScriptedReply reply;
    reply.action = Action::DropConnection;
    return reply;
}

ScriptedReply ScriptedReply::dropMidBody(int status, const QByteArray &body)
{
    // Built on json so the head declares the whole body's Content-Length while only half of it is
    // written, leaving the client a short read.
    ScriptedReply reply = json(status, body);
    reply.action = Action::DropMidBody;
    return reply;
}

ScriptedReply ScriptedReply::trickle(int status, const QByteArray &body, std::chrono::milliseconds byteInterval)
{
    ScriptedReply reply = json(status, body);
    reply.action = Action::Trickle;
    reply.byteInterval = byteInterval;
    return reply;
}

// The body holds only the fill byte; writeSlowly takes its first byte and streamFill repeats it
// streamBytes times.
ScriptedReply ScriptedReply::stream(int status, qint64 bytes, char fill)
{
    ScriptedReply reply = json(status, QByteArray(1, fill));
    reply.action = Action::Stream;
    reply.streamBytes = bytes;
    return reply;
}

ScriptedReply ScriptedReply::dropMidHead(int status)
{
    // The "{}" body is never written, since only half of the head goes out.
    ScriptedReply reply = json(status, "{}");
    reply.action = Action::DropMidHead;
    return reply;
}

ScriptedReply ScriptedReply::webSocket(WebSocketHandler onMessage)
{
    // No body and no upgrade headers yet; dispatch adds those once it has read the client's key.
    ScriptedReply reply;
    reply.status = 101;
    reply.action = Action::WebSocket;
    reply.onMessage = std::move(onMessage);
    return reply;
}

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    // Returns the first match in arrival order, so later headers with the same name are never
    // returned.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

namespace {

// A negative length: none is sent, and the end of the connection ends the body.
QByteArray responseHead(const ScriptedReply &reply, qint64 contentLength)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
    for (const auto &[name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    // The 101 upgrade carries neither Content-Length nor Connection: close, because the socket
    // stays open to carry frames.
    if (reply.action == ScriptedReply::Action::WebSocket)
        return head + "\r\n";
    // Without a length the client can only find the end of the body when the connection closes, so
    // the head announces the close.
    if (contentLength < 0)
        return head + "Connection: close\r\n\r\n";
    return head + "Content-Length: " + QByteArray::number(contentLength) + "\r\n\r\n";
}

// Closing emits disconnected() at once, which would free the connection under the caller.
void disconnectLater(QTcpSocket *socket)
{
    // The timer is a child of the socket, so it dies with the socket; with a zero interval it
    // fires on the next pass of the event loop, after the caller has returned.
    auto *later = new QTimer(socket);
    later->setSingleShot(true);
    QObject::connect(later, &QTimer::timeout, socket, &QAbstractSocket::disconnectFromHost);
    later->start(0);
}

// The head of an unmasked server frame with the FIN bit set.
QByteArray frameHead(quint8 opcode, quint64 length)
{
    // FIN is the top bit and the opcode fills the low bits; the mask bit in the second byte stays
    // clear.
    QByteArray head(1, static_cast<char>(0x80 | opcode));
    // Worked lengths: 100 is sent as one byte; 300 is sent as 126 followed by 0x01 0x2C; 70000 is
    // sent as 127 followed by eight big-endian bytes.
    if (length < 126) {
        head += static_cast<char>(length);
    } else if (length <= 0xffff) {
        head += static_cast<char>(126);
        head += static_cast<char>(length >> 8);
        head += static_cast<char>(length & 0xff);
    } else {
        head += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            head += static_cast<char>((length >> shift) & 0xff);
    }
    return head;
}

// Writes `bytes` one at a time, one per `interval`.
void trickle(QTcpSocket *socket, const QByteArray &bytes, std::chrono::milliseconds interval)
{
    auto *timer = new QTimer(socket);
    // The counter sits in a shared_ptr so that every run of the lambda sees the same position.
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, bytes] {
        // With 3 bytes and 1000 ms the bytes go out at about 1, 2 and 3 s; the fourth tick stops
        // the timer, which then stays idle until the socket is deleted.
        if (*sent >= bytes.size()) {
            timer->stop();
            return;
        }
        socket->write(bytes.mid((*sent)++, 1));
    });
    timer->start(interval);
}

} // namespace

// Per-socket state, owned by m_connections and deleted when its socket disconnects.
struct ScriptedHttpServer::Connection {
    QByteArray buffer;
    bool busy = false; // a reply is pending (delayed or never sent)
    // Set once the connection was upgraded to a WebSocket.
    WebSocketHandler onMessage;
    // Created on upgrade and passed by reference to every handler call for this connection.
    std::unique_ptr<WebSocketPeer> peer;
    QByteArray fragments; // of a message sent in several frames
};

void WebSocketPeer::sendText(const QByteArray &message)
{
    // m_socket is a QPointer, so once the socket has been deleted these methods write nothing.
    if (m_socket)
        m_socket->write(frameHead(0x1, static_cast<quint64>(message.size())) + message);
}

void WebSocketPeer::trickleText(const QByteArray &message, std::chrono::milliseconds byteInterval)
{
    if (m_socket)
        trickle(m_socket, frameHead(0x1, static_cast<quint64>(message.size())) + message, byteInterval);
}

void WebSocketPeer::streamText(qint64 bytes, char fill)
{
    if (!m_socket)
        return;
    // The head declares the full length; streamFill then writes the payload and, with closeAtEnd
    // false, leaves the connection open.
    m_socket->write(frameHead(0x1, static_cast<quint64>(bytes)));
    m_server->streamFill(m_socket, bytes, fill, false);
}

void WebSocketPeer::drop()
{
    if (m_socket)
        disconnectLater(m_socket);
}

ScriptedHttpServer::ScriptedHttpServer(QObject *parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Cutting the sockets' signals first keeps a disconnected() emitted while the child
        // sockets are destroyed from reaching the handler that edits m_connections.
        it.key()->disconnect(this);
        delete it.value();
    }
}

bool ScriptedHttpServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }

quint16 ScriptedHttpServer::port() const { return m_server->serverPort(); }

QString ScriptedHttpServer::url(const QString &pathAndQuery) const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port()) + pathAndQuery;
}

// Keyed by path without its query; replies are taken first in, first out.
void ScriptedHttpServer::enqueue(const QByteArray &path, ScriptedReply reply) { m_queues[path].enqueue(reply); }

void ScriptedHttpServer::setResponder(const QByteArray &path, Responder responder)
{
    // insert replaces any responder already set for the same path.
    m_responders.insert(path, responder);
}

void ScriptedHttpServer::refuseConnections()
{
    // Closing the listener refuses new connections; abort resets the open ones at once.
    m_server->close();
    // keys() returns a copy, so disconnected handlers that take entries out of m_connections do
    // not disturb this loop.
    for (QTcpSocket *socket : m_connections.keys())
        socket->abort();
}

QList<RecordedRequest> ScriptedHttpServer::requests(const QByteArray &path) const
{
    QList<RecordedRequest> matching;
    // Matching is on the exact path; the query is ignored.
    for (const auto &request : m_requests)
        if (request.path == path)
            matching << request;
    return matching;
}

void ScriptedHttpServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The socket becomes a child of the server, so any socket still open is destroyed with it.
        socket->setParent(this);
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // The connection is looked up again on each read, because it may already have been
            // removed.
            Connection *connection = m_connections.value(socket);
            if (!connection)
                return;
            connection->buffer += socket->readAll();
            if (connection->onMessage)
                processFrames(*connection);
            else
                processBuffer(*connection);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // deleteLater rather than delete, because this runs inside the socket's own signal.
            delete m_connections.take(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::processBuffer(Connection &connection)
{
    // Loops to serve requests pipelined in one read; it stops while a reply is pending or once the
    // socket is upgraded.
    while (!connection.busy && !connection.onMessage) {
        const qsizetype headerEnd = connection.buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting on '\n' and trimming each line also removes the '\r' of each CRLF.
        const QList<QByteArray> lines = connection.buffer.left(headerEnd).split('\n');
        RecordedRequest request;
        // For example "GET /a?b=1 HTTP/1.1" gives method GET, path /a and query b=1.
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        const qsizetype question = target.indexOf('?');
        request.path = question < 0 ? target : target.left(question);
        request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        // Without a Content-Length header the request is taken to have no body.
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines with no colon, or with nothing before it, are skipped.
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        const qsizetype bodyStart = headerEnd + 4;
        // For example, with headerEnd 40 and Content-Length 10 the body starts at 44, so the
        // buffer must hold 54 bytes; until then the method waits for more data.
        if (connection.buffer.size() - bodyStart < contentLength)
            return;
        request.body = connection.buffer.mid(bodyStart, contentLength);
        // Removing the consumed bytes lets the next pipelined request start at offset 0.
        connection.buffer.remove(0, bodyStart + contentLength);
        dispatch(connection, std::move(request));
    }
}

ScriptedReply ScriptedHttpServer::replyFor(const RecordedRequest &request)
{
    auto queue = m_queues.find(request.path);
    // A queue that has been emptied stays in the hash and falls through to the responder.
    if (queue != m_queues.end() && !queue->isEmpty())
        return queue->dequeue();
    if (const auto responder = m_responders.find(request.path); responder != m_responders.end())
        return (*responder)(request);
    if (m_fallback)
        return m_fallback(request);
    return ScriptedReply::text(404, "no scripted reply for " + request.path);
}

void ScriptedHttpServer::dispatch(Connection &connection, RecordedRequest request)
{
    // Reverse lookup by value, a linear scan over all connections.
    QTcpSocket *socket = m_connections.key(&connection);
    ScriptedReply reply = replyFor(request);
    if (reply.action == ScriptedReply::Action::WebSocket) {
        // The accept value is the base64 SHA-1 of the client's key joined with the fixed GUID the
        // WebSocket standard prescribes.
        const QByteArray accept =
            QCryptographicHash::hash(request.header("Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        reply.headers +=
            HttpHeaders{{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", accept}};
    }
    if (m_recording)
        m_requests.append(std::move(request));
    // Set before any write, so processBuffer stops after this request until the reply is done.
    connection.busy = true;
    // busy is never cleared here, so later requests on the same socket are never served.
    if (reply.action == ScriptedReply::Action::NeverAnswer)
        return;
    if (reply.delay.count() <= 0) {
        // answer calls processBuffer again from inside the outer loop; the nested call takes any
        // further pipelined requests, and the outer loop then finds the buffer drained or the
        // connection busy.
        answer(socket, reply);
        return;
    }
    // The socket may disconnect and be deleted before the delay ends, so the guard is checked when
    // the timer fires.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(reply.delay, this, [this, guard, reply] {
        if (guard)
            answer(guard, reply);
    });
}

void ScriptedHttpServer::answer(QTcpSocket *socket, const ScriptedReply &reply)
{
    Connection *connection = m_connections.value(socket);
    // The entry may already be gone if the socket disconnected before a delayed reply fired.
    if (!connection)
        return;
    if (reply.action == ScriptedReply::Action::DropConnection) {
        // The connection stays busy, so nothing else is read from it.
        disconnectLater(socket);
        return;
    }
    if (reply.action == ScriptedReply::Action::WebSocket) {
        // responseHead adds no Content-Length for the WebSocket action, so the 0 passed here is
        // never used.
        socket->write(responseHead(reply, 0));
        connection->onMessage = reply.onMessage;
        connection->peer.reset(new WebSocketPeer(this, socket));
        connection->busy = false;
        // Parses any frames the client sent right behind its upgrade request.
        processFrames(*connection);
        return;
    }
    // Only DropMidBody, Trickle, Stream and DropMidHead reach this point; NeverAnswer,
    // DropConnection and WebSocket are handled earlier.
    if (reply.action != ScriptedReply::Action::Answer) {
        writeSlowly(socket, reply);
        return;
    }
    socket->write(responseHead(reply, reply.body.size()));
    socket->write(reply.body);
    // Clearing busy and reading on serves the next keep-alive request already buffered.
    connection->busy = false;
    processBuffer(*connection);
}

// The faulty replies: the connection stays busy, so nothing more is read from it.
void ScriptedHttpServer::writeSlowly(QTcpSocket *socket, const ScriptedReply &reply)
{
    const qint64 length = reply.action == ScriptedReply::Action::Stream ? reply.streamBytes : reply.body.size();
    // Only a Stream reply with declareLength false sends no length; it then closes at the end to
    // mark where the body stops.
    const bool declared = reply.action != ScriptedReply::Action::Stream || reply.declareLength;
    const QByteArray head = responseHead(reply, declared ? length : -1);
    if (reply.action == ScriptedReply::Action::DropMidHead) {
        // For an 80-byte head, 40 bytes are sent; the flush pushes them out before the deferred
        // disconnect.
        socket->write(head.left(head.size() / 2));
        socket->flush();
        disconnectLater(socket);
        return;
    }
    socket->write(head);
    switch (reply.action) {
    case ScriptedReply::Action::DropMidBody:
        // Integer halving, so a 5-byte body sends 2 bytes.
        socket->write(reply.body.left(reply.body.size() / 2));
        socket->flush();
        disconnectLater(socket);
        break;
    case ScriptedReply::Action::Trickle:
        trickle(socket, reply.body, reply.byteInterval);
        break;
    case ScriptedReply::Action::Stream:
        // The space fallback covers a body that has been emptied after the stream factory built
        // the reply.
        streamFill(socket, length, reply.body.isEmpty() ? ' ' : reply.body.front(), !declared);
        break;
    default:
        break;
    }
}

// Keeps about 1 MiB queued; the rest is made as the socket drains.
void ScriptedHttpServer::streamFill(QTcpSocket *socket, qint64 length, char fill, bool closeAtEnd)
{
    // remaining is shared by every run of refill, across its bytesWritten calls.
    auto remaining = std::make_shared<qint64>(length);
    const QByteArray chunk(qsizetype{64} * 1024, fill);
    const auto refill = [this, socket, remaining, chunk, closeAtEnd] {
        // Writes 64 KiB chunks until 1 MiB is queued or nothing is left; for 200 KiB the chunks
        // are 64, 64, 64 and 8 KiB.
        while (*remaining > 0 && socket->bytesToWrite() < qint64{1024} * 1024) {
            const qint64 n = std::min<qint64>(*remaining, chunk.size());
            socket->write(chunk.constData(), n);
            *remaining -= n;
            // Counts bytes queued on the socket, not bytes the client has acknowledged.
            m_streamed += n;
            if (*remaining == 0 && closeAtEnd)
                socket->disconnectFromHost();
        }
    };
    // The context is the socket, so the connection goes away with it; after the end, refill runs
    // but writes nothing.
    connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

// Client frames are masked; each whole message goes to the handler. A close is answered and
// the connection dropped; pings are answered.
void ScriptedHttpServer::processFrames(Connection &connection)
{
    QTcpSocket *socket = m_connections.key(&connection);
    // Also ends the loop once a close frame clears onMessage.
    while (connection.onMessage && socket) {
        const QByteArray &buffer = connection.buffer;
        // Two bytes hold FIN, the opcode, the mask bit and the 7-bit length; anything less waits
        // for more data.
        if (buffer.size() < 2)
            return;
        const auto byte = [&buffer](qsizetype i) { return static_cast<quint8>(buffer.at(i)); };
        const bool fin = (byte(0) & 0x80) != 0;
        const quint8 opcode = byte(0) & 0x0f;
        const bool masked = (byte(1) & 0x80) != 0;
        quint64 length = byte(1) & 0x7f;
        qsizetype position = 2;
        // 126 means a 16-bit length follows and 127 a 64-bit one, both big-endian; for example
        // 0xFE 0x01 0x00 is a masked frame of length 256.
        if (length >= 126) {
            const int size = length == 126 ? 2 : 8;
            if (buffer.size() < position + size)
                return;
            length = 0;
            for (int i = 0; i < size; ++i)
                length = (length << 8) | byte(position + i);
            position += size;
        }
        // The four-byte masking key sits between the length and the payload.
        const qsizetype maskAt = position;
        if (masked)
            position += 4;
        // Waits until the whole payload has arrived.
        if (static_cast<quint64>(buffer.size() - position) < length)
            return;
        QByteArray payload = buffer.mid(position, static_cast<qsizetype>(length));
        if (masked) {
            for (qsizetype i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload.at(i) ^ buffer.at(maskAt + i % 4));
        }
        // The frame is consumed before it is handled, so a handler that writes or drops cannot see
        // it twice.
        connection.buffer.remove(0, position + static_cast<qsizetype>(length));
        // A close is answered with an empty close frame; clearing onMessage then stops frame
        // parsing.
        if (opcode == 0x8) {
            socket->write(frameHead(0x8, 0));
            disconnectLater(socket);
            connection.onMessage = nullptr;
            return;
        }
        if (opcode == 0x9) {
            // A pong carries the ping's payload back.
            socket->write(frameHead(0xA, static_cast<quint64>(payload.size())) + payload);
            continue;
        }
        // Pongs and other control or reserved opcodes are skipped; continuation (0), text (1) and
        // binary (2) payloads are gathered.
        if (opcode > 0x2)
            continue;
        connection.fragments += payload;
        if (!fin)
            continue;
        // fragments is reset before the call, so the next message starts empty.
        const QByteArray message = std::exchange(connection.fragments, QByteArray());
        // Calling a copy keeps the handler alive for the whole call, whatever happens to
        // connection.onMessage meanwhile.
        const WebSocketHandler handler = connection.onMessage;
        handler(*connection.peer, message);
    }
}

} // namespace tindrel::test

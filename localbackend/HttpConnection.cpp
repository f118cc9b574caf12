/*
 * Serves one HTTP/1.1 client socket. It reads request heads and Content-Length bodies, and hands
 * each request to the server's handler with a PendingResponse tagged by a sequence number. Answers
 * are written in request order even when handlers finish out of order. Pipelined requests are read
 * ahead until maxPipelined await answers, and reading resumes when flush frees a slot. One timer
 * serves as the head, body, idle or linger time-out depending on state. WebSocket upgrades go to
 * the server with the head still unread, and a closing connection half-closes after its last
 * answer.
 */
#include "HttpConnection.h"

#include "HttpRequestHead.h"
#include "HttpServer.h"
#include "PendingResponse.h"

#include <QJsonObject>

#include <algorithm>
#include <optional>

#include <sys/socket.h>

#include <memory>

namespace tindrel::localbackend {
namespace {

// How long a connection that was told to close waits for the client to read its answer.
constexpr int lingerMs = 2000;

// Phrases for the statuses this server sends; any other code gets the generic "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

} // namespace

HttpConnection::HttpConnection(HttpServer &server, QTcpSocket *socket)
    : QObject(&server), m_server(server), m_socket(socket)
{
    // What the client sends ahead stays in the kernel, not in this process.
    socket->setReadBufferSize(qMax<qint64>(server.limits().maxHeaderBytes + 4, 256 * 1024));
    // A reply a little over one TCP segment would otherwise wait for the client's delayed
    // acknowledgement (about 40 ms on Linux) before its last segment leaves.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The timer fires only for a head or body in progress, a closing connection's linger, or an
    // idle connection; a connection that is only waiting on its handlers is never cut.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_state == State::Closing || m_headStarted || m_state == State::Body || pendingAnswers() == 0)
            abort();
    });
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        // Once a closing connection's last answer has left the buffer, the write side is shut.
        if (m_state == State::Closing && m_answers.empty() && m_socket && m_socket->bytesToWrite() == 0)
            closeGracefully();
    });
    // Both the socket and this object are freed on disconnect; m_socket is null when the socket
    // was handed off for an upgrade.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_socket)
            m_socket->deleteLater();
        deleteLater();
    });
    updateTimer();
    // Bytes that came with the connection announce nothing more: the socket's own signal,
    // posted, reads them. (A posted signal, here and where reading resumes, rather than a
    // posted functor, which clang's analyzer takes for a leak inside Qt.)
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

HttpConnection::~HttpConnection()
{
    // A body still being read when the connection dies gives its reservation back to the server's
    // shared budget.
    if (m_bodyReserved > 0)
        m_server.releaseBody(m_bodyReserved);
}

bool HttpConnection::isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }

// Pending answers are dropped as well, so a late PendingResponse finds no entry and writes
// nothing.
void HttpConnection::abort()
{
    m_state = State::Closing;
    m_answers.clear();
    if (m_socket)
        m_socket->abort();
}

void HttpConnection::onReadyRead()
{
    // Re-entry is ignored while the read loop below runs.
    if (!m_socket || m_reading)
        return;
    if (m_state == State::Closing) {
        m_socket->readAll(); // nothing more is read; only drained so the answer is not reset
        return;
    }
    m_reading = true;
    // Reading stops once maxPipelined requests await answers; further bytes wait in the socket
    // until flush posts readyRead again.
    while (m_state != State::Closing && pendingAnswers() < m_server.limits().maxPipelined) {
        const bool progressed = m_state == State::Head ? readHead() : readBody();
        if (!progressed)
            break;
    }
    m_reading = false;
    if (m_socket)
        updateTimer();
}

bool HttpConnection::readHead()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return false;
    if (!m_headStarted) {
        // The whole head must arrive within the time-out, however it trickles in.
        m_headStarted = true;
        m_timer.start(m_server.limits().requestTimeoutMs);
    }
    const qint64 maxHead = m_server.limits().maxHeaderBytes;
    // Peeks rather than reads, so an upgrade can leave the head in the socket; at most the head
    // limit plus the four-byte terminator is taken.
    const QByteArray data = m_socket->peek(qMin(available, maxHead + 4));
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) {
        // A full peek with no blank line means the head cannot fit: with a limit of 8192, 8196
        // bytes without a terminator get a 431.
        if (data.size() >= maxHead + 4)
            fail(431, QStringLiteral("Request header fields too large"));
        return false;
    }
    HttpRequestHead parsed = HttpRequestHead::parse(data.left(end));
    if (!parsed.error.isEmpty()) {
        fail(400, parsed.error);
        return false;
    }
    // The head is complete, so the head time-out no longer applies.
    m_headStarted = false;
    if (parsed.upgrade && m_server.isWebSocketPath(parsed.request.path)
        && parsed.request.header("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        // An upgrade must be the only outstanding request and carry no body, because the socket is
        // handed over as it stands.
        if (pendingAnswers() > 0 || parsed.contentLength.value_or(0) > 0 || parsed.chunked) {
            fail(400, QStringLiteral("Unexpected upgrade"));
            return false;
        }
        // The head is still unread: Qt's WebSocket server reads the handshake itself.
        QTcpSocket *socket = m_socket;
        m_state = State::Closing;
        m_timer.stop();
        // Cuts this object's signal connections so its disconnected handler cannot delete the
        // socket the server now has.
        socket->disconnect(this);
        m_socket = nullptr;
        // end + 4 is the length of the still-unread head, including the blank line.
        m_server.upgrade(socket, end + 4);
        deleteLater();
        return false;
    }
    // Only now is the head consumed.
    m_socket->read(end + 4);
    m_request = std::move(parsed.request);
    m_requestIsHead = m_request.method == "HEAD";
    m_closeAfterRequest = !parsed.keepAlive;
    if (parsed.chunked) {
        // Chunked bodies are not read; the request is refused and the connection closes.
        fail(411, QStringLiteral("A Content-Length is required"));
        return false;
    }
    const qint64 length = parsed.contentLength.value_or(0);
    // Refused before any body byte is read, for example over a function's size limit.
    if (auto refusal = m_server.refuseBody(m_request, length)) {
        failWith(std::move(*refusal));
        return false;
    }
    if (length == 0) {
        dispatch();
        return true;
    }
    // Body bytes are budgeted across all connections; the reservation is released when the body is
    // complete or when the connection is destroyed.
    if (!m_server.reserveBody(length)) {
        fail(503, QStringLiteral("The server is busy; try again later"));
        return false;
    }
    m_bodyReserved = length;
    m_bodyExpected = length;
    m_state = State::Body;
    // 100 Continue is sent only when no earlier answer is pending, since otherwise it would reach
    // the wire ahead of those answers.
    if (parsed.expectContinue && pendingAnswers() == 0)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_timer.start(m_server.limits().requestTimeoutMs);
    return true;
}

bool HttpConnection::readBody()
{
    // Reads no more than this request's Content-Length, so any pipelined next request stays in the
    // socket.
    const qint64 wanted = m_bodyExpected - m_request.body.size();
    const QByteArray chunk = m_socket->read(qMin(wanted, m_socket->bytesAvailable()));
    if (chunk.isEmpty())
        return false;
    m_request.body.append(chunk);
    // A body may be slow, but not stall.
    m_timer.start(m_server.limits().requestTimeoutMs);
    // A partial body returns false and waits for more data.
    if (m_request.body.size() < m_bodyExpected)
        return false;
    m_server.releaseBody(m_bodyReserved);
    m_bodyReserved = 0;
    m_state = State::Head;
    dispatch();
    return true;
}

void HttpConnection::dispatch()
{
    // Answers are kept in sequence order, so flush writes the oldest one first.
    const quint64 sequence = m_nextSequence++;
    m_answers[sequence] = Answer{m_requestIsHead, m_closeAfterRequest, false, {}};
    // A request that does not keep the connection alive stops reading of any further pipelined
    // request.
    if (m_closeAfterRequest)
        m_state = State::Closing;
    // The request is moved out so the next head starts from an empty one.
    HttpRequest request = std::move(m_request);
    m_request = HttpRequest();
    request.peerAddress = m_socket->peerAddress().toString();
    const auto response = std::make_shared<PendingResponse>(this, sequence);
    // With no handler set, every request gets a 404.
    if (m_server.handler())
        m_server.handler()(request, response);
    else
        response->send(HttpReply::empty(404));
}

void HttpConnection::fail(int status, const QString &message)
{
    failWith(HttpReply::json(status, QJsonObject{{"message", message}}));
}

void HttpConnection::failWith(HttpReply reply)
{
    // A failure takes its own sequence after any pending answers, so earlier requests are still
    // answered first, and it always closes the connection.
    const quint64 sequence = m_nextSequence++;
    m_answers[sequence] = Answer{m_requestIsHead, true, false, {}};
    m_state = State::Closing;
    m_timer.stop();
    complete(sequence, reply);
}

void HttpConnection::complete(quint64 sequence, const HttpReply &reply)
{
    const auto found = m_answers.find(sequence);
    if (found == m_answers.end() || found->second.ready)
        return;
    Answer &answer = found->second;
    // Status line, for example "HTTP/1.1 404 Not Found".
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers) {
        // Whatever a handler put there, no header may end the head early.
        if (HttpRequestHead::isToken(name) && HttpRequestHead::isFieldValue(value)
            && name.compare("content-length", Qt::CaseInsensitive) != 0
            && name.compare("connection", Qt::CaseInsensitive) != 0)
            bytes += name + ": " + value + "\r\n";
    }
    // Content-Length is always the body's real size, for HEAD too, where the body itself is then
    // left out.
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (answer.close)
        bytes += "Connection: close\r\n";
    bytes += "\r\n";
    if (!answer.head)
        bytes += reply.body;
    answer.bytes = std::move(bytes);
    answer.ready = true;
    flush();
}

void HttpConnection::flush()
{
    if (!m_socket)
        return;
    const bool wasFull = pendingAnswers() >= m_server.limits().maxPipelined;
    // Writes only a ready prefix: an answer that is ready before an earlier one waits in the map.
    while (!m_answers.empty() && m_answers.begin()->second.ready) {
        const Answer answer = std::move(m_answers.begin()->second);
        m_answers.erase(m_answers.begin());
        m_socket->write(answer.bytes);
        // An answer that closes the connection ends it; anything queued after it is dropped.
        if (answer.close) {
            m_state = State::Closing;
            m_answers.clear();
            if (m_socket->bytesToWrite() == 0)
                closeGracefully();
            return;
        }
    }
    // If reading had stopped at the pipeline limit, a posted readyRead resumes it now that a slot
    // is free.
    if (wasFull && pendingAnswers() < m_server.limits().maxPipelined)
        QMetaObject::invokeMethod(m_socket, "readyRead", Qt::QueuedConnection);
    if (!m_reading)
        updateTimer();
}

void HttpConnection::closeGracefully()
{
    if (!m_socket)
        return;
    // Half-close: the client reads the whole answer and then sees the end, instead of a reset
    // for what it sent that will never be read.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
    // Input is drained so it never causes a reset, and the linger timer aborts the connection if
    // the client does not close within lingerMs.
    m_socket->readAll();
    m_timer.start(lingerMs);
}

void HttpConnection::updateTimer()
{
    if (m_state == State::Closing)
        return;
    if (m_state == State::Body || m_headStarted)
        return; // running since the request began or last moved
    if (pendingAnswers() > 0)
        m_timer.stop(); // the server is the one taking its time
    else
        m_timer.start(m_server.limits().idleTimeoutMs);
}

} // namespace tindrel::localbackend

#include "WebSocketRelay.h"

#include <QtEndian>

#include <sys/socket.h>
#include <unistd.h>

namespace tindrel::localbackend {
namespace {

constexpr qint64 chunkBytes = qint64{64} * 1024;

} // namespace

QTcpSocket *WebSocketRelay::relay(QTcpSocket *client, qint64 headBytes, QObject *parent)
{
    int fds[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        client->abort();
        client->deleteLater();
        return nullptr;
    }
    auto *inner = new QTcpSocket;
    auto *served = new QTcpSocket;
    if (!inner->setSocketDescriptor(fds[0]) || !served->setSocketDescriptor(fds[1])) {
        delete inner;
        delete served;
        ::close(fds[0]);
        ::close(fds[1]);
        client->abort();
        client->deleteLater();
        return nullptr;
    }
    // Qt's WebSocket deletes the socket it was given only when it fails, not after a clean
    // close: the relay owns it, and a deletion by Qt first just takes it off the relay.
    served->setParent(new WebSocketRelay(client, inner, headBytes, parent));
    return served;
}

WebSocketRelay::WebSocketRelay(QTcpSocket *client, QTcpSocket *inner, qint64 headBytes, QObject *parent)
    : QObject(parent), m_client(client), m_inner(inner), m_headLeft(headBytes)
{
    client->setParent(this);
    inner->setParent(this);
    client->setReadBufferSize(chunkBytes);
    inner->setReadBufferSize(chunkBytes);
    connect(client, &QTcpSocket::readyRead, this, &WebSocketRelay::fromClient);
    connect(inner, &QTcpSocket::readyRead, this, &WebSocketRelay::fromServer);
    // Reading resumes once the other side has taken what was waiting.
    connect(inner, &QTcpSocket::bytesWritten, this, &WebSocketRelay::fromClient);
    connect(client, &QTcpSocket::bytesWritten, this, &WebSocketRelay::fromServer);
    connect(client, &QTcpSocket::disconnected, this, [this] {
        if (m_inner)
            m_inner->disconnectFromHost();
        m_end.start();
    });
    connect(inner, &QTcpSocket::disconnected, this, [this] {
        fromServer();
        if (m_client)
            m_client->disconnectFromHost();
        m_end.start();
    });
    // A socket closes in steps; whether both have closed is looked at once they are done.
    m_end.setSingleShot(true);
    m_end.setInterval(0);
    connect(&m_end, &QTimer::timeout, this, &WebSocketRelay::endIfClosed);
    // The request head (and any frames after it) may already be buffered. Qt reads them
    // from its end once it has taken that end over, in the next turn of the event loop.
    fromClient();
}

void WebSocketRelay::fromClient()
{
    while (!m_refused && m_client && m_inner && m_client->bytesAvailable() > 0
           && m_inner->bytesToWrite() < maxPending) {
        const QByteArray chunk = m_client->read(chunkBytes);
        const qint64 head = qMin<qint64>(m_headLeft, chunk.size());
        m_headLeft -= head;
        if (!scan(QByteArrayView(chunk).sliced(head))) {
            refuse();
            return;
        }
        m_inner->write(chunk);
    }
}

void WebSocketRelay::fromServer()
{
    if (m_refused || !m_client || !m_inner)
        return;
    const bool closing = m_inner->state() != QAbstractSocket::ConnectedState;
    while (m_inner->bytesAvailable() > 0 && (closing || m_client->bytesToWrite() < maxPending))
        m_client->write(m_inner->read(chunkBytes));
}

bool WebSocketRelay::scan(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        if (m_payloadLeft > 0) {
            const quint64 skip = qMin<quint64>(m_payloadLeft, static_cast<quint64>(bytes.size() - at));
            at += static_cast<qsizetype>(skip);
            m_payloadLeft -= skip;
            continue;
        }
        m_header.append(bytes[at++]);
        if (m_header.size() < 2)
            continue;
        const auto second = static_cast<quint8>(m_header[1]);
        if ((second & 0x80) == 0)
            return false;
        const quint8 shortLength = second & 0x7f;
        const qsizetype lengthBytes = shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0;
        if (m_header.size() < 2 + lengthBytes + 4) // the mask key ends the header
            continue;
        const auto *length = reinterpret_cast<const uchar *>(m_header.constData() + 2);
        m_payloadLeft = lengthBytes == 2   ? qFromBigEndian<quint16>(length)
                        : lengthBytes == 8 ? qFromBigEndian<quint64>(length)
                                           : shortLength;
        m_header.clear();
    }
    return true;
}

void WebSocketRelay::refuse()
{
    m_refused = true;
    // A close frame with status 1002; a server's frames carry no mask.
    static const QByteArray close("\x88\x02\x03\xea", 4);
    m_client->write(close);
    m_client->disconnectFromHost();
    // Qt's side ends as if the client had gone: its socket is closed and forgotten.
    m_inner->abort();
    m_end.start();
}

void WebSocketRelay::endIfClosed()
{
    const auto closed = [](const QTcpSocket *socket) {
        return !socket || socket->state() == QAbstractSocket::UnconnectedState;
    };
    if (closed(m_client) && closed(m_inner))
        deleteLater();
}

} // namespace tindrel::localbackend
